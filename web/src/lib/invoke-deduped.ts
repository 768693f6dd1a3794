import { invoke } from '$lib/bridge';

const inFlight = new Map<string, Promise<unknown>>();

/** One shared native call per command and argument object while it is in flight. */
export function invokeDeduped<T = unknown>(command: string, args?: Record<string, unknown>): Promise<T> {
  const key = args === undefined ? command : `${command}:${JSON.stringify(args)}`;
  const running = inFlight.get(key);
  if (running) return running as Promise<T>;
  const call = invoke<T>(command, args).finally(() => {
    inFlight.delete(key);
  });
  inFlight.set(key, call);
  return call;
}
