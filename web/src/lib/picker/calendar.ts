import type { CalendarDate } from './datetime';
import { daysInMonth } from './datetime';

const LOCALE = 'ja-JP';

// Made on first use, not when the page starts: the first date formatter loads the locale data.
const once = <T>(make: () => T): (() => T) => {
  let made: T | undefined;
  return () => (made ??= make());
};

// 1 January 2023 was a Sunday: the week row of the calendar starts there, as ja-JP does.
export const weekdayNames = once(() =>
  Array.from({ length: 7 }, (_, i) => new Intl.DateTimeFormat(LOCALE, { weekday: 'short' }).format(new Date(2023, 0, 1 + i)))
);

export const monthNames = once(() =>
  Array.from({ length: 12 }, (_, i) => new Intl.DateTimeFormat(LOCALE, { month: 'short' }).format(new Date(2023, i, 1)))
);

export const monthHeading = (year: number, month: number) =>
  new Intl.DateTimeFormat(LOCALE, { year: 'numeric', month: 'long' }).format(new Date(year, month - 1, 1));

export const yearName = (year: number) => new Intl.DateTimeFormat(LOCALE, { year: 'numeric' }).format(new Date(year, 6, 1));

export const longDateName = (date: CalendarDate) =>
  new Intl.DateTimeFormat(LOCALE, { year: 'numeric', month: 'long', day: 'numeric', weekday: 'short' }).format(
    new Date(date.year, date.month - 1, date.day)
  );

/** The days view of a month: blank cells before the 1st (Sunday first), then the days. */
export function monthCells(year: number, month: number): (CalendarDate | null)[] {
  const leading = new Date(year, month - 1, 1).getDay();
  const days = Array.from({ length: daysInMonth(year, month) }, (_, i) => ({ year, month, day: i + 1 }));
  return [...Array<null>(leading).fill(null), ...days];
}

/** The twelve years of the years view around a year. */
export const YEARS_PER_PAGE = 12;
export function yearPage(year: number): number[] {
  const first = year - (((year % YEARS_PER_PAGE) + YEARS_PER_PAGE) % YEARS_PER_PAGE);
  return Array.from({ length: YEARS_PER_PAGE }, (_, i) => first + i);
}

/** One month forward or back. */
export function shiftMonth(year: number, month: number, by: number): { year: number; month: number } {
  const index = year * 12 + (month - 1) + by;
  return { year: Math.floor(index / 12), month: (((index % 12) + 12) % 12) + 1 };
}
