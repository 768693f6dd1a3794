import '../../test-support/tokyo';
import { describe, expect, it } from 'vitest';
import { rejectWith } from '../../test-support/fake-bridge';
import { useCommandTest } from '../../test-support/command-test';
import { ACCESS_TOKEN, API_BASE_URL, BREAK_RECORD_ARGS } from '../../test-support/record-fixtures';
import { submitRecord, validateRecordInput, type RecordInput } from './record';

const WORK = { id: 1, name: '仕事', category_type: 'duration', color: '#34c759', unit: '時間', sort_order: 0 };
const READING = { id: 2, name: '読書', category_type: 'one_shot', color: null, unit: 'ページ', sort_order: 1 };
const input = (fields: Partial<RecordInput> = {}): RecordInput => ({
  category: WORK,
  action: 'in',
  value: null,
  memo: '',
  slackUserId: 'user-1',
  ...fields
});

const fake = useCommandTest(() => ({
  get_access_token: () => ACCESS_TOKEN,
  get_config_details: () => ({ api_base_url: API_BASE_URL }),
  record: () => ({ success: true, message: '記録しました' })
}));
const toasts = fake.toasts;

describe('record dialog checks', () => {
  it.each([
    ['a negative one-shot value', { category: READING, value: -1 }, '値は0以上で入力してください。'],
    ['a negative value before a long memo', { category: READING, value: -0.5, memo: 'x'.repeat(256) }, '値は0以上で入力してください。'],
    ['a memo of 256 characters', { memo: 'x'.repeat(256) }, 'メモは255文字以内で入力してください。'],
    ['a memo of 255 characters', { memo: 'x'.repeat(255) }, null],
    ['a one-shot value of 0', { category: READING, value: 0 }, null],
    ['no value', { category: READING, value: null }, null]
  ])('%s', (_case, fields, error) => {
    expect(validateRecordInput(input(fields))).toBe(error);
  });
});

describe('submitRecord', () => {
  it('asks for the token and the settings, then records with the argument object', async () => {
    const outcome = await submitRecord(input({ action: 'break', memo: '昼休み' }));
    expect(outcome).toEqual({ ok: true, text: '仕事: 休憩開始を記録しました' });
    expect(fake.bridge.commands()).toEqual(['get_access_token', 'get_config_details', 'record']);
    expect(JSON.stringify(fake.bridge.calls[2].args)).toBe(JSON.stringify(BREAK_RECORD_ARGS));
  });

  it.each([
    [{ value: 0 }, 0, null],
    [{ value: 12.5, memo: 'p. 30' }, 12.5, 'p. 30'],
    [{ value: null }, null, null]
  ])('sends a one-shot value %j as %s', async (fields, value, memo) => {
    const outcome = await submitRecord(input({ category: READING, action: 'log', ...fields }));
    expect(outcome).toEqual({ ok: true, text: '読書: 記録を記録しました' });
    expect(fake.bridge.calls[2].args).toMatchObject({ action: 'log', categoryId: 2, value, memo });
  });

  it.each([
    [
      'no token',
      { get_access_token: () => null },
      'ログインが必要です。設定画面からGoogleアカウントでログインしてください。',
      ['get_access_token']
    ],
    [
      'an empty token',
      { get_access_token: () => '' },
      'ログインが必要です。設定画面からGoogleアカウントでログインしてください。',
      ['get_access_token']
    ],
    [
      'no API address',
      { get_config_details: () => ({ api_base_url: '' }) },
      'API設定が見つかりません。設定を確認してください。',
      ['get_access_token', 'get_config_details']
    ],
    [
      'settings without the address',
      { get_config_details: () => ({}) },
      'API設定が見つかりません。設定を確認してください。',
      ['get_access_token', 'get_config_details']
    ],
    [
      'a refusal with a message',
      { record: () => ({ success: false, message: 'カテゴリーが見つかりません' }) },
      'カテゴリーが見つかりません',
      null
    ],
    ['a refusal without a message', { record: () => ({ success: false, message: '' }) }, '記録に失敗しました', null]
  ])('stops with the dialog error on %s, without a toast', async (_case, script, error, commands) => {
    Object.assign(fake.bridge.script, script);
    expect(await submitRecord(input())).toEqual({ ok: false, error });
    if (commands) expect(fake.bridge.commands()).toEqual(commands);
    expect(toasts()).toEqual([]);
  });

  it.each([
    [
      'a network failure of record',
      'record',
      'error sending request for url (https://127.0.0.1:9/desktop/record)',
      'ネットワークエラーが発生しました。接続を確認してください。',
      'ネットワークエラーが発生しました。接続を確認してください。'
    ],
    [
      'another failure of record',
      'record',
      'アクセストークンが取得できませんでした',
      '記録に失敗しました。しばらくしてから再度お試しください。',
      '記録に失敗しました'
    ],
    [
      'a failed token read',
      'get_access_token',
      'トークン情報の読み込みに失敗: 壊れています',
      '記録に失敗しました。しばらくしてから再度お試しください。',
      '記録に失敗しました'
    ],
    [
      'a failed settings read',
      'get_config_details',
      'timeout',
      'ネットワークエラーが発生しました。接続を確認してください。',
      'ネットワークエラーが発生しました。接続を確認してください。'
    ]
  ])('reports %s with its texts and logs it', async (_case, command, rejection, error, toast) => {
    fake.bridge.script[command] = rejectWith(rejection);
    expect(await submitRecord(input())).toEqual({ ok: false, error });
    expect(toasts()).toEqual([[toast, 'error', 5000]]);
    expect(console.error).toHaveBeenCalledWith('記録エラー:', rejection);
  });
});
