import { dayKey, hasCategory, sortByDatetime, type HistoryRecord } from '$lib/records';
import type { Category } from '$lib/types';

export type WorkStatus = 'Working' | 'OnBreak' | 'Finished' | 'NotStarted';

/** Today's status per category id; a category missing from the map has not started. */
export type WorkStatusMap = Map<number, WorkStatus>;

export function statusFromAction(action: string): WorkStatus {
  switch (action) {
    case 'in':
    case 'back':
      return 'Working';
    case 'break':
      return 'OnBreak';
    case 'out':
      return 'Finished';
    default:
      return 'NotStarted';
  }
}

export const statusOf = (map: WorkStatusMap, categoryId: number): WorkStatus => map.get(categoryId) ?? 'NotStarted';

/** Each category's status from today's records: the day's last record of the category decides. */
export function buildWorkStatusMap(records: readonly HistoryRecord[], today: Date): WorkStatusMap {
  const key = dayKey(today);
  const map: WorkStatusMap = new Map();
  for (const record of sortByDatetime(records.filter((r) => r.date === key))) {
    if (hasCategory(record)) map.set(record.category_id as number, statusFromAction(record.action));
  }
  return map;
}

/** The record dialog's words for the actions; an unknown action is shown as itself. */
const ACTION_LABELS: Record<string, string> = {
  in: '開始',
  break: '休憩開始',
  back: '休憩終了',
  out: '終了',
  log: '記録'
};

export const recordActionLabel = (action: string) => ACTION_LABELS[action] ?? action;

export type RowIcon = 'check' | 'play' | 'cup' | 'square' | 'return';

export interface RowButton {
  text: string;
  action: string;
  ariaLabel: string;
  variant: 'primary' | 'success' | 'secondary';
  icon: RowIcon;
  animation: string;
}

/** The buttons of a category's row for its type and today's status; none for another type. */
export function rowButtons(category: Pick<Category, 'name' | 'category_type'>, status: WorkStatus): RowButton[] {
  const name = category.name;
  if (category.category_type === 'one_shot') {
    return [{ text: '記録', action: 'log', ariaLabel: `${name}を記録する`, variant: 'success', icon: 'check', animation: 'bounce' }];
  }
  if (category.category_type !== 'duration') return [];
  switch (status) {
    case 'Working':
      return [
        { text: '休憩', action: 'break', ariaLabel: `${name}の休憩を開始する`, variant: 'success', icon: 'cup', animation: 'wobble' },
        { text: '終了', action: 'out', ariaLabel: `${name}を終了する`, variant: 'secondary', icon: 'square', animation: 'scale-pulse' }
      ];
    case 'OnBreak':
      return [
        { text: '休憩終了', action: 'back', ariaLabel: `${name}の休憩を終了する`, variant: 'secondary', icon: 'return', animation: 'shake' }
      ];
    default:
      return [{ text: '開始', action: 'in', ariaLabel: `${name}を開始する`, variant: 'primary', icon: 'play', animation: 'pulse-right' }];
  }
}
