import { twoDigits } from '$lib/records';

/** A calendar date; month 1-12. */
export interface CalendarDate {
  year: number;
  month: number;
  day: number;
}

/** A date-time text as the browser reads it, or null when it is not one. */
export function parseInstant(value: string | null | undefined): Date | null {
  if (!value) return null;
  const moment = new Date(value);
  return Number.isNaN(moment.getTime()) ? null : moment;
}

export const calendarDateOf = (moment: Date): CalendarDate => ({
  year: moment.getFullYear(),
  month: moment.getMonth() + 1,
  day: moment.getDate()
});

/** The local calendar date of a date-time text. */
export function localDateOf(value: string | null | undefined): CalendarDate | null {
  const moment = parseInstant(value);
  return moment ? calendarDateOf(moment) : null;
}

/** Two-digit local hour and minute of a date-time text; empty texts when it is none. */
export function localTimeOf(value: string | null | undefined): { hour: string; minute: string } {
  const moment = parseInstant(value);
  return moment ? { hour: twoDigits(moment.getHours()), minute: twoDigits(moment.getMinutes()) } : { hour: '', minute: '' };
}

/**
 * The two-digit text of an hour or minute field: an empty field takes the fallback (the value's
 * own, or 00 without one); a whole number up to `max` is padded; anything else is refused (null).
 */
export function timeField(text: string, fallback: string, max: number): string | null {
  const trimmed = text.trim();
  if (trimmed === '') return fallback || '00';
  if (!/^\d+$/.test(trimmed)) return null;
  const n = Number(trimmed);
  return n <= max ? twoDigits(n) : null;
}

/** The text the record commands pass on: local date and time, seconds 00, offset +09:00. */
export function dateTimeText(date: CalendarDate, hour: string, minute: string): string {
  return `${String(date.year).padStart(4, '0')}-${twoDigits(date.month)}-${twoDigits(date.day)}T${hour}:${minute}:00+09:00`;
}

/** A moment written as the picker writes it (the add dialog starts at now). */
export function momentText(moment: Date): string {
  return dateTimeText(calendarDateOf(moment), twoDigits(moment.getHours()), twoDigits(moment.getMinutes()));
}

/** The date field's text: 2025/03/04. */
export const displayDate = (date: CalendarDate) => `${String(date.year).padStart(4, '0')}/${twoDigits(date.month)}/${twoDigits(date.day)}`;

export const daysInMonth = (year: number, month: number) => new Date(year, month, 0).getDate();

/** A typed date (2025/3/4, 2025-03-04, 2025.3.4 or 2025年3月4日) when it names a real day. */
export function parseTypedDate(text: string): CalendarDate | null {
  const match = /^\s*(\d{4})\s*[/\-.年]\s*(\d{1,2})\s*[/\-.月]\s*(\d{1,2})\s*日?\s*$/.exec(text);
  if (!match) return null;
  const [year, month, day] = match.slice(1).map(Number);
  if (month < 1 || month > 12 || day < 1 || day > daysInMonth(year, month)) return null;
  return { year, month, day };
}

export const sameDate = (a: CalendarDate | null, b: CalendarDate | null) =>
  a !== null && b !== null && a.year === b.year && a.month === b.month && a.day === b.day;
