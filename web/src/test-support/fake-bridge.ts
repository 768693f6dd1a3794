// A stand-in for the native bridge in unit tests: records every call and answers from a
// script of handlers (a handler's thrown value or rejected promise becomes the rejection).
export type Handler = (args?: Record<string, unknown>) => unknown;

export interface FakeBridge {
  calls: { cmd: string; args?: Record<string, unknown> }[];
  commands(): string[];
  script: Record<string, Handler>;
  emit(event: string, payload: unknown): void;
}

export function installFakeBridge(script: Record<string, Handler> = {}): FakeBridge {
  const calls: FakeBridge['calls'] = [];
  const listeners = new Map<string, ((e: { event: string; payload: unknown }) => void)[]>();
  window.__VELTRIN__ = {
    invoke(cmd, args) {
      calls.push(args === undefined ? { cmd } : { cmd, args });
      const handler = fake.script[cmd];
      if (!handler) return Promise.reject(`Command ${cmd} not found`);
      try {
        return Promise.resolve(handler(args));
      } catch (error) {
        return Promise.reject(error);
      }
    },
    async listen(event, handler) {
      listeners.set(event, [...(listeners.get(event) ?? []), handler]);
      return async () => {
        listeners.set(
          event,
          (listeners.get(event) ?? []).filter((h) => h !== handler)
        );
      };
    }
  };
  const fake: FakeBridge = {
    calls,
    commands: () => calls.map((c) => c.cmd),
    script,
    emit(event, payload) {
      for (const handler of listeners.get(event) ?? []) handler({ event, payload });
    }
  };
  return fake;
}

/** A handler that rejects with a command's plain text. */
export const rejectWith = (text: string) => () => Promise.reject(text);

/** Collects the page's own `auth:*` window events. */
export function recordWindowEvents(): { events: { type: string; detail: unknown }[]; stop(): void } {
  const names = [
    'auth:security-lockout',
    'auth:token-refreshed',
    'auth:security-violation',
    'auth:reauth-required',
    'auth:network-error',
    'auth:network-status-update'
  ];
  const events: { type: string; detail: unknown }[] = [];
  const record = (e: Event) => events.push({ type: e.type, detail: (e as CustomEvent).detail });
  for (const name of names) window.addEventListener(name, record);
  return {
    events,
    stop: () => names.forEach((name) => window.removeEventListener(name, record))
  };
}

/** Lets pending promise callbacks run. */
export async function flush(rounds = 10): Promise<void> {
  for (let i = 0; i < rounds; i++) await Promise.resolve();
}
