import { derived, get, writable } from 'svelte/store';
import { invoke } from '$lib/bridge';
import { NETWORK_ERROR_MESSAGE, errorText, isNetworkFailure, toUserErrorMessage } from '$lib/network-error';
import { showErrorToast } from '$lib/notifications/toast';
import type { Category, CategoryResponse, CategoryType } from '$lib/types';

export const COLOR_PALETTE = [
  { value: '#007aff', name: 'ブルー' },
  { value: '#34c759', name: 'グリーン' },
  { value: '#ff9500', name: 'オレンジ' },
  { value: '#ff3b30', name: 'レッド' },
  { value: '#af52de', name: 'パープル' },
  { value: '#5ac8fa', name: 'ティール' },
  { value: '#ff2d55', name: 'ピンク' },
  { value: '#8e8e93', name: 'グレー' }
] as const;

export const DEFAULT_COLOR = COLOR_PALETTE[0].value;

export const CATEGORY_TYPE_NAMES: Record<CategoryType, string> = {
  duration: '時間タイプ',
  one_shot: '単発タイプ'
};

export const DURATION_UNITS = ['時間', '分'] as const;
export const MAX_NAME_LENGTH = 50;
export const MAX_UNIT_LENGTH = 20;

const HEX_COLOR = /^#(?:[0-9a-f]{3}|[0-9a-f]{4}|[0-9a-f]{6}|[0-9a-f]{8})$/i;

/** A category colour is put into a style only when it is a plain #hex colour. */
export function safeColor(color: unknown, fallback: string): string {
  return typeof color === 'string' && HEX_COLOR.test(color) ? color : fallback;
}

export const categories = writable<Category[]>([]);
export const durationCategories = derived(categories, ($c) => $c.filter((c) => c.category_type === 'duration'));
export const oneShotCategories = derived(categories, ($c) => $c.filter((c) => c.category_type === 'one_shot'));

function failureToast(result: CategoryResponse | null | undefined, fallback: string): void {
  showErrorToast(isNetworkFailure(result?.error) ? NETWORK_ERROR_MESSAGE : fallback);
}

export async function fetchCategories(): Promise<void> {
  try {
    const result = await invoke<CategoryResponse>('get_categories');
    if (result?.success) {
      if (Array.isArray(result.categories)) categories.set(result.categories);
    } else {
      failureToast(result, 'カテゴリーの取得に失敗しました');
    }
  } catch (error) {
    console.error('カテゴリー取得エラー:', error);
    showErrorToast(toUserErrorMessage(error, 'カテゴリーの取得に失敗しました'));
  }
}

async function change(
  command: string,
  args: Record<string, unknown>,
  failureText: string,
  logText: string,
  onSuccess: (result: CategoryResponse) => Promise<void> | void
): Promise<CategoryResponse> {
  try {
    const result = await invoke<CategoryResponse>(command, args);
    if (result?.success) await onSuccess(result);
    else failureToast(result, failureText);
    return result;
  } catch (error) {
    console.error(logText, error);
    showErrorToast(toUserErrorMessage(error, failureText));
    return { success: false, message: errorText(error) };
  }
}

const emptyToNull = (unit: string | null | undefined) => (unit ? unit : null);

export function createCategory(
  name: string,
  categoryType: CategoryType,
  color?: string | null,
  sortOrder?: number,
  unit?: string | null
): Promise<CategoryResponse> {
  return change(
    'create_category',
    { name, categoryType, color: color || null, sortOrder: sortOrder ?? 0, unit: emptyToNull(unit) },
    'カテゴリーの作成に失敗しました',
    'カテゴリー作成エラー:',
    fetchCategories
  );
}

export function updateCategory(
  id: number,
  name?: string,
  color?: string,
  sortOrder?: number,
  unit?: string | null
): Promise<CategoryResponse> {
  const args: Record<string, unknown> = { id };
  if (name !== undefined) args.name = name;
  if (color !== undefined) args.color = color;
  if (sortOrder !== undefined) args.sortOrder = sortOrder;
  if (unit !== undefined) args.unit = emptyToNull(unit);
  return change('update_category', args, 'カテゴリーの更新に失敗しました', 'カテゴリー更新エラー:', fetchCategories);
}

export function deleteCategory(id: number): Promise<CategoryResponse> {
  return change('delete_category', { id }, 'カテゴリーの削除に失敗しました', 'カテゴリー削除エラー:', () => {
    categories.set(get(categories).filter((c) => c.id !== id));
  });
}
