import type { Category } from '$lib/types';

export const ALL_ACTIONS = ['in', 'break', 'back', 'out', 'log'] as const;
const DURATION_ACTIONS = ['in', 'break', 'back', 'out'] as const;
const ONE_SHOT_ACTIONS = ['log'] as const;

const LABELS: Record<string, string> = {
  in: '開始',
  break: '休憩開始',
  back: '休憩終了',
  out: '終了',
  log: 'ログ'
};

export const actionLabel = (action: string) => LABELS[action] ?? action;

const COLORS: Record<string, string> = {
  in: '#16a34a',
  break: '#ea580c',
  back: '#0d9488',
  out: '#dc2626',
  log: '#9333ea'
};

export const actionColor = (action: string) => COLORS[action] ?? '#6b7280';

/** The actions a category allows, in the selector's order; all of them without a category. */
export function allowedActions(category: Pick<Category, 'category_type'> | null | undefined): readonly string[] {
  if (category?.category_type === 'duration') return DURATION_ACTIONS;
  if (category?.category_type === 'one_shot') return ONE_SHOT_ACTIONS;
  return ALL_ACTIONS;
}

/** The action kept when the category changes: the current one when allowed, else the first allowed. */
export function actionFor(category: Pick<Category, 'category_type'> | null | undefined, action: string): string {
  const allowed = allowedActions(category);
  return allowed.includes(action) ? action : allowed[0];
}
