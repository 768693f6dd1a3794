import '../../test-support/tokyo';
import { describe, expect, it } from 'vitest';
import { historyRecord } from '../../test-support/tokyo';
import { buildHeatMap, computeStatistics, countByDay, currentStreak, heatLevel } from './stats';

const activityOn = (...days: string[]) => countByDay(days.map((date) => historyRecord({ date, datetime: `${date}T09:00:00+09:00` })));
const day = (text: string) => new Date(`${text}T12:00:00+09:00`);

describe('currentStreak', () => {
  it.each([
    ['yesterday and the two days before', ['2025-03-09', '2025-03-10', '2025-03-11'], 3],
    ['today as well', ['2025-03-09', '2025-03-10', '2025-03-11', '2025-03-12'], 4],
    ['neither today nor yesterday', ['2025-03-08', '2025-03-09', '2025-03-10'], 0],
    ['a gap', ['2025-03-08', '2025-03-10', '2025-03-11', '2025-03-12'], 3]
  ])('counts %s', (_case, days, streak) => {
    expect(currentStreak(activityOn(...days), day('2025-03-12'))).toBe(streak);
  });

  it('counts today at most on the 1st, since only this month is read', () => {
    expect(currentStreak(activityOn('2025-04-01'), day('2025-04-01'))).toBe(1);
  });
});

describe('weeklyRecords', () => {
  it('runs Monday to Sunday of the current week', () => {
    // Wednesday 12 March: the week is 10 to 16 March.
    const stats = computeStatistics(activityOn('2025-03-09', '2025-03-10', '2025-03-12', '2025-03-16'), day('2025-03-12'));
    expect(stats.weeklyRecords).toEqual([true, false, true, false, false, false, true]);
  });

  it('on a Sunday covers the six days before and today', () => {
    const stats = computeStatistics(activityOn('2025-03-10', '2025-03-16', '2025-03-17'), day('2025-03-16'));
    expect(stats.weeklyRecords).toEqual([true, false, false, false, false, false, true]);
  });
});

describe('heat map', () => {
  it.each([
    [2025, 6, 6, 30],
    [2025, 3, 5, 31],
    [2024, 2, 3, 29],
    [2025, 9, 0, 30]
  ])('%i-%i starts after %i empty cells with %i days', (year, month, leading, length) => {
    const map = buildHeatMap(year, month, new Map());
    expect(map.leading).toBe(leading);
    expect(map.days).toHaveLength(length);
  });

  it('steps the colour by count', () => {
    expect([0, 1, 2, 3, 5].map(heatLevel)).toEqual([0, 1, 2, 3, 3]);
    const map = buildHeatMap(
      2025,
      3,
      countByDay(Array.from({ length: 5 }, () => historyRecord({ datetime: '2025-03-07T09:00:00+09:00' })))
    );
    expect(map.days[6]).toEqual({ day: 7, key: '2025-03-07', count: 5, level: 3 });
  });
});
