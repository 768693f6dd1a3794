import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { get } from 'svelte/store';
import { installFakeBridge, rejectWith } from '../test-support/fake-bridge';
import {
  categories,
  createCategory,
  deleteCategory,
  durationCategories,
  fetchCategories,
  oneShotCategories,
  safeColor,
  updateCategory
} from './categories';
import { toastStore } from './notifications/toast';

const LIST = [
  { id: 1, name: 'A', category_type: 'duration', color: '#007aff', unit: '時間', sort_order: 0 },
  { id: 2, name: 'B', category_type: 'one_shot', color: null, unit: null, sort_order: 2 },
  { id: 3, name: 'C', category_type: 'duration', color: '#fff', unit: '分', sort_order: 1 }
];
const ok = (extra = {}) => ({ success: true, category: null, categories: null, message: null, error: null, ...extra });
const NETWORK = 'ネットワークエラーが発生しました。接続を確認してください。';

beforeEach(() => {
  categories.set([]);
  toastStore.clear();
  vi.spyOn(console, 'error').mockImplementation(() => {});
});
afterEach(() => {
  vi.restoreAllMocks();
  delete window.__VELTRIN__;
});

const toasts = () => get(toastStore).map((t) => [t.message, t.type, t.duration]);

describe('category store', () => {
  it('keeps the received order and splits it by type', async () => {
    installFakeBridge({ get_categories: () => ok({ categories: LIST }) });
    await fetchCategories();
    expect(get(categories).map((c) => c.id)).toEqual([1, 2, 3]);
    expect(get(durationCategories).map((c) => c.id)).toEqual([1, 3]);
    expect(get(oneShotCategories).map((c) => c.id)).toEqual([2]);
  });

  it('leaves the list alone when the answer has none', async () => {
    categories.set(LIST);
    installFakeBridge({ get_categories: () => ok() });
    await fetchCategories();
    expect(get(categories)).toEqual(LIST);
  });

  it.each([
    [() => ({ success: false, error: 'HTTPエラー 500' }), 'カテゴリーの取得に失敗しました'],
    [() => ({ success: false, error: 'error sending request for url' }), NETWORK],
    [rejectWith('アクセストークンが見つかりません。ログインしてください。'), 'カテゴリーの取得に失敗しました'],
    [rejectWith('接続がタイムアウトしました'), NETWORK]
  ])('reports a failed fetch with an error toast (%#)', async (handler, text) => {
    installFakeBridge({ get_categories: handler });
    await fetchCategories();
    expect(toasts()).toEqual([[text, 'error', 5000]]);
  });
});

describe('category changes', () => {
  it('creates with the arguments in order, defaults filled in, then fetches', async () => {
    const bridge = installFakeBridge({ create_category: () => ok(), get_categories: () => ok({ categories: LIST }) });
    await expect(createCategory('X', 'one_shot', '', undefined, '')).resolves.toMatchObject({ success: true });
    expect(JSON.stringify(bridge.calls[0])).toBe(
      JSON.stringify({ cmd: 'create_category', args: { name: 'X', categoryType: 'one_shot', color: null, sortOrder: 0, unit: null } })
    );
    expect(bridge.commands()).toEqual(['create_category', 'get_categories']);
    expect(get(categories)).toHaveLength(3);
  });

  it('updates with only the given fields', async () => {
    const bridge = installFakeBridge({ update_category: () => ok(), get_categories: () => ok({ categories: [] }) });
    await updateCategory(7, 'N', '#34c759', 4, '');
    await updateCategory(8, 'M');
    expect(JSON.stringify(bridge.calls.filter((c) => c.cmd === 'update_category').map((c) => c.args))).toBe(
      JSON.stringify([
        { id: 7, name: 'N', color: '#34c759', sortOrder: 4, unit: null },
        { id: 8, name: 'M' }
      ])
    );
  });

  it('resolves a failed call as an unsuccessful result with its text, and toasts', async () => {
    installFakeBridge({ create_category: rejectWith('API呼び出し失敗') });
    await expect(createCategory('X', 'duration', '#007aff', 0, '時間')).resolves.toEqual({
      success: false,
      message: 'API呼び出し失敗'
    });
    expect(toasts()).toEqual([['カテゴリーの作成に失敗しました', 'error', 5000]]);
  });

  it('removes a deleted category locally without fetching', async () => {
    categories.set(LIST);
    const bridge = installFakeBridge({ delete_category: () => ok() });
    await deleteCategory(2);
    expect(get(categories).map((c) => c.id)).toEqual([1, 3]);
    expect(bridge.commands()).toEqual(['delete_category']);
  });

  it('keeps the category when the delete is refused', async () => {
    categories.set(LIST);
    installFakeBridge({ delete_category: () => ({ success: false, error: 'fetch failed' }) });
    await expect(deleteCategory(2)).resolves.toMatchObject({ success: false });
    expect(get(categories)).toHaveLength(3);
    expect(toasts()).toEqual([[NETWORK, 'error', 5000]]);
  });
});

describe('safeColor', () => {
  it.each([
    ['#007aff', '#007aff'],
    ['#FFF', '#FFF'],
    ['#11223344', '#11223344'],
    ['red', '#888'],
    ['#12345', '#888'],
    ['#fff;background:url(x)', '#888'],
    [null, '#888'],
    [42, '#888']
  ])('%s gives %s', (color, expected) => {
    expect(safeColor(color, '#888')).toBe(expected);
  });
});
