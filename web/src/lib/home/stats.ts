import { dayKey, type HistoryRecord } from '$lib/records';

/** Records per day (YYYY-MM-DD) of one month. */
export type MonthActivity = Map<string, number>;

export interface Statistics {
  currentStreak: number;
  /** Monday to Sunday of the current week: whether the day has records. */
  weeklyRecords: boolean[];
}

export function countByDay(records: readonly HistoryRecord[]): MonthActivity {
  const activity: MonthActivity = new Map();
  for (const record of records) activity.set(record.date, (activity.get(record.date) ?? 0) + 1);
  return activity;
}

const addDays = (date: Date, days: number) => new Date(date.getFullYear(), date.getMonth(), date.getDate() + days);
const hasRecords = (activity: MonthActivity, date: Date) => (activity.get(dayKey(date)) ?? 0) > 0;

/** Consecutive days with records, counted back from today, or from yesterday while today has none. */
export function currentStreak(activity: MonthActivity, today: Date): number {
  let day = hasRecords(activity, today) ? today : addDays(today, -1);
  let streak = 0;
  while (hasRecords(activity, day)) {
    streak++;
    day = addDays(day, -1);
  }
  return streak;
}

/** Days of the week counted from Monday = 0. */
export const weekdayFromMonday = (date: Date) => (date.getDay() + 6) % 7;

/** The seven days of the current week, Monday first. */
export function currentWeek(today: Date): Date[] {
  const monday = addDays(today, -weekdayFromMonday(today));
  return Array.from({ length: 7 }, (_, i) => addDays(monday, i));
}

export function computeStatistics(activity: MonthActivity, today: Date): Statistics {
  return {
    currentStreak: currentStreak(activity, today),
    weeklyRecords: currentWeek(today).map((day) => hasRecords(activity, day))
  };
}

export interface HeatMapDay {
  day: number;
  key: string;
  count: number;
  /** 0 none, 1 one record, 2 two, 3 three or more. */
  level: 0 | 1 | 2 | 3;
}

export interface HeatMap {
  /** Empty cells before the 1st: its weekday counted from Monday. */
  leading: number;
  days: HeatMapDay[];
}

export const heatLevel = (count: number): HeatMapDay['level'] => (count >= 3 ? 3 : count <= 0 ? 0 : (count as 1 | 2));

/** The calendar of a month (1-12) with each day's record count. */
export function buildHeatMap(year: number, month: number, activity: MonthActivity): HeatMap {
  const first = new Date(year, month - 1, 1);
  const length = new Date(year, month, 0).getDate();
  const days = Array.from({ length }, (_, i) => {
    const key = dayKey(new Date(year, month - 1, i + 1));
    const count = activity.get(key) ?? 0;
    return { day: i + 1, key, count, level: heatLevel(count) };
  });
  return { leading: weekdayFromMonday(first), days };
}
