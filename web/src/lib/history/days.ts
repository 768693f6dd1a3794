import { groupBy, twoDigits, type HistoryRecord } from '$lib/records';

export interface DayGroup {
  date: string;
  records: HistoryRecord[];
}

/** Records by their day text, newest day first; a day keeps the order the records came in. */
export function groupByDay(records: readonly HistoryRecord[]): DayGroup[] {
  return groupBy(records, (r) => r.date)
    .map((list) => ({ date: list[0].date, records: list }))
    .sort((a, b) => (a.date < b.date ? 1 : a.date > b.date ? -1 : 0));
}

const WEEKDAYS = ['日', '月', '火', '水', '木', '金', '土'];

/** "{month}/{day} ({weekday})" of a day text, read as midnight UTC and shown in local time. */
export function dayHeading(date: string): string {
  const day = new Date(date);
  if (Number.isNaN(day.getTime())) return date;
  return `${day.getMonth() + 1}/${day.getDate()} (${WEEKDAYS[day.getDay()]})`;
}

const valid = (date: Date) => !Number.isNaN(date.getTime());

/** HH:MM of a record's moment in local time. */
export function timeText(datetime: string): string {
  const moment = new Date(datetime);
  return valid(moment) ? `${twoDigits(moment.getHours())}:${twoDigits(moment.getMinutes())}` : '';
}

/** A record's moment as in 2025/03/04 09:05, local time. */
export function dateTimeText(datetime: string): string {
  const moment = new Date(datetime);
  if (!valid(moment)) return datetime;
  return `${moment.getFullYear()}/${twoDigits(moment.getMonth() + 1)}/${twoDigits(moment.getDate())} ${timeText(datetime)}`;
}

/** The number of a one-shot record: "{value}" or "{value} {unit}"; null without a value. */
export function valueText(record: Pick<HistoryRecord, 'value' | 'unit'>): string | null {
  if (record.value === null || record.value === undefined) return null;
  return record.unit ? `${record.value} ${record.unit}` : `${record.value}`;
}
