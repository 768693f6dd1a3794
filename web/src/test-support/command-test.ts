import { afterEach, beforeEach, vi } from 'vitest';
import { get } from 'svelte/store';
import { toastStore } from '$lib/notifications/toast';
import { installFakeBridge, type FakeBridge, type Handler } from './fake-bridge';

/**
 * A fresh fake bridge with the given script for every test of the file, an empty toast list and
 * a quiet console (its error and warn calls are recorded, not printed).
 */
export function useCommandTest(script: () => Record<string, Handler>) {
  let bridge: FakeBridge | undefined;
  beforeEach(() => {
    toastStore.clear();
    vi.spyOn(console, 'error').mockImplementation(() => {});
    vi.spyOn(console, 'warn').mockImplementation(() => {});
    bridge = installFakeBridge(script());
  });
  afterEach(() => {
    vi.restoreAllMocks();
    delete window.__VELTRIN__;
  });
  return {
    get bridge(): FakeBridge {
      if (!bridge) throw new Error('no test is running');
      return bridge;
    },
    /** The toasts shown, as [message, type, duration]. */
    toasts: () => get(toastStore).map((t) => [t.message, t.type, t.duration])
  };
}
