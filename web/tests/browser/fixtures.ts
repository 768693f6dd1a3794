import type { Replies } from './harness';

export const PROFILE = {
  id: 'user-1',
  email: 'hanako@example.com',
  name: '山田 花子',
  picture: null,
  verified_email: true,
  locale: 'ja'
};

export const CONFIG_OK = { ok: { api_available: true, config_source: 'api_server', message: '' } };

export const RESTORED = {
  ok: { success: true, requires_login: false, message: 'セッションを復元しました。', user_profile: PROFILE }
};

export const NOT_RESTORED = {
  ok: {
    success: false,
    requires_login: true,
    message: '再ログインが必要です: 有効なセッション情報が見つかりません',
    user_profile: null
  }
};

export function categoriesReply(categories: unknown[]) {
  return { ok: { success: true, category: null, categories, message: null, error: null } };
}

export const CATEGORIES = [
  { id: 1, name: '仕事', category_type: 'duration', color: '#34c759', unit: '時間', sort_order: 1 },
  { id: 2, name: '読書', category_type: 'one_shot', color: '#123456', unit: 'ページ', sort_order: 3 },
  { id: 3, name: '散歩', category_type: 'one_shot', color: null, unit: null, sort_order: 0 }
];

/** A signed-in user whose session restores, with the given categories. */
export function signedIn(categories: unknown[] = CATEGORIES): Replies {
  return {
    check_api_config_availability: CONFIG_OK,
    restore_session: RESTORED,
    get_categories: categoriesReply(categories),
    logout: { ok: null }
  };
}
