import { safeColor } from '$lib/categories';
import { groupBy, hasCategory, sortByDatetime, type HistoryRecord } from '$lib/records';

export interface DaySummary {
  date: string;
  totalMinutes: number;
  sessionCount: number;
  hasIncomplete: boolean;
}

export interface CategorySummary {
  categoryId: number;
  categoryName: string;
  categoryType: string;
  categoryColor: string;
  unit: string | null;
  /** Minutes net of breaks for "duration", the sum of the logged numbers for "one_shot". */
  totalValue: number;
  activeDays?: number;
  dailySessions?: DaySummary[];
}

type SessionState = 'idle' | 'working' | 'on_break';

const minutesBetween = (from: number, to: number) => (to - from) / 60_000;

/** Worked minutes of one day's records (sorted by time): sessions from "in" to "out", less breaks. */
export function summarizeDaySessions(records: readonly HistoryRecord[]): DaySummary {
  let state: SessionState = 'idle';
  let sessionStart = 0;
  let breakStart = 0;
  let breakMinutes = 0;
  let total = 0;
  let sessionCount = 0;
  let hasIncomplete = false;

  for (const record of records) {
    const at = Date.parse(record.datetime);
    switch (record.action) {
      case 'in':
        // A second "in" drops the session still open.
        if (state !== 'idle') hasIncomplete = true;
        sessionStart = at;
        breakMinutes = 0;
        state = 'working';
        break;
      case 'break':
        if (state === 'working') {
          breakStart = at;
          state = 'on_break';
        }
        break;
      case 'back':
        if (state === 'on_break') {
          breakMinutes += minutesBetween(breakStart, at);
          state = 'working';
        }
        break;
      case 'out':
        if (state !== 'idle') {
          if (state === 'on_break') breakMinutes += minutesBetween(breakStart, at);
          total += Math.max(0, minutesBetween(sessionStart, at) - breakMinutes);
          sessionCount++;
          state = 'idle';
        }
        break;
    }
  }
  if (state !== 'idle') hasIncomplete = true;
  return { date: records[0]?.date ?? '', totalMinutes: Math.round(total), sessionCount, hasIncomplete };
}

function summarize(records: HistoryRecord[]): CategorySummary | null {
  const first = records[0];
  const base = {
    categoryId: first.category_id as number,
    categoryName: first.category_name || 'Unknown',
    categoryType: first.category_type as string,
    // Only a #hex colour is used; anything else falls back like a missing one.
    categoryColor: safeColor(first.category_color, '#888888'),
    unit: first.unit ?? null
  };
  if (base.categoryType === 'one_shot') {
    const totalValue = records
      .filter((r) => r.action === 'log' && r.value !== null && r.value !== undefined)
      .reduce((sum, r) => sum + (r.value as number), 0);
    return { ...base, totalValue };
  }
  if (base.categoryType === 'duration') {
    const dailySessions = groupBy(records, (r) => r.date).map((day) => summarizeDaySessions(sortByDatetime(day)));
    return {
      ...base,
      totalValue: dailySessions.reduce((sum, d) => sum + d.totalMinutes, 0),
      activeDays: dailySessions.filter((d) => d.totalMinutes > 0).length,
      dailySessions
    };
  }
  return null;
}

/** One summary per category of the month, categories in the order of their first record. */
export function buildMonthlyReport(records: readonly HistoryRecord[]): CategorySummary[] {
  const categorized = records.filter((r) => hasCategory(r) && r.category_type);
  return groupBy(categorized, (r) => r.category_id)
    .map(summarize)
    .filter((s): s is CategorySummary => s !== null);
}

/** "{r}分", "{h}時間" or "{h}時間{r}分" for a whole number of minutes. */
export function formatMinutes(minutes: number): string {
  const hours = Math.floor(minutes / 60);
  const rest = minutes - hours * 60;
  if (hours === 0) return `${rest}分`;
  if (rest === 0) return `${hours}時間`;
  return `${hours}時間${rest}分`;
}
