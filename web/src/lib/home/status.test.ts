import '../../test-support/tokyo';
import { describe, expect, it } from 'vitest';
import { historyRecord } from '../../test-support/tokyo';
import { buildWorkStatusMap, recordActionLabel, rowButtons, statusFromAction } from './status';

const TODAY = new Date('2025-03-12T15:00:00+09:00');
const at = (time: string, action: string, category_id: number | null = 1, date = '2025-03-12') =>
  historyRecord({ action, category_id, date, datetime: `${date}T${time}:00+09:00` });

describe('statusFromAction', () => {
  it.each([
    ['in', 'Working'],
    ['back', 'Working'],
    ['break', 'OnBreak'],
    ['out', 'Finished'],
    ['log', 'NotStarted'],
    ['IN', 'NotStarted']
  ])('%s gives %s', (action, status) => {
    expect(statusFromAction(action)).toBe(status);
  });
});

describe("today's status", () => {
  it('lets the last of the day decide, after sorting by time', () => {
    const map = buildWorkStatusMap([at('13:00', 'back'), at('09:00', 'in'), at('12:00', 'break')], TODAY);
    expect(map.get(1)).toBe('Working');
    const ended = buildWorkStatusMap([at('13:00', 'back'), at('18:00', 'out'), at('09:00', 'in'), at('12:00', 'break')], TODAY);
    expect(ended.get(1)).toBe('Finished');
  });

  it('compares instants, not texts', () => {
    // 01:00Z is 10:00 in Tokyo, after the 09:30 break.
    const map = buildWorkStatusMap(
      [historyRecord({ action: 'in', category_id: 1, date: '2025-03-12', datetime: '2025-03-12T01:00:00Z' }), at('09:30', 'break')],
      TODAY
    );
    expect(map.get(1)).toBe('Working');
  });

  it('ignores records without a category and records of other days', () => {
    const map = buildWorkStatusMap([at('09:00', 'in'), at('10:00', 'out', null), at('11:00', 'out', 1, '2025-03-11')], TODAY);
    expect([...map]).toEqual([[1, 'Working']]);
  });
});

describe('row buttons', () => {
  const duration = { name: '仕事', category_type: 'duration' };
  const brief = (buttons: ReturnType<typeof rowButtons>) => buttons.map((b) => [b.text, b.action, b.ariaLabel, b.variant, b.animation]);

  it.each([
    ['NotStarted', [['開始', 'in', '仕事を開始する', 'primary', 'pulse-right']]],
    ['Finished', [['開始', 'in', '仕事を開始する', 'primary', 'pulse-right']]],
    [
      'Working',
      [
        ['休憩', 'break', '仕事の休憩を開始する', 'success', 'wobble'],
        ['終了', 'out', '仕事を終了する', 'secondary', 'scale-pulse']
      ]
    ],
    ['OnBreak', [['休憩終了', 'back', '仕事の休憩を終了する', 'secondary', 'shake']]]
  ] as const)('a duration category that is %s', (status, expected) => {
    expect(brief(rowButtons(duration, status))).toEqual(expected);
  });

  it('offers one log button for a one-shot category and none for another type', () => {
    expect(brief(rowButtons({ name: '読書', category_type: 'one_shot' }, 'Working'))).toEqual([
      ['記録', 'log', '読書を記録する', 'success', 'bounce']
    ]);
    expect(rowButtons({ name: 'x', category_type: 'other' }, 'NotStarted')).toEqual([]);
  });

  it('labels the actions for the dialog', () => {
    expect(['in', 'break', 'back', 'out', 'log', 'dance'].map(recordActionLabel)).toEqual([
      '開始',
      '休憩開始',
      '休憩終了',
      '終了',
      '記録',
      'dance'
    ]);
  });
});
