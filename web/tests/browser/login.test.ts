import { describe, expect, it } from 'vitest';
import { CONFIG_OK, NOT_RESTORED, PROFILE, RESTORED, signedIn } from './fixtures';
import { useBrowser, type FakePage, type Replies } from './harness';

const browser = useBrowser();

const signedOut: Replies = {
  check_api_config_availability: CONFIG_OK,
  restore_session: NOT_RESTORED,
  start_google_login_via_api: {
    ok: { success: true, message: 'APIサーバー経由で認証URLが開かれました。ブラウザで認証を完了してください。', auth_url: null }
  },
  get_login_status: { ok: 'NotLoggedIn' }
};

const signInButton = 'button:has-text("Googleでログイン"), button:has-text("ログイン中...")';

const restoreCalls = async (p: FakePage) => (await p.commands()).filter((c) => c === 'restore_session').length;

// Lets a bounce between the routes show itself before the test looks at where the page is.
async function settledOnSignIn(p: FakePage, restores: number) {
  await p.page.waitForFunction(
    (n) => (window as any).__fake.state.calls.filter((c: { cmd: string }) => c.cmd === 'restore_session').length >= n,
    restores
  );
  await p.page.locator(signInButton).waitFor();
  await p.page.waitForTimeout(1500);
  expect(p.path()).toBe('/login');
  expect(await restoreCalls(p)).toBe(restores);
}

describe('login page', () => {
  it('goes home with the history entry replaced when the session restores', async () => {
    const { page, commands, path, historyGrowth } = await browser.current.open('/login', {
      check_api_config_availability: CONFIG_OK,
      restore_session: RESTORED
    });
    await page.waitForURL((url) => url.pathname === '/');
    expect(path()).toBe('/');
    expect(await historyGrowth()).toBe(0);
    // The sign-in page's own calls; the home page makes its own once it opens.
    expect((await commands()).slice(0, 2)).toEqual(['check_api_config_availability', 'restore_session']);
    expect(await commands()).not.toContain('start_google_login_via_api');
    await page.close();
  });

  it('shows the sign-in card without the header', async () => {
    const { page } = await browser.current.open('/login', signedOut);
    await page.getByRole('heading', { name: 'クオヴェルログ' }).waitFor();
    expect(await page.getByText('日々を楽しむ人生のクオヴェル記録').isVisible()).toBe(true);
    expect(await page.locator('header').count()).toBe(0);
    await page.locator(signInButton).waitFor();
    await page.screenshot({ path: 'test-results/login.png' });
    await page.close();
  });

  it('starts the sign-in once while busy, then checks the status', async () => {
    const { page, commands, settle } = await browser.current.open('/login', {
      ...signedOut,
      start_google_login_via_api: { hold: true }
    });
    const button = page.locator(signInButton);
    await button.click();
    await page.getByText('ログイン中...').waitFor();
    expect(await button.isDisabled()).toBe(true);
    await button.click({ force: true });
    await settle('start_google_login_via_api', {
      ok: { success: true, message: 'APIサーバー経由で認証URLが開かれました。ブラウザで認証を完了してください。', auth_url: null }
    });
    await page.getByText('Googleでログイン').waitFor();
    expect((await commands()).filter((c) => c === 'start_google_login_via_api')).toHaveLength(1);
    expect((await commands()).slice(-2)).toEqual(['start_google_login_via_api', 'get_login_status']);
    await page.close();
  });

  it('leaves for home once when the sign-in completes', async () => {
    const { page, emit, path, historyGrowth, setReplies } = await browser.current.open('/login', signedOut);
    await page.locator(signInButton).click();
    await page.getByText('Googleでログイン').waitFor();
    expect(path()).toBe('/login');
    // From now on the saved session is there, so home's own guard finds the user signed in.
    await setReplies({ ...signedIn(), get_access_token: { ok: 'a.b.c' }, get_record_history: { ok: { success: true, records: [] } } });
    await emit('auth-success', { user: PROFILE, message: 'APIサーバー経由でログインが完了しました' });
    await page.waitForURL((url) => url.pathname === '/');
    await emit('auth-success', { user: PROFILE, message: 'APIサーバー経由でログインが完了しました' });
    await page.locator('li.category-row', { hasText: '仕事' }).waitFor();
    expect(path()).toBe('/');
    expect(await historyGrowth()).toBe(0);
    await page.close();
  });

  it.each([
    ['the start is refused', 'APIサーバーへの接続に失敗しました', 'ネットワークエラーが発生しました。接続を確認してください。'],
    ['the start fails otherwise', '認証URLの取得に失敗しました', 'ログインに失敗しました']
  ])('shows an error toast when %s', async (_case, rejection, toast) => {
    const { page } = await browser.current.open('/login', {
      ...signedOut,
      start_google_login_via_api: { reject: rejection }
    });
    await page.locator(signInButton).click();
    await page.getByRole('alert').filter({ hasText: toast }).waitFor();
    expect(await page.getByRole('alert').filter({ hasText: toast }).count()).toBe(1);
    await page.close();
  });

  it("uses the guard's unsuccessful restore instead of asking again", async () => {
    const { page, commands, historyGrowth } = await browser.current.open('/category', {
      check_api_config_availability: CONFIG_OK,
      restore_session: NOT_RESTORED
    });
    await page.waitForURL((url) => url.pathname === '/login');
    await page.locator(signInButton).waitFor();
    expect(await historyGrowth()).toBe(0);
    expect((await commands()).filter((c) => c === 'restore_session')).toHaveLength(1);
    await page.close();
  });

  it('lands on the sign-in once when a sign-in event comes but the session still does not restore', async () => {
    const p = await browser.current.open('/login', signedOut);
    await p.page.locator(signInButton).waitFor();
    await p.emit('auth-success', { user: PROFILE, message: 'APIサーバー経由でログインが完了しました' });
    // The sign-in page's restore, then home's guard; back on the sign-in the guard's result is reused.
    await settledOnSignIn(p, 2);
    expect(await p.historyGrowth()).toBe(0);
    await p.page.close();
  });

  it('lands on the sign-in once when the session is lost between two routes', async () => {
    const p = await browser.current.open('/category', signedIn());
    await p.page.getByRole('heading', { name: /時間タイプ/ }).waitFor();
    await p.setReplies({ restore_session: NOT_RESTORED });
    await p.page.getByRole('button', { name: '履歴', exact: true }).click();
    await settledOnSignIn(p, 2);
    await p.page.close();
  });
});
