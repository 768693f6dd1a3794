import '../../test-support/tokyo';
import { describe, expect, it } from 'vitest';
import { get } from 'svelte/store';
import { rejectWith } from '../../test-support/fake-bridge';
import { useCommandTest } from '../../test-support/command-test';
import { historyRecord } from '../../test-support/tokyo';
import { createMonthRecords } from './month';

const MARCH = [historyRecord({ id: 1, datetime: '2025-03-04T09:00:00+09:00' })];

const fake = useCommandTest(() => ({ get_record_history: () => ({ success: true, records: MARCH }) }));
const toasts = fake.toasts;

describe('month records', () => {
  it('load the selected month', async () => {
    const month = createMonthRecords();
    expect(get(month).loading).toBe(true);
    await month.load(2025, 3);
    expect(fake.bridge.calls).toEqual([{ cmd: 'get_record_history', args: { year: 2025, month: 3 } }]);
    expect(get(month)).toEqual({ loading: false, error: null, records: MARCH });
  });

  it('take a successful answer without a list as a month without records', async () => {
    const month = createMonthRecords();
    await month.load(2025, 3);
    fake.bridge.script.get_record_history = () => ({ success: true });
    await month.load(2025, 4);
    expect(get(month).records).toEqual([]);
  });

  it('show only the latest selection when answers arrive out of order', async () => {
    const answers: Record<number, (v: unknown) => void> = {};
    fake.bridge.script.get_record_history = (args) => new Promise((resolve) => (answers[args!.month as number] = resolve));
    const month = createMonthRecords();
    const march = month.load(2025, 3);
    const april = month.load(2025, 4);
    answers[4]({ success: true, records: [] });
    await april;
    answers[3]({ success: true, records: MARCH });
    await march;
    expect(get(month)).toEqual({ loading: false, error: null, records: [] });
  });

  it.each([
    [{ success: false, error: 'error sending request for url (x)' }, 'ネットワークエラーが発生しました。接続を確認してください。'],
    [{ success: false, error: 'HTTPエラー 500' }, 'HTTPエラー 500'],
    [{ success: false }, '履歴の取得に失敗しました']
  ])('empty the list and show the error for %j', async (reply, error) => {
    const month = createMonthRecords();
    await month.load(2025, 3);
    fake.bridge.script.get_record_history = () => reply;
    await month.load(2025, 3);
    expect(get(month)).toEqual({ loading: false, error, records: [] });
    expect(toasts()).toEqual([[error, 'error', 5000]]);
  });

  it.each([
    ['アクセストークンが見つかりません。ログインしてください。', '履歴の取得に失敗しました'],
    ['DNS lookup failed', 'ネットワークエラーが発生しました。接続を確認してください。']
  ])('log a failed call %s and show %s', async (rejection, error) => {
    fake.bridge.script.get_record_history = rejectWith(rejection);
    const month = createMonthRecords();
    await month.load(2025, 3);
    expect(console.error).toHaveBeenCalledWith('履歴取得エラー:', rejection);
    expect(get(month)).toEqual({ loading: false, error, records: [] });
    expect(toasts()).toEqual([[error, 'error', 5000]]);
  });
});
