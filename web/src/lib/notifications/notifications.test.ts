import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { get } from 'svelte/store';
import { announce } from './announce';
import { messageStore } from './message';
import { toastStore } from './toast';

beforeEach(() => {
  vi.useFakeTimers();
  toastStore.clear();
  messageStore.hide();
});
afterEach(() => {
  vi.useRealTimers();
});

describe('toastStore', () => {
  it.each([
    [undefined, 3000],
    [5000, 5000],
    [1, 1]
  ])('removes a toast of duration %s after %i ms', (duration, lifetime) => {
    const id = toastStore.show('保存しました', 'success', duration);
    vi.advanceTimersByTime(lifetime - 1);
    expect(get(toastStore).map((t) => t.id)).toEqual([id]);
    vi.advanceTimersByTime(1);
    expect(get(toastStore)).toEqual([]);
  });

  it('keeps a toast of duration 0 until it is dismissed', () => {
    const id = toastStore.show('x', 'warning', 0);
    vi.advanceTimersByTime(3_600_000);
    expect(get(toastStore)).toHaveLength(1);
    toastStore.dismiss(id);
    expect(get(toastStore)).toEqual([]);
  });

  it('lists toasts oldest first with 7-character ids and the info default', () => {
    const random = vi.spyOn(Math, 'random');
    random.mockReturnValue(0); // the worst case for a naive toString(36) slice
    const first = toastStore.show('a');
    random.mockRestore();
    toastStore.show('b', 'error', 5000);
    const toasts = get(toastStore);
    expect(toasts.map((t) => [t.message, t.type, t.duration])).toEqual([
      ['a', 'info', 3000],
      ['b', 'error', 5000]
    ]);
    expect(first).toMatch(/^[0-9a-z]{7}$/);
    expect(toasts[1].id).toMatch(/^[0-9a-z]{7}$/);
    toastStore.clear();
    expect(get(toastStore)).toEqual([]);
  });
});

describe('messageStore', () => {
  it('clears its banner after 5000 ms unless it was replaced', () => {
    messageStore.show('一つ目');
    vi.advanceTimersByTime(3000);
    const second = messageStore.show('二つ目', 'success');
    vi.advanceTimersByTime(2000);
    expect(get(messageStore)).toEqual({ id: second, text: '二つ目', type: 'success' });
    vi.advanceTimersByTime(3000);
    expect(get(messageStore)).toBeNull();
  });
});

describe('announce', () => {
  it('adds a live region with the text for 1000 ms', () => {
    announce('読み込み中です', 'assertive');
    const region = document.body.querySelector('[aria-live="assertive"]');
    expect(region?.textContent).toBe('読み込み中です');
    expect(region?.getAttribute('aria-atomic')).toBe('true');
    vi.advanceTimersByTime(1000);
    expect(document.body.querySelector('[aria-live="assertive"]')).toBeNull();
  });
});
