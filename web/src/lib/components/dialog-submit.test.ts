import { describe, expect, it, vi } from 'vitest';
import { dialogSubmit } from './dialog-submit.svelte';

describe('dialogSubmit', () => {
  it('stops at a failed check without sending', async () => {
    const submit = dialogSubmit();
    const send = vi.fn();
    await submit.run(() => 'カテゴリーを選択してください', send, vi.fn());
    expect(send).not.toHaveBeenCalled();
    expect([submit.error, submit.saving]).toEqual(['カテゴリーを選択してください', false]);
  });

  it('ignores a second save while one runs, then clears the error on success', async () => {
    const submit = dialogSubmit();
    await submit.run(
      () => null,
      async () => ({ ok: false as const, error: '更新に失敗しました' }),
      vi.fn()
    );
    expect(submit.error).toBe('更新に失敗しました');

    let finish: (v: { ok: true }) => void = () => {};
    const send = vi.fn(() => new Promise<{ ok: true }>((resolve) => (finish = resolve)));
    const done = vi.fn();
    const first = submit.run(() => null, send, done);
    expect([submit.error, submit.saving]).toEqual(['', true]);
    await submit.run(() => null, send, done);
    expect(send).toHaveBeenCalledTimes(1);
    finish({ ok: true });
    await first;
    expect(done).toHaveBeenCalledWith({ ok: true });
    expect(submit.saving).toBe(false);
  });
});
