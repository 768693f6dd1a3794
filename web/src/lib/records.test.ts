import '../test-support/tokyo';
import { describe, expect, it } from 'vitest';
import { dayKey, formatAmount, groupBy, sortByDatetime } from './records';

describe('formatAmount', () => {
  it.each([
    [0.1 + 0.2, '0.3'],
    [3.5, '3.5'],
    [2, '2'],
    [0, '0'],
    [1.23456789, '1.234568'],
    [-0.0000001, '0'],
    [1234567.5, '1234567.5']
  ])('shows %s as %s', (value, text) => {
    expect(formatAmount(value)).toBe(text);
  });
});

describe('record helpers', () => {
  it('writes local day keys with two-digit month and day', () => {
    expect(dayKey(new Date(2025, 2, 4, 23, 59))).toBe('2025-03-04');
    expect(dayKey(new Date('2025-03-04T15:30:00Z'))).toBe('2025-03-05');
  });

  it('sorts by instant, whatever the offset, keeping equal instants in order', () => {
    const records = [
      { id: 1, datetime: '2025-03-04T10:00:00+09:00' },
      { id: 2, datetime: '2025-03-04T00:30:00Z' },
      { id: 3, datetime: '2025-03-04T09:30:00+09:00' }
    ];
    expect(sortByDatetime(records).map((r) => r.id)).toEqual([2, 3, 1]);
  });

  it('groups in the order of first appearance', () => {
    expect(groupBy(['b1', 'a1', 'b2'], (s) => s[0])).toEqual([['b1', 'b2'], ['a1']]);
  });
});
