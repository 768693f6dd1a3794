import '../../test-support/tokyo';
import { describe, expect, it } from 'vitest';
import { historyRecord } from '../../test-support/tokyo';
import { dateTimeText, dayHeading, groupByDay, timeText, valueText } from './days';

describe('days', () => {
  it('lists the newest day first and keeps the order within a day', () => {
    const records = [
      historyRecord({ id: 1, datetime: '2025-03-09T18:00:00+09:00' }),
      historyRecord({ id: 2, datetime: '2025-03-10T09:00:00+09:00' }),
      historyRecord({ id: 3, datetime: '2025-03-01T09:00:00+09:00' }),
      historyRecord({ id: 4, datetime: '2025-03-09T08:00:00+09:00' })
    ];
    expect(groupByDay(records).map((d) => [d.date, d.records.map((r) => r.id)])).toEqual([
      ['2025-03-10', [2]],
      ['2025-03-09', [1, 4]],
      ['2025-03-01', [3]]
    ]);
  });

  it.each([
    ['2025-03-10', '3/10 (月)'],
    ['2025-03-09', '3/9 (日)'],
    ['2025-12-06', '12/6 (土)']
  ])('heads %s as %s', (date, heading) => {
    expect(dayHeading(date)).toBe(heading);
  });

  it('writes times in local time', () => {
    expect(timeText('2025-03-04T00:05:00Z')).toBe('09:05');
    expect(dateTimeText('2025-03-04T09:05:00+09:00')).toBe('2025/03/04 09:05');
    expect(dateTimeText('2025-03-03T15:00:00Z')).toBe('2025/03/04 00:00');
  });

  it.each([
    [{ value: 2.5, unit: 'km' }, '2.5 km'],
    [{ value: 3, unit: null }, '3'],
    [{ value: 0, unit: '' }, '0'],
    [{ value: null, unit: 'km' }, null],
    [{ unit: 'km' }, null]
  ])('shows the number of %j as %s', (record, text) => {
    expect(valueText(record)).toBe(text);
  });
});
