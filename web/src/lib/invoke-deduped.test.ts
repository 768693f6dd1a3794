import { afterEach, describe, expect, it } from 'vitest';
import { installFakeBridge } from '../test-support/fake-bridge';
import { invokeDeduped } from './invoke-deduped';

afterEach(() => {
  delete window.__VELTRIN__;
});

describe('invokeDeduped', () => {
  it('shares a call per command and argument text while it is in flight', async () => {
    const pending: ((v: unknown) => void)[] = [];
    const bridge = installFakeBridge({ get_record_history: () => new Promise((r) => pending.push(r)) });
    const a = invokeDeduped('get_record_history', { year: 2025, month: 1 });
    const b = invokeDeduped('get_record_history', { year: 2025, month: 1 });
    const c = invokeDeduped('get_record_history', { month: 1, year: 2025 });
    const d = invokeDeduped('get_record_history');
    expect(b).toBe(a);
    expect(c).not.toBe(a);
    expect(d).not.toBe(a);
    expect(bridge.calls).toEqual([
      { cmd: 'get_record_history', args: { year: 2025, month: 1 } },
      { cmd: 'get_record_history', args: { month: 1, year: 2025 } },
      { cmd: 'get_record_history' }
    ]);
    pending.forEach((resolve) => resolve({ success: true }));
    await Promise.all([a, c, d]);
    invokeDeduped('get_record_history', { year: 2025, month: 1 });
    expect(bridge.calls).toHaveLength(4);
  });

  it('forgets a call that rejected', async () => {
    const bridge = installFakeBridge({ logout: () => Promise.reject('失敗') });
    await expect(invokeDeduped('logout')).rejects.toBe('失敗');
    await expect(invokeDeduped('logout')).rejects.toBe('失敗');
    expect(bridge.calls).toHaveLength(2);
  });
});
