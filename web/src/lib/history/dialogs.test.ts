import '../../test-support/tokyo';
import { describe, expect, it } from 'vitest';
import { rejectWith } from '../../test-support/fake-bridge';
import { useCommandTest } from '../../test-support/command-test';
import { actionFor, allowedActions } from './actions';
import { addRecord, deleteRecord, readValue, updateRecord, validateAdd, validateEdit, type RecordFields } from './dialogs';

const DURATION = { category_type: 'duration', unit: '時間' };
const ONE_SHOT = { category_type: 'one_shot', unit: 'km' };
const NO_UNIT = { category_type: 'one_shot', unit: null };
const fields = (more: Partial<RecordFields> = {}): RecordFields => ({
  categoryId: 1,
  action: 'in',
  datetime: '2025-03-04T09:05:00+09:00',
  valueText: '',
  memo: '',
  ...more
});

const fake = useCommandTest(() => {
  const ok = () => ({ success: true, message: 'ok' });
  return { record: ok, update_record: ok, delete_record: ok };
});
const toasts = fake.toasts;

const sent = () => JSON.stringify(fake.bridge.calls[0].args);

describe('actions', () => {
  it('offers the actions by category type', () => {
    expect(allowedActions(null)).toEqual(['in', 'break', 'back', 'out', 'log']);
    expect(allowedActions(DURATION)).toEqual(['in', 'break', 'back', 'out']);
    expect(allowedActions(ONE_SHOT)).toEqual(['log']);
  });

  it.each([
    [DURATION, 'log', 'in'],
    [DURATION, 'out', 'out'],
    [ONE_SHOT, 'break', 'log'],
    [null, 'log', 'log']
  ])('keeps or replaces the action when the category changes', (category, action, kept) => {
    expect(actionFor(category, action)).toBe(kept);
  });
});

describe('the number field', () => {
  it.each([
    [' 2.5 ', ONE_SHOT, 2.5],
    ['0', ONE_SHOT, 0],
    ['', ONE_SHOT, null],
    ['abc', ONE_SHOT, null],
    ['5', DURATION, null],
    ['5', NO_UNIT, null],
    ['5', null, null]
  ])('reads %j for %j as %s', (text, category, value) => {
    expect(readValue(text, category)).toBe(value);
  });
});

describe('validation', () => {
  it.each([
    [validateAdd, { categoryId: null, datetime: '' }, 'カテゴリーを選択してください'],
    [validateAdd, { datetime: '' }, '日時を入力してください'],
    [validateAdd, {}, null],
    [validateEdit, { categoryId: null, datetime: '' }, '日時を入力してください'],
    [validateEdit, { categoryId: null }, null]
  ])('%#', (validate, more, error) => {
    expect(validate(fields(more))).toBe(error);
  });
});

describe('add', () => {
  it('sends a one-shot record as "log" with its number and the picked time', async () => {
    const outcome = await addRecord(fields({ action: 'break', valueText: '3.5', memo: '朝' }), ONE_SHOT);
    expect(outcome).toEqual({ ok: true });
    expect(sent()).toBe(
      JSON.stringify({ action: 'log', categoryId: 1, memo: '朝', slackUserId: null, value: 3.5, datetime: '2025-03-04T09:05:00+09:00' })
    );
    expect(toasts()).toEqual([['記録を追加しました', 'success', 3000]]);
  });

  it('sends null for an empty memo and for a number whose field is hidden', async () => {
    await addRecord(fields({ action: 'out', valueText: '9' }), DURATION);
    expect(fake.bridge.calls[0].args).toEqual({
      action: 'out',
      categoryId: 1,
      memo: null,
      slackUserId: null,
      value: null,
      datetime: '2025-03-04T09:05:00+09:00'
    });
  });
});

describe('edit and delete', () => {
  it('updates with the argument object in its order, the memo as typed', async () => {
    const outcome = await updateRecord(12, fields({ categoryId: null, action: 'back', valueText: '7' }), null);
    expect(outcome).toEqual({ ok: true });
    expect(sent()).toBe(
      JSON.stringify({ id: 12, action: 'back', datetime: '2025-03-04T09:05:00+09:00', memo: '', categoryId: null, value: null })
    );
    expect(toasts()).toEqual([]);
  });

  it('deletes by id with a success toast', async () => {
    expect(await deleteRecord(7)).toEqual({ ok: true });
    expect(fake.bridge.calls).toEqual([{ cmd: 'delete_record', args: { id: 7 } }]);
    expect(toasts()).toEqual([['記録を削除しました', 'success', 3000]]);
  });
});

describe('failures', () => {
  const NETWORK = 'ネットワークエラーが発生しました。接続を確認してください。';
  const run = {
    record: () => addRecord(fields(), DURATION),
    update_record: () => updateRecord(1, fields(), DURATION),
    delete_record: () => deleteRecord(1)
  };

  it.each([
    ['record', { success: false, message: '重複しています' }, '重複しています'],
    ['record', { success: false, message: '' }, '追加に失敗しました'],
    ['record', { success: false, message: 'error sending request for url (x)' }, NETWORK],
    ['update_record', { success: false, message: '' }, '更新に失敗しました'],
    ['update_record', { success: false, message: 'HTTPエラー 404', error: 'HTTPエラー 404' }, 'HTTPエラー 404'],
    ['delete_record', { success: false, message: '' }, '削除に失敗しました'],
    ['delete_record', { success: false, message: 'Connection refused' }, NETWORK]
  ] as const)('%s refused with %j shows %s', async (command, reply, error) => {
    fake.bridge.script[command] = () => reply;
    expect(await run[command]()).toEqual({ ok: false, error });
    expect(toasts()).toEqual([[error, 'error', 5000]]);
  });

  it.each([
    ['record', 'x', '追加エラー:', '記録の追加に失敗しました'],
    ['record', 'timeout', '追加エラー:', NETWORK],
    ['update_record', 'x', '更新エラー:', '記録の更新に失敗しました'],
    ['delete_record', 'x', '削除エラー:', '記録の削除に失敗しました'],
    ['delete_record', 'network down', '削除エラー:', NETWORK]
  ] as const)('%s failing with %s logs %s and shows %s', async (command, rejection, log, error) => {
    fake.bridge.script[command] = rejectWith(rejection);
    expect(await run[command]()).toEqual({ ok: false, error });
    expect(console.error).toHaveBeenCalledWith(log, rejection);
    expect(toasts()).toEqual([[error, 'error', 5000]]);
  });
});
