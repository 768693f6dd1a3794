import { invoke } from '$lib/bridge';
import { NETWORK_ERROR_MESSAGE, isNetworkFailure } from '$lib/network-error';
import { showErrorToast } from '$lib/notifications/toast';
import type { ConfigDetails, RecordApiResponse } from '$lib/records';
import type { Category } from '$lib/types';
import { recordActionLabel } from './status';

export const MAX_MEMO_LENGTH = 255;

export interface RecordInput {
  category: Category;
  action: string;
  /** The number field of a one-shot category: a number or nothing. */
  value: number | null;
  memo: string;
  /** The signed-in user's id. */
  slackUserId: string | null;
}

export type RecordOutcome = { ok: true; text: string } | { ok: false; error: string };

/** The dialog's checks before anything is sent, in their order; null when the input may go. */
export function validateRecordInput(input: RecordInput): string | null {
  if (input.category.category_type === 'one_shot' && input.value !== null && input.value < 0) {
    return '値は0以上で入力してください。';
  }
  if (input.memo.length > MAX_MEMO_LENGTH) return 'メモは255文字以内で入力してください。';
  return null;
}

/** Records the action now (the server sets the time). */
export async function submitRecord(input: RecordInput): Promise<RecordOutcome> {
  try {
    const token = await invoke<string | null>('get_access_token');
    if (!token) {
      return { ok: false, error: 'ログインが必要です。設定画面からGoogleアカウントでログインしてください。' };
    }
    const config = await invoke<ConfigDetails>('get_config_details');
    if (!config?.api_base_url) return { ok: false, error: 'API設定が見つかりません。設定を確認してください。' };

    const result = await invoke<RecordApiResponse>('record', {
      action: input.action,
      memo: input.memo || null,
      accessToken: token,
      apiBaseUrl: config.api_base_url,
      slackUserId: input.slackUserId,
      categoryId: input.category.id,
      value: input.category.category_type === 'one_shot' ? input.value : null
    });
    if (result?.success) {
      return { ok: true, text: `${input.category.name}: ${recordActionLabel(input.action)}を記録しました` };
    }
    return { ok: false, error: result?.message || '記録に失敗しました' };
  } catch (error) {
    console.error('記録エラー:', error);
    if (isNetworkFailure(error)) {
      showErrorToast(NETWORK_ERROR_MESSAGE);
      return { ok: false, error: NETWORK_ERROR_MESSAGE };
    }
    showErrorToast('記録に失敗しました');
    return { ok: false, error: '記録に失敗しました。しばらくしてから再度お試しください。' };
  }
}
