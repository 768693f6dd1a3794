import { invoke } from '$lib/bridge';
import { NETWORK_ERROR_MESSAGE, isNetworkFailure, toUserErrorMessage } from '$lib/network-error';
import { showErrorToast, toastStore, SUCCESS_TOAST_MS } from '$lib/notifications/toast';
import type { RecordApiResponse } from '$lib/records';
import type { Category } from '$lib/types';

/** What the add and edit dialogs know of the chosen category. */
export type CategoryInfo = Pick<Category, 'category_type' | 'unit'>;

export interface RecordFields {
  categoryId: number | null;
  action: string;
  datetime: string;
  /** The number field's text. */
  valueText: string;
  memo: string;
}

export type DialogOutcome = { ok: true } | { ok: false; error: string };

/** The number field is offered for a category with a unit that is not "duration". */
export const showsValueField = (category: CategoryInfo | null | undefined) =>
  Boolean(category?.unit) && category?.category_type !== 'duration';

/** The number to send: null when the field is hidden, empty or not a number. */
export function readValue(valueText: string, category: CategoryInfo | null | undefined): number | null {
  if (!showsValueField(category)) return null;
  const text = valueText.trim();
  if (text === '') return null;
  const value = parseFloat(text);
  return Number.isNaN(value) ? null : value;
}

interface Texts {
  /** Success toast; none when absent. */
  success?: string;
  refused: string;
  log: string;
  failed: string;
}

async function run(command: string, args: Record<string, unknown>, texts: Texts): Promise<DialogOutcome> {
  try {
    const result = await invoke<RecordApiResponse>(command, args);
    if (result?.success) {
      if (texts.success) toastStore.show(texts.success, 'success', SUCCESS_TOAST_MS);
      return { ok: true };
    }
    const error = isNetworkFailure(result?.message) ? NETWORK_ERROR_MESSAGE : result?.message || texts.refused;
    showErrorToast(error);
    return { ok: false, error };
  } catch (failure) {
    console.error(texts.log, failure);
    const error = toUserErrorMessage(failure, texts.failed);
    showErrorToast(error);
    return { ok: false, error };
  }
}

const NO_DATETIME = '日時を入力してください';

/** The add dialog's checks in their order; null when the record may be sent. */
export function validateAdd(fields: RecordFields): string | null {
  if (fields.categoryId === null) return 'カテゴリーを選択してください';
  return fields.datetime ? null : NO_DATETIME;
}

export const validateEdit = (fields: RecordFields): string | null => (fields.datetime ? null : NO_DATETIME);

export function addRecord(fields: RecordFields, category: CategoryInfo | null): Promise<DialogOutcome> {
  return run(
    'record',
    {
      action: category?.category_type === 'one_shot' ? 'log' : fields.action,
      categoryId: fields.categoryId,
      memo: fields.memo || null,
      slackUserId: null,
      value: readValue(fields.valueText, category),
      datetime: fields.datetime
    },
    { success: '記録を追加しました', refused: '追加に失敗しました', log: '追加エラー:', failed: '記録の追加に失敗しました' }
  );
}

export function updateRecord(id: number, fields: RecordFields, category: CategoryInfo | null): Promise<DialogOutcome> {
  return run(
    'update_record',
    {
      id,
      action: fields.action,
      datetime: fields.datetime,
      memo: fields.memo,
      categoryId: fields.categoryId,
      value: readValue(fields.valueText, category)
    },
    { refused: '更新に失敗しました', log: '更新エラー:', failed: '記録の更新に失敗しました' }
  );
}

export function deleteRecord(id: number): Promise<DialogOutcome> {
  return run(
    'delete_record',
    { id },
    { success: '記録を削除しました', refused: '削除に失敗しました', log: '削除エラー:', failed: '記録の削除に失敗しました' }
  );
}
