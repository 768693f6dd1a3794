import { describe, expect, it } from 'vitest';
import { signedIn } from './fixtures';
import { useBrowser, type Call, type FakePage, type Replies } from './harness';
import { NOW, history, rec } from './month-fixtures';

const browser = useBrowser();

const HOSTILE_MEMO = '<b onmouseover="window.__pwned=1">太字</b>';
const MONTH = [
  rec(1, '20:00', 'log', 2, { id: 22, value: 1, memo: HOSTILE_MEMO }),
  rec(10, '09:00', 'in', 1, { id: 11 }),
  rec(10, '12:00', 'break', 1, { id: 12 }),
  rec(10, '13:00', 'back', 1, { id: 13 }),
  rec(10, '18:00', 'out', 1, { id: 14 }),
  rec(9, '21:00', 'log', 2, { id: 21, value: 2.5 }),
  rec(9, '07:15', 'log', null, { id: 31, memo: 'メモだけ' })
];
const OK = { ok: { success: true, message: 'ok' } };

function historyReplies(more: Replies = {}): Replies {
  return {
    ...signedIn(),
    get_record_history: history(MONTH),
    record: OK,
    update_record: OK,
    delete_record: OK,
    ...more
  };
}

async function openHistory(more: Replies = {}): Promise<FakePage> {
  const p = await browser.current.open('/history', historyReplies(more), { now: NOW });
  await p.page.locator('.day-heading').first().waitFor();
  return p;
}

const dialog = (p: FakePage) => p.page.getByRole('dialog', { name: /記録を/ });
const rowOf = (p: FakePage, time: string) => p.page.locator('li.record-row', { hasText: time });
const callsOf = async (p: FakePage, cmd: string): Promise<Call[]> => (await p.calls()).filter((c) => c.cmd === cmd);
const argsJson = (call: Call | undefined) => JSON.stringify(call?.args);
const toast = (p: FakePage, text: string) => p.page.locator('.toast', { hasText: text }).waitFor();

describe('history page', () => {
  it('lists the month by day, newest first, under the monthly report', async () => {
    const p = await openHistory({ get_record_history: [history(MONTH), history([])] });
    expect(argsJson((await callsOf(p, 'get_record_history'))[0])).toBe(JSON.stringify({ year: 2025, month: 3 }));
    expect(await p.page.locator('.day-heading').allTextContents()).toEqual(['3/10 (月)', '3/9 (日)', '3/1 (土)']);

    const cards = p.page.locator('.report-card');
    expect(await cards.count()).toBe(2);
    expect(await cards.nth(0).textContent()).toContain('読書');
    expect(await cards.nth(0).locator('.amount').textContent()).toBe('3.5 ページ');
    expect(await cards.nth(1).locator('.amount').textContent()).toBe('8時間');
    expect((await cards.nth(1).locator('.activity').textContent())?.trim()).toBe('1日間活動');

    const breakRow = rowOf(p, '12:00');
    expect(await breakRow.locator('.badge').allTextContents()).toEqual(['仕事', '休憩開始']);
    expect(await rowOf(p, '07:15').textContent()).toContain('カテゴリーなし');
    expect(await rowOf(p, '21:00').locator('.value-badge').textContent()).toBe('2.5 ページ');
    expect(await rowOf(p, '20:00').locator('.memo').textContent()).toBe(HOSTILE_MEMO);
    expect(await p.page.locator('b[onmouseover]').count()).toBe(0);
    await p.page.screenshot({ path: 'test-results/history.png', fullPage: true });

    await p.page.getByLabel('月', { exact: true }).selectOption('2');
    await p.page.getByText('2025年2月の記録はありません').waitFor();
    expect(argsJson((await callsOf(p, 'get_record_history'))[1])).toBe(JSON.stringify({ year: 2025, month: 2 }));
    expect(await p.page.getByLabel('年').locator('option').allTextContents()).toEqual(['2025年', '2024年', '2023年']);
    await p.page.close();
  });

  it('adds a one-shot record as "log" at the picked time, after the category check', async () => {
    const p = await openHistory();
    await p.page.getByRole('button', { name: '記録を追加' }).click();
    const d = dialog(p);
    await d.getByRole('heading', { name: '記録を追加' }).waitFor();
    await d.getByRole('button', { name: '追加', exact: true }).click();
    await d.getByText('カテゴリーを選択してください').waitFor();
    expect(await callsOf(p, 'record')).toEqual([]);

    expect(await d.getByLabel('アクション').locator('option').count()).toBe(5);
    await d.getByLabel('アクション').selectOption('break');
    await d.getByLabel('カテゴリー').selectOption({ label: '読書' });
    expect(await d.getByLabel('アクション').count()).toBe(0);
    expect(await d.getByLabel('記録日時').inputValue()).toBe('2025/03/12');
    const hour = d.getByLabel('時', { exact: true });
    expect(await hour.inputValue()).toBe('14');
    await hour.fill('7');
    await hour.press('Tab');
    expect(await hour.inputValue()).toBe('07');
    await d.getByPlaceholder('数値を入力').fill('2.5');
    await d.getByRole('button', { name: '追加', exact: true }).click();
    await d.waitFor({ state: 'detached' });
    await toast(p, '記録を追加しました');

    expect(argsJson((await callsOf(p, 'record'))[0])).toBe(
      JSON.stringify({ action: 'log', categoryId: 2, memo: null, slackUserId: null, value: 2.5, datetime: '2025-03-12T07:30:00+09:00' })
    );
    expect(await callsOf(p, 'get_categories')).toHaveLength(1);
    await p.page.waitForFunction(() => (window as any).__fake.state.calls.filter((c: any) => c.cmd === 'get_record_history').length === 2);
    await p.page.close();
  });

  it('edits a record with a day picked in the calendar drawn above the dialog', async () => {
    const p = await openHistory();
    await rowOf(p, '12:00').getByRole('button', { name: '編集' }).click();
    const d = dialog(p);
    await d.getByRole('heading', { name: '記録を編集' }).waitFor();
    expect(await d.getByLabel('カテゴリー').inputValue()).toBe('1');
    expect(await d.getByLabel('アクション').inputValue()).toBe('break');
    expect(await d.getByLabel('アクション').locator('option').allTextContents()).toEqual(['開始', '休憩開始', '休憩終了', '終了']);
    await d.getByRole('button', { name: 'カレンダーを開く' }).click();

    const calendar = p.page.getByRole('dialog', { name: 'カレンダー' });
    expect(await calendar.locator('.heading').textContent()).toBe('2025年3月');
    const eleventh = calendar.getByRole('button', { name: /3月11日/ });
    const box = (await eleventh.boundingBox())!;
    const onTop = await p.page.evaluate(
      ([x, y]) => document.elementFromPoint(x, y)?.closest('.calendar-popup') !== null,
      [box.x + box.width / 2, box.y + box.height / 2]
    );
    expect(onTop).toBe(true);
    await p.page.screenshot({ path: 'test-results/history-picker.png' });
    await eleventh.click();
    await calendar.waitFor({ state: 'detached' });
    expect(await d.getByLabel('記録日時').inputValue()).toBe('2025/03/11');

    await d.getByRole('button', { name: '保存', exact: true }).click();
    await d.waitFor({ state: 'detached' });
    expect(argsJson((await callsOf(p, 'update_record'))[0])).toBe(
      JSON.stringify({ id: 12, action: 'break', datetime: '2025-03-11T12:00:00+09:00', memo: '', categoryId: 1, value: null })
    );
    expect(await p.page.locator('.toast').count()).toBe(0);
    await p.page.close();
  });

  it('sends null for a number whose field the new category hides, after a refused save', async () => {
    const p = await openHistory({ update_record: [{ ok: { success: false, message: '' } }, OK] });
    await rowOf(p, '21:00').getByRole('button', { name: '編集' }).click();
    const d = dialog(p);
    expect(await d.getByPlaceholder('数値を入力').inputValue()).toBe('2.5');
    await d.getByPlaceholder('メモを入力（任意）').fill('夜');
    await d.getByRole('button', { name: '保存', exact: true }).click();
    await d.locator('.dialog-error', { hasText: '更新に失敗しました' }).waitFor();
    await toast(p, '更新に失敗しました');
    expect((await callsOf(p, 'update_record'))[0].args).toMatchObject({ id: 21, action: 'log', categoryId: 2, value: 2.5, memo: '夜' });

    await d.getByLabel('カテゴリー').selectOption({ label: '仕事' });
    expect(await d.getByPlaceholder('数値を入力').count()).toBe(0);
    expect(await d.getByLabel('アクション').inputValue()).toBe('in');
    await d.getByRole('button', { name: '保存', exact: true }).click();
    await d.waitFor({ state: 'detached' });
    expect(argsJson((await callsOf(p, 'update_record'))[1])).toBe(
      JSON.stringify({ id: 21, action: 'in', datetime: '2025-03-09T21:00:00+09:00', memo: '夜', categoryId: 1, value: null })
    );
    await p.page.close();
  });

  it('deletes a record after showing what it is', async () => {
    const p = await openHistory();
    await rowOf(p, '20:00').getByRole('button', { name: '削除' }).click();
    const d = p.page.getByRole('dialog', { name: '記録を削除' });
    await d.getByText('以下の記録を削除しますか？この操作は取り消せません。').waitFor();
    expect(await d.locator('.when').textContent()).toBe('2025/03/01 20:00');
    expect(await d.locator('.value').textContent()).toBe('1 ページ');
    expect(await d.locator('.memo').textContent()).toBe(HOSTILE_MEMO);
    await d.getByRole('button', { name: '削除', exact: true }).click();
    await d.waitFor({ state: 'detached' });
    await toast(p, '記録を削除しました');
    expect(await callsOf(p, 'delete_record')).toEqual([{ cmd: 'delete_record', args: { id: 22 } }]);
    await p.page.waitForFunction(() => (window as any).__fake.state.calls.filter((c: any) => c.cmd === 'get_record_history').length === 2);
    await p.page.close();
  });
});
