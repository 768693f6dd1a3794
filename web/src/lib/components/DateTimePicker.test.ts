import '../../test-support/tokyo';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { flushSync, mount, unmount } from 'svelte';
import PickerHarness from '../../test-support/PickerHarness.svelte';

let component: ReturnType<typeof mount> | undefined;
afterEach(() => {
  if (component) unmount(component);
  component = undefined;
  document.body.innerHTML = '';
});

function show(initial = '2025-03-04T09:05:00+09:00') {
  const onReport = vi.fn();
  component = mount(PickerHarness, { target: document.body, props: { initial, onReport } });
  flushSync();
  return onReport;
}

const dateField = () => document.querySelector<HTMLInputElement>('.date-input')!;
const hourField = () => document.querySelector<HTMLInputElement>('input[aria-label="時"]')!;
const minuteField = () => document.querySelector<HTMLInputElement>('input[aria-label="分"]')!;
const popup = () => document.querySelector<HTMLElement>('.calendar-popup');

function edit(field: HTMLInputElement, text: string, commit = true) {
  field.value = text;
  field.dispatchEvent(new Event('input', { bubbles: true }));
  if (commit) field.dispatchEvent(new Event('change', { bubbles: true }));
  flushSync();
}

function openCalendar() {
  document.querySelector<HTMLButtonElement>('.calendar-button')!.click();
  flushSync();
}

function pickDay(day: number) {
  openCalendar();
  const button = [...popup()!.querySelectorAll<HTMLButtonElement>('.day')].find((b) => b.textContent?.trim() === String(day))!;
  button.click();
  flushSync();
}

describe('date-time picker', () => {
  it('shows the value in local time and reports nothing by itself', () => {
    const onReport = show();
    expect(document.querySelector('label')?.textContent).toBe('記録日時');
    expect(dateField().placeholder).toBe('日付を選択');
    expect([dateField().value, hourField().value, minuteField().value]).toEqual(['2025/03/04', '09', '05']);
    edit(hourField(), '1', false);
    expect(onReport).not.toHaveBeenCalled();
  });

  it('reports a picked day with the two fields', () => {
    const onReport = show();
    pickDay(6);
    expect(onReport.mock.calls).toEqual([['2025-03-06T09:05:00+09:00']]);
    expect(popup()).toBeNull();
    expect(dateField().value).toBe('2025/03/06');
  });

  it('reports each committed change of the hour, padded to two digits', () => {
    const onReport = show();
    edit(hourField(), '7');
    expect(hourField().value).toBe('07');
    edit(hourField(), '0');
    expect(onReport.mock.calls).toEqual([['2025-03-04T07:05:00+09:00'], ['2025-03-04T00:05:00+09:00']]);
  });

  it("keeps the value's minute when the minute field is emptied", () => {
    const onReport = show();
    edit(minuteField(), '');
    pickDay(20);
    expect(onReport.mock.calls).toEqual([['2025-03-04T09:05:00+09:00'], ['2025-03-20T09:05:00+09:00']]);
  });

  it('refuses an hour above 23 and returns the field to the value', () => {
    const onReport = show();
    edit(hourField(), '24');
    edit(minuteField(), '7.5');
    expect(onReport).not.toHaveBeenCalled();
    expect([hourField().value, minuteField().value]).toEqual(['09', '05']);
  });

  it('reports a typed date, and nothing while the date is cleared', () => {
    const onReport = show();
    edit(dateField(), '2025/3/10');
    expect(onReport.mock.calls).toEqual([['2025-03-10T09:05:00+09:00']]);
    edit(dateField(), '');
    edit(hourField(), '11');
    expect(onReport.mock.calls).toHaveLength(1);
    edit(dateField(), 'not a date');
    expect(dateField().value).toBe('');
  });

  it('switches between the days, months and years views in Japanese', () => {
    show();
    openCalendar();
    const heading = () => popup()!.querySelector<HTMLButtonElement>('.heading')!;
    expect(popup()!.parentElement).toBe(document.body);
    expect(heading().textContent).toBe('2025年3月');
    expect([...popup()!.querySelectorAll('.weekday')].map((w) => w.textContent)).toEqual(['日', '月', '火', '水', '木', '金', '土']);
    expect(popup()!.querySelector('.day.selected')?.textContent?.trim()).toBe('4');
    heading().click();
    flushSync();
    expect(heading().textContent).toBe('2025年');
    expect(popup()!.querySelectorAll('.cell')).toHaveLength(12);
    heading().click();
    flushSync();
    expect(heading().textContent).toBe('2016年 - 2027年');
    [...popup()!.querySelectorAll<HTMLButtonElement>('.cell')].find((c) => c.textContent?.trim() === '2024年')!.click();
    flushSync();
    [...popup()!.querySelectorAll<HTMLButtonElement>('.cell')].find((c) => c.textContent?.trim() === '5月')!.click();
    flushSync();
    expect(heading().textContent).toBe('2024年5月');
    popup()!.querySelector<HTMLButtonElement>('[aria-label="次へ"]')!.click();
    flushSync();
    expect(heading().textContent).toBe('2024年6月');
  });

  it('closes the calendar on Escape without the key reaching the window', () => {
    show();
    openCalendar();
    const onWindowKey = vi.fn();
    window.addEventListener('keydown', onWindowKey);
    popup()!
      .querySelector<HTMLButtonElement>('.day')!
      .dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape', bubbles: true }));
    flushSync();
    window.removeEventListener('keydown', onWindowKey);
    expect(popup()).toBeNull();
    expect(onWindowKey).not.toHaveBeenCalled();
    expect(document.body.querySelector('.picker')).not.toBeNull();
  });
});
