import '../../test-support/tokyo';
import { describe, expect, it } from 'vitest';
import { historyRecord } from '../../test-support/tokyo';
import { buildMonthlyReport, formatMinutes, summarizeDaySessions } from './report';

let nextId = 1;
const rec = (date: string, time: string, action: string, fields: Record<string, unknown> = {}) =>
  historyRecord({
    id: nextId++,
    action,
    date,
    datetime: `${date}T${time}:00+09:00`,
    category_id: 1,
    category_name: '仕事',
    category_type: 'duration',
    category_color: '#34c759',
    unit: '時間',
    ...fields
  });
const day = (...steps: [string, string][]) => steps.map(([time, action]) => rec('2025-03-04', time, action));

describe('summarizeDaySessions', () => {
  it.each([
    ['a day with a break', day(['09:00', 'in'], ['12:00', 'break'], ['13:00', 'back'], ['18:00', 'out']), 480, 1, false],
    ['a break that runs until the end', day(['09:00', 'in'], ['12:00', 'break'], ['12:30', 'out']), 180, 1, false],
    ['a second start', day(['09:00', 'in'], ['10:00', 'in'], ['11:00', 'out']), 60, 1, true],
    ['a start only', day(['09:00', 'in']), 0, 0, true],
    ['two sessions', day(['09:00', 'in'], ['10:00', 'out'], ['13:00', 'in'], ['13:30', 'out']), 90, 2, false],
    [
      'stray records',
      day(['08:00', 'out'], ['08:30', 'back'], ['09:00', 'in'], ['09:10', 'back'], ['09:20', 'log'], ['09:40', 'out']),
      40,
      1,
      false
    ],
    ['a break left open', day(['09:00', 'in'], ['12:00', 'break']), 0, 0, true],
    [
      'fractions of a minute',
      [rec('2025-03-04', '09:00', 'in'), historyRecord({ ...rec('2025-03-04', '09:00', 'out'), datetime: '2025-03-04T09:01:31+09:00' })],
      2,
      1,
      false
    ]
  ])('%s', (_case, records, totalMinutes, sessionCount, hasIncomplete) => {
    expect(summarizeDaySessions(records)).toEqual({ date: '2025-03-04', totalMinutes, sessionCount, hasIncomplete });
  });
});

describe('formatMinutes', () => {
  it.each([
    [0, '0分'],
    [45, '45分'],
    [90, '1時間30分'],
    [120, '2時間'],
    [480, '8時間']
  ])('%i minutes read %s', (minutes, text) => {
    expect(formatMinutes(minutes)).toBe(text);
  });
});

describe('buildMonthlyReport', () => {
  const one = (date: string, action: string, value: number | null, fields: Record<string, unknown> = {}) =>
    rec(date, '20:00', action, {
      category_id: 2,
      category_name: 'ランニング',
      category_type: 'one_shot',
      category_color: null,
      unit: 'km',
      value,
      ...fields
    });

  it('totals each category in the order of its first record', () => {
    const records = [
      one('2025-03-05', 'log', 2.5),
      rec('2025-03-05', '18:00', 'out'),
      rec('2025-03-05', '09:00', 'in'),
      one('2025-03-04', 'log', 1),
      one('2025-03-04', 'log', null),
      one('2025-03-03', 'in', 7),
      rec('2025-03-04', '09:00', 'in'),
      rec('2025-03-04', '10:00', 'in'),
      rec('2025-03-04', '11:00', 'out'),
      rec('2025-03-06', '09:00', 'in'),
      rec('2025-03-06', '09:00', 'log', { category_id: null, category_type: 'one_shot', value: 100 }),
      rec('2025-03-06', '09:00', 'log', { category_id: 5, category_type: null, value: 100 }),
      rec('2025-03-06', '09:00', 'in', { category_id: 6, category_type: 'other' })
    ];
    const report = buildMonthlyReport(records);
    expect(report.map((s) => [s.categoryName, s.categoryType, s.categoryColor, s.unit, s.totalValue, s.activeDays])).toEqual([
      ['ランニング', 'one_shot', '#888888', 'km', 3.5, undefined],
      ['仕事', 'duration', '#34c759', '時間', 540 + 60, 2]
    ]);
    expect(report[1].dailySessions).toEqual([
      { date: '2025-03-05', totalMinutes: 540, sessionCount: 1, hasIncomplete: false },
      { date: '2025-03-04', totalMinutes: 60, sessionCount: 1, hasIncomplete: true },
      { date: '2025-03-06', totalMinutes: 0, sessionCount: 0, hasIncomplete: true }
    ]);
  });

  it('names a category without name or colour from its defaults', () => {
    const [summary] = buildMonthlyReport([one('2025-03-04', 'log', 0.1, { category_name: null }), one('2025-03-04', 'log', 0.2)]);
    expect(summary).toMatchObject({ categoryId: 2, categoryName: 'Unknown', categoryColor: '#888888' });
    expect(summary.totalValue).toBeCloseTo(0.3);
    const [styled] = buildMonthlyReport([one('2025-03-04', 'log', 1, { category_color: 'red;background:url(x)' })]);
    expect(styled.categoryColor).toBe('#888888');
  });
});
