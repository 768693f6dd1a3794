// The one module that talks to the native side. The shell injects `window.__VELTRIN__` before
// the page's scripts run; everything else in the page goes through `invoke` and `listen`.

export interface NativeEvent<T = unknown> {
  event: string;
  payload: T;
}

export type EventHandler<T = unknown> = (event: NativeEvent<T>) => void;
export type UnlistenFn = () => Promise<void>;

interface NativeBridge {
  invoke(cmd: string, args?: Record<string, unknown>): Promise<unknown>;
  listen(event: string, handler: (event: NativeEvent) => void): Promise<UnlistenFn>;
}

declare global {
  interface Window {
    __VELTRIN__?: NativeBridge;
  }
}

function nativeBridge(): NativeBridge {
  const bridge = typeof window === 'undefined' ? undefined : window.__VELTRIN__;
  if (!bridge) throw new Error('native bridge unavailable');
  return bridge;
}

/**
 * Calls a native command. Resolves with its JSON result; a command's own failure rejects with
 * its text unchanged (a plain string). A missing bridge rejects with an Error.
 */
export function invoke<T = unknown>(cmd: string, args?: Record<string, unknown>): Promise<T> {
  try {
    const bridge = nativeBridge();
    const call = args === undefined ? bridge.invoke(cmd) : bridge.invoke(cmd, args);
    return call as Promise<T>;
  } catch (error) {
    return Promise.reject(error);
  }
}

/** Subscribes to a native event; resolves with a function that ends the subscription. */
export function listen<T = unknown>(event: string, handler: EventHandler<T>): Promise<UnlistenFn> {
  try {
    return nativeBridge().listen(event, handler as EventHandler);
  } catch (error) {
    return Promise.reject(error);
  }
}
