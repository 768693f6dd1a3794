import '../../test-support/tokyo';
import { describe, expect, it } from 'vitest';
import { get } from 'svelte/store';
import { flush, rejectWith } from '../../test-support/fake-bridge';
import { useCommandTest } from '../../test-support/command-test';
import { historyRecord } from '../../test-support/tokyo';
import { checkAccessToken, createMonthActivity, loadTodayStatus } from './dashboard';

const NOW = new Date('2025-03-12T10:30:00+09:00');
const clock = () => NOW;
const RECORDS = [
  historyRecord({ id: 1, action: 'in', category_id: 1, datetime: '2025-03-12T09:00:00+09:00' }),
  historyRecord({ id: 2, action: 'in', category_id: 1, datetime: '2025-03-11T09:00:00+09:00' }),
  historyRecord({ id: 3, action: 'out', category_id: 1, datetime: '2025-03-11T18:00:00+09:00' }),
  historyRecord({ id: 4, action: 'log', category_id: 2, datetime: '2025-03-10T20:00:00+09:00' })
];

const fake = useCommandTest(() => ({ get_record_history: () => ({ success: true, records: RECORDS }) }));
const toasts = fake.toasts;

describe('token check', () => {
  it.each([
    ['a token', () => 'a.b.c', true],
    ['an empty text', () => '', false],
    ['null', () => null, false]
  ])('with %s', async (_case, handler, signedIn) => {
    fake.bridge.script.get_access_token = handler;
    expect(await checkAccessToken()).toBe(signedIn);
    expect(toasts()).toEqual([]);
  });

  it('counts a failure as signed out, with a warning and a toast', async () => {
    fake.bridge.script.get_access_token = rejectWith('トークン情報の読み込みに失敗: x');
    expect(await checkAccessToken()).toBe(false);
    expect(console.warn).toHaveBeenCalledWith('ログイン状態の確認に失敗:', 'トークン情報の読み込みに失敗: x');
    expect(toasts()).toEqual([['ログイン状態の確認に失敗しました', 'error', 5000]]);
  });
});

describe('the month readers', () => {
  it("share one history call for today's status and the activity", async () => {
    const activity = createMonthActivity(clock);
    const today = loadTodayStatus(activity.year, activity.month, NOW);
    const loaded = activity.load();
    const [map] = await Promise.all([today, loaded]);
    expect(fake.bridge.calls).toEqual([{ cmd: 'get_record_history', args: { year: 2025, month: 3 } }]);
    expect([...map!]).toEqual([[1, 'Working']]);
    const state = get(activity);
    expect(state.loading).toBe(false);
    expect([...state.activity]).toEqual([
      ['2025-03-12', 1],
      ['2025-03-11', 2],
      ['2025-03-10', 1]
    ]);
    expect(state.statistics).toEqual({ currentStreak: 3, weeklyRecords: [true, true, true, false, false, false, false] });
  });

  it('keeps the month it was created in', async () => {
    let now = new Date('2025-03-31T23:59:00+09:00');
    const activity = createMonthActivity(() => now);
    now = new Date('2025-04-01T00:01:00+09:00');
    await activity.refresh();
    expect(fake.bridge.calls[0].args).toEqual({ year: 2025, month: 3 });
  });

  it.each([
    [
      'a network error',
      { success: false, error: 'error sending request for url (x)' },
      'ネットワークエラーが発生しました。接続を確認してください。'
    ],
    ['another error', { success: false, error: 'HTTPエラー 500' }, 'アクティビティの取得に失敗しました']
  ])('keep the status and show the activity error on %s', async (_case, reply, text) => {
    fake.bridge.script.get_record_history = () => reply;
    const activity = createMonthActivity(clock);
    const [map] = await Promise.all([loadTodayStatus(2025, 3, NOW), activity.load()]);
    expect(map).toBeNull();
    expect(get(activity).error).toBe(text);
    // One toast from each reader for a network failure, the activity's own otherwise.
    const expected = text.startsWith('ネットワーク')
      ? [
          [text, 'error', 5000],
          [text, 'error', 5000]
        ]
      : [[text, 'error', 5000]];
    expect(toasts()).toEqual(expected);
  });

  it('report a failed call with their own texts', async () => {
    fake.bridge.script.get_record_history = rejectWith('アクセストークンが見つかりません。ログインしてください。');
    const activity = createMonthActivity(clock);
    const [map] = await Promise.all([loadTodayStatus(2025, 3, NOW), activity.load()]);
    expect(map).toBeNull();
    expect(get(activity)).toMatchObject({ loading: false, error: 'アクティビティの取得に失敗しました' });
    expect(console.error).toHaveBeenCalledWith(
      'ワークステータスの初期化に失敗:',
      'アクセストークンが見つかりません。ログインしてください。'
    );
    expect(console.error).toHaveBeenCalledWith('アクティビティ取得エラー:', 'アクセストークンが見つかりません。ログインしてください。');
    expect(toasts()).toEqual([
      ['ステータスの取得に失敗しました', 'error', 5000],
      ['アクティビティの取得に失敗しました', 'error', 5000]
    ]);
  });

  it('clear the error and keep the counts on a successful reload', async () => {
    fake.bridge.script.get_record_history = rejectWith('x');
    const activity = createMonthActivity(clock);
    await activity.load();
    fake.bridge.script.get_record_history = () => ({ success: true, records: RECORDS.slice(0, 1) });
    const reload = activity.refresh();
    expect(get(activity)).toMatchObject({ loading: true, error: null });
    await reload;
    await flush();
    expect(get(activity)).toMatchObject({ loading: false, error: null });
    expect(get(activity).statistics.currentStreak).toBe(1);
  });
});
