import { describe, expect, it } from 'vitest';
import { CATEGORIES, NOT_RESTORED, CONFIG_OK, signedIn } from './fixtures';
import { useBrowser, type Call, type FakePage, type Replies } from './harness';
import { NOW, history, rec } from './month-fixtures';
import { ACCESS_TOKEN, API_BASE_URL, BREAK_RECORD_ARGS } from '../../src/test-support/record-fixtures';

const browser = useBrowser();

const HOSTILE = '<img src=x onerror="window.__pwned=1">';
const HOME_CATEGORIES = [
  ...CATEGORIES,
  { id: 4, name: HOSTILE, category_type: 'duration', color: 'red;background-image:url(x)', unit: null, sort_order: 4 }
];

// Today (the 12th) 仕事 started, took a break and came back; the list arrives out of order.
const MONTH = [
  rec(12, '13:00', 'back', 1),
  rec(12, '09:00', 'in', 1),
  rec(12, '12:00', 'break', 1),
  rec(12, '14:00', 'out', null),
  rec(11, '09:00', 'in', 1),
  rec(11, '18:00', 'out', 1),
  rec(10, '20:00', 'log', 2, { value: 12 }),
  rec(5, '08:00', 'log', 2, { value: 1 }),
  rec(5, '09:00', 'log', 2, { value: 1 }),
  rec(5, '10:00', 'log', 2, { value: 1 }),
  rec(5, '11:00', 'log', 3)
];

function homeReplies(more: Replies = {}): Replies {
  return {
    ...signedIn(HOME_CATEGORIES),
    get_access_token: { ok: ACCESS_TOKEN },
    get_record_history: history(MONTH),
    get_config_details: { ok: { api_base_url: API_BASE_URL, config_source: 'environment' } },
    record: { ok: { success: true, message: '記録しました' } },
    ...more
  };
}

async function openHome(more: Replies = {}): Promise<FakePage> {
  const p = await browser.current.open('/', homeReplies(more), { now: NOW });
  await p.page.locator('.stats-row').waitFor();
  return p;
}

const row = (p: FakePage, name: string) => p.page.locator('li.category-row', { hasText: name });
const dialog = (p: FakePage) => p.page.getByRole('dialog');
const argsJson = (call: Call | undefined) => JSON.stringify(call?.args);
const callsAfter = async (p: FakePage, count: number) => (await p.calls()).slice(count);

describe('home page', () => {
  it("opens in order with one shared history call and shows today's state and the month", async () => {
    const p = await openHome();
    expect(await p.commands()).toEqual([
      'check_api_config_availability',
      'restore_session',
      'get_access_token',
      'get_categories',
      'get_record_history'
    ]);
    expect(argsJson((await p.calls())[4])).toBe(JSON.stringify({ year: 2025, month: 3 }));

    const work = row(p, '仕事');
    await work.getByText('計測中').waitFor();
    expect((await work.getByRole('button').allTextContents()).map((t) => t.trim())).toEqual(['休憩', '終了']);
    expect(await work.getByRole('button', { name: '仕事の休憩を開始する' }).getAttribute('data-hover-animation')).toBe('wobble');
    expect(await row(p, '読書').getByRole('button', { name: '読書を記録する' }).textContent()).toContain('記録');
    expect(await row(p, 'ページ').count()).toBe(1);

    expect(await p.page.locator('.streak-number').textContent()).toBe('3');
    expect(await p.page.locator('.week-circle.done').count()).toBe(3);
    expect(await p.page.locator('.week-circle').nth(2).getAttribute('class')).toContain('today');
    expect(await p.page.locator('.heat-title').textContent()).toBe('2025年3月');
    expect(await p.page.locator('.heat-empty').count()).toBe(5);
    expect(await p.page.locator('[title="3/5: 4件"]').getAttribute('class')).toContain('level-3');
    expect(await p.page.locator('[title="3/12: 4件"]').getAttribute('class')).toContain('today');
    expect(await p.page.locator('[title="3/10: 1件"]').getAttribute('class')).toContain('level-1');

    // A category's name and colour are shown as text and used only as a #hex colour.
    const hostile = row(p, 'img');
    expect(await hostile.locator('.category-name').textContent()).toBe(HOSTILE);
    expect(await hostile.locator('.dot').evaluate((el) => getComputedStyle(el).backgroundColor)).toBe('rgb(136, 136, 136)');
    expect(await p.page.evaluate(() => (window as any).__pwned)).toBeUndefined();
    await p.page.screenshot({ path: 'test-results/home.png', fullPage: true });
    await p.page.close();
  });

  it('records a break with the argument object, shows the banner and reloads the month', async () => {
    const p = await openHome();
    const opened = (await p.calls()).length;
    await row(p, '仕事').getByRole('button', { name: '仕事の休憩を開始する' }).click();
    const d = dialog(p);
    await d.getByRole('heading', { name: '仕事 - 休憩開始' }).waitFor();
    expect(await d.getByPlaceholder('数値を入力').count()).toBe(0);
    await d.getByLabel('メモ（任意）').fill('昼休み');
    await d.getByText('3/255文字').waitFor();
    await p.page.screenshot({ path: 'test-results/home-record.png' });
    await d.getByRole('button', { name: '記録する' }).click();
    await d.waitFor({ state: 'detached' });

    await p.page.locator('[role="alert"]', { hasText: '仕事: 休憩開始を記録しました' }).waitFor();
    await p.page.waitForFunction((n) => (window as any).__fake.state.calls.length >= n + 4, opened);
    const after = await callsAfter(p, opened);
    expect(after.map((c) => c.cmd)).toEqual(['get_access_token', 'get_config_details', 'record', 'get_record_history']);
    expect(argsJson(after[2])).toBe(JSON.stringify(BREAK_RECORD_ARGS));
    const work = row(p, '仕事');
    await work.getByText('休憩中').waitFor();
    expect((await work.getByRole('button').allTextContents()).map((t) => t.trim())).toEqual(['休憩終了']);
    await p.page.close();
  });

  it('checks a one-shot value before anything is sent and sends 0 as 0', async () => {
    const p = await openHome();
    await row(p, '読書').getByRole('button', { name: '読書を記録する' }).click();
    const d = dialog(p);
    await d.getByRole('heading', { name: '読書 - 記録' }).waitFor();
    expect(await d.getByText('ページ').count()).toBe(1);
    await d.getByPlaceholder('数値を入力').fill('-1');
    await d.getByRole('button', { name: '記録する' }).click();
    await d.getByText('値は0以上で入力してください。').waitFor();
    expect(await p.commands()).not.toContain('record');
    await d.getByPlaceholder('数値を入力').fill('0');
    await d.getByRole('button', { name: '記録する' }).click();
    await d.waitFor({ state: 'detached' });
    const record = (await p.calls()).find((c) => c.cmd === 'record');
    expect(record?.args).toMatchObject({ action: 'log', memo: null, categoryId: 2, value: 0 });

    // Escape closes the dialog without recording.
    await row(p, '散歩').getByRole('button', { name: '散歩を記録する' }).click();
    await dialog(p).getByRole('heading', { name: '散歩 - 記録' }).waitFor();
    await p.page.keyboard.press('Escape');
    await dialog(p).waitFor({ state: 'detached' });
    expect((await p.commands()).filter((c) => c === 'record')).toHaveLength(1);
    await p.page.close();
  });

  it('keeps the buttons disabled without a token until a sign-in event brings one', async () => {
    const p = await openHome({
      get_access_token: [{ ok: null }, { ok: 'a.b.c' }],
      record: { reject: 'error sending request for url (https://127.0.0.1:9/desktop/record)' }
    });
    const start = row(p, '読書').getByRole('button', { name: '読書を記録する' });
    await p.page.waitForFunction(() => (window as any).__fake.state.calls.some((c: any) => c.cmd === 'get_record_history'));
    expect(await start.isDisabled()).toBe(true);
    await p.emit('auth-success', { user: null, message: 'ok' });
    await p.page.waitForFunction(() => !document.querySelector('li.category-row button')?.hasAttribute('disabled'));
    await start.click();
    await dialog(p).getByRole('button', { name: '記録する' }).click();
    const network = 'ネットワークエラーが発生しました。接続を確認してください。';
    await dialog(p).locator('.dialog-error', { hasText: network }).waitFor();
    await p.page.locator('.toast', { hasText: network }).waitFor();
    await p.page.close();
  });

  it('leaves for the sign-in with the history entry replaced', async () => {
    const p = await openHome();
    // Without a session to restore the sign-in page stays.
    await p.setReplies({ restore_session: NOT_RESTORED });
    await p.emit('auth-error', { error: 'サインインに失敗しました', details: null });
    await p.page.waitForURL((url) => url.pathname === '/login');
    expect(await p.historyGrowth()).toBe(0);
    await p.page.close();

    const out = await browser.current.open('/', { check_api_config_availability: CONFIG_OK, restore_session: NOT_RESTORED });
    await out.page.waitForURL((url) => url.pathname === '/login');
    expect(await out.historyGrowth()).toBe(0);
    expect(await out.commands()).not.toContain('get_access_token');
    await out.page.close();
  });
});
