import { afterEach, describe, expect, it, vi } from 'vitest';
import { invoke, listen } from './bridge';

afterEach(() => {
  delete window.__VELTRIN__;
});

describe('bridge', () => {
  it('passes the command name and arguments through and returns the native promise result', async () => {
    const native = { invoke: vi.fn(async () => ({ ok: 1 })), listen: vi.fn() };
    window.__VELTRIN__ = native;
    await expect(invoke('get_categories', { a: 1 })).resolves.toEqual({ ok: 1 });
    await invoke('logout');
    expect(native.invoke.mock.calls).toEqual([['get_categories', { a: 1 }], ['logout']]);
  });

  it('hands a command rejection on unchanged as a plain string', async () => {
    window.__VELTRIN__ = { invoke: () => Promise.reject('Command x not found'), listen: vi.fn() };
    await expect(invoke('x')).rejects.toBe('Command x not found');
  });

  it('rejects with an Error, without throwing, when there is no bridge', async () => {
    const call = invoke('x');
    await expect(call).rejects.toBeInstanceOf(Error);
    await expect(listen('e', () => {})).rejects.toBeInstanceOf(Error);
  });

  it('subscribes through the native listen and returns its unlisten function', async () => {
    const unlisten = vi.fn(async () => {});
    let registered: ((e: { event: string; payload: unknown }) => void) | undefined;
    window.__VELTRIN__ = {
      invoke: vi.fn(),
      listen: vi.fn(async (_name: string, handler) => {
        registered = handler;
        return unlisten;
      })
    };
    const seen: unknown[] = [];
    const stop = await listen('auth-success', (e) => seen.push(e.payload));
    registered?.({ event: 'auth-success', payload: { user: null } });
    expect(seen).toEqual([{ user: null }]);
    await stop();
    expect(unlisten).toHaveBeenCalledOnce();
  });
});
