import '../../test-support/tokyo';
import { afterEach, describe, expect, it } from 'vitest';
import { dateTimeText, localDateOf, localTimeOf, momentText, parseTypedDate, timeField } from './datetime';
import { monthCells, monthHeading, monthNames, shiftMonth, weekdayNames, yearPage } from './calendar';

afterEach(() => {
  process.env.TZ = 'Asia/Tokyo';
});

describe('the picker text', () => {
  it.each([
    [{ year: 2025, month: 3, day: 4 }, '09', '05', '2025-03-04T09:05:00+09:00'],
    [{ year: 2025, month: 12, day: 31 }, '23', '59', '2025-12-31T23:59:00+09:00'],
    [{ year: 987, month: 1, day: 2 }, '00', '00', '0987-01-02T00:00:00+09:00']
  ])('writes %j %s:%s as %s', (date, hour, minute, text) => {
    expect(dateTimeText(date, hour, minute)).toBe(text);
  });

  it.each([
    ['7', '09', 23, '07'],
    ['0', '09', 23, '00'],
    [' 12 ', '09', 23, '12'],
    ['', '09', 23, '09'],
    ['', '', 59, '00'],
    ['23', '', 23, '23'],
    ['24', '09', 23, null],
    ['60', '05', 59, null],
    ['7.5', '09', 23, null],
    ['-1', '09', 23, null]
  ])('reads the field %j (value gives %j, at most %i) as %j', (text, fallback, max, result) => {
    expect(timeField(text, fallback, max)).toBe(result);
  });

  it('starts from now with seconds 00', () => {
    expect(momentText(new Date('2025-03-04T09:05:42+09:00'))).toBe('2025-03-04T09:05:00+09:00');
  });

  it('reads a value in local time and writes +09:00 in any time zone', () => {
    process.env.TZ = 'America/New_York';
    const value = '2025-03-04T09:05:00+09:00';
    // 00:05 UTC on the 4th is 19:05 on the 3rd in New York.
    expect(localDateOf(value)).toEqual({ year: 2025, month: 3, day: 3 });
    expect(localTimeOf(value)).toEqual({ hour: '19', minute: '05' });
    expect(dateTimeText(localDateOf(value)!, '19', '05')).toBe('2025-03-03T19:05:00+09:00');
  });

  it('has no date or time for a text that is no date', () => {
    expect(localDateOf('')).toBeNull();
    expect(localDateOf('someday')).toBeNull();
    expect(localTimeOf(undefined)).toEqual({ hour: '', minute: '' });
  });

  it.each([
    ['2025/3/6', { year: 2025, month: 3, day: 6 }],
    ['2025-03-06', { year: 2025, month: 3, day: 6 }],
    ['2025年3月6日', { year: 2025, month: 3, day: 6 }],
    ['2024/2/29', { year: 2024, month: 2, day: 29 }],
    ['2025/2/29', null],
    ['2025/13/1', null],
    ['3/6', null]
  ])('reads a typed date %s', (text, date) => {
    expect(parseTypedDate(text)).toEqual(date);
  });
});

describe('the calendar', () => {
  it('names weekdays, months and the month in Japanese', () => {
    expect(weekdayNames()).toEqual(['日', '月', '火', '水', '木', '金', '土']);
    expect(monthNames()[0]).toBe('1月');
    expect(monthNames()[11]).toBe('12月');
    expect(monthHeading(2025, 3)).toBe('2025年3月');
  });

  it('starts a month on its weekday, Sunday first', () => {
    const cells = monthCells(2025, 3);
    expect(cells.slice(0, 6)).toEqual([null, null, null, null, null, null]);
    expect(cells[6]).toEqual({ year: 2025, month: 3, day: 1 });
    expect(cells).toHaveLength(6 + 31);
  });

  it('steps months across years and pages years by twelve', () => {
    expect(shiftMonth(2025, 1, -1)).toEqual({ year: 2024, month: 12 });
    expect(shiftMonth(2025, 12, 1)).toEqual({ year: 2026, month: 1 });
    expect(yearPage(2025)).toEqual(Array.from({ length: 12 }, (_, i) => 2016 + i));
  });
});
