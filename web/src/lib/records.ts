// What the home and history pages share about records: the shapes the record commands answer
// with, the month's history call and the small date helpers both pages use.
import { invokeDeduped } from '$lib/invoke-deduped';

/** One record of a month as `get_record_history` returns it; absent optional fields are left out. */
export interface HistoryRecord {
  id: number;
  action: string;
  date: string;
  memo: string;
  category_id?: number | null;
  category_name?: string | null;
  category_type?: string | null;
  unit?: string | null;
  value?: number | null;
  category_color?: string | null;
  datetime: string;
  created_at?: string;
  updated_at?: string;
}

export interface HistoryResponse {
  success: boolean;
  records?: HistoryRecord[];
  error?: string;
}

/** The result of `record`, `update_record` and `delete_record`. */
export interface RecordApiResponse {
  success: boolean;
  message?: string;
  record?: unknown;
  error?: string;
}

export interface ConfigDetails {
  api_base_url?: string | null;
  [key: string]: unknown;
}

/** The records of one month. Readers asking for the same month at the same time share one call. */
export function fetchMonthRecords(year: number, month: number): Promise<HistoryResponse> {
  return invokeDeduped<HistoryResponse>('get_record_history', { year, month });
}

export const twoDigits = (n: number) => String(n).padStart(2, '0');

/** The local calendar day of a moment as YYYY-MM-DD. */
export function dayKey(date: Date): string {
  return `${date.getFullYear()}-${twoDigits(date.getMonth() + 1)}-${twoDigits(date.getDate())}`;
}

/** A copy ordered by `datetime` as instants, earliest first; equal instants keep their order. */
export function sortByDatetime<T extends { datetime: string }>(records: readonly T[]): T[] {
  return [...records].sort((a, b) => Date.parse(a.datetime) - Date.parse(b.datetime));
}

/** Items grouped by a key, groups in the order of their first item, items in their own order. */
export function groupBy<T, K>(items: readonly T[], key: (item: T) => K): T[][] {
  const groups = new Map<K, T[]>();
  for (const item of items) {
    const k = key(item);
    const group = groups.get(k);
    if (group) group.push(item);
    else groups.set(k, [item]);
  }
  return [...groups.values()];
}

/** Whether a record belongs to a category (a null or missing id belongs to none). */
export const hasCategory = (record: { category_id?: number | null }) => record.category_id !== null && record.category_id !== undefined;

/** A sum of logged numbers for display: rounded to at most six decimals, trailing zeros dropped,
 *  so that floating-point noise such as 0.30000000000000004 reads 0.3. */
export function formatAmount(value: number): string {
  const fixed = value.toFixed(6);
  const trimmed = fixed.includes('.') && !fixed.includes('e') ? fixed.replace(/\.?0+$/, '') : fixed;
  return trimmed === '-0' ? '0' : trimmed;
}
