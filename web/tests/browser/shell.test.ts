import { describe, expect, it } from 'vitest';
import { CONFIG_OK, NOT_RESTORED, PROFILE, RESTORED, signedIn } from './fixtures';
import { useBrowser, type FakePage, type Replies } from './harness';

const browser = useBrowser();

async function openSignedIn(replies: Replies = {}): Promise<FakePage> {
  const p = await browser.current.open('/category', { ...signedIn(), ...replies });
  await p.page.getByRole('heading', { name: /時間タイプ/ }).waitFor();
  return p;
}

const profileButton = (p: FakePage) => p.page.getByRole('button', { name: 'プロフィールメニューを開く' });

describe('page shell', () => {
  it('shows the header with the current route highlighted', async () => {
    const p = await openSignedIn();
    const brand = p.page.locator('header a[href="/"]');
    expect(await brand.locator('img').getAttribute('alt')).toBe('favicon');
    expect(await brand.textContent()).toContain('クオヴェルログ');
    expect(await p.page.getByRole('button', { name: 'カテゴリー', exact: true }).getAttribute('class')).toContain('btn-primary');
    expect(await p.page.getByRole('button', { name: '履歴', exact: true }).getAttribute('class')).toContain('btn-outline');
    await p.page.getByRole('button', { name: '履歴', exact: true }).click();
    await p.page.waitForURL((url) => url.pathname === '/history');
    expect(await p.page.getByRole('button', { name: '履歴', exact: true }).getAttribute('class')).toContain('btn-primary');
    await p.page.close();
  });

  it('opens the profile menu with the user and closes it on an outside click', async () => {
    const p = await openSignedIn();
    await profileButton(p).click();
    expect(await profileButton(p).getAttribute('aria-expanded')).toBe('true');
    const panel = p.page.locator('.menu-panel');
    expect(await panel.textContent()).toContain(PROFILE.name);
    expect(await panel.textContent()).toContain(PROFILE.email);
    await p.page.screenshot({ path: 'test-results/profile-menu.png' });
    await p.page.mouse.click(200, 400);
    await panel.waitFor({ state: 'detached' });
    expect(await profileButton(p).getAttribute('aria-expanded')).toBe('false');
    await p.page.close();
  });

  it('does not open the menu while signed out, though the button toggles', async () => {
    // The restore never answers: the route's guard neither signs in nor leaves for /login.
    const p = await browser.current.open('/', { check_api_config_availability: CONFIG_OK, restore_session: { hold: true } });
    await profileButton(p).click();
    expect(await profileButton(p).getAttribute('aria-expanded')).toBe('true');
    expect(await p.page.locator('.menu-panel').count()).toBe(0);
    await p.page.close();
  });

  it('logs out to the sign-in page', async () => {
    const p = await openSignedIn();
    // Signed out, there is no session left to restore.
    await p.setReplies({ restore_session: NOT_RESTORED });
    await profileButton(p).click();
    await p.page.getByRole('button', { name: 'ログアウト' }).click();
    await p.page.waitForURL((url) => url.pathname === '/login');
    await p.page.getByText('Googleでログイン').waitFor();
    expect(await p.commands()).toContain('logout');
    expect(await p.historyGrowth()).toBe(1);
    expect(p.console.filter((line) => line.includes('画面遷移に失敗'))).toEqual([]);
    await p.page.close();
  });

  it('stays signed in with the menu open when logout fails', async () => {
    const p = await openSignedIn({ logout: { reject: 'トークンの削除に失敗しました' } });
    await profileButton(p).click();
    await p.page.getByRole('button', { name: 'ログアウト' }).click();
    await p.page.waitForTimeout(200);
    expect(p.path()).toBe('/category');
    expect(await p.page.locator('.menu-panel').isVisible()).toBe(true);
    expect(p.console.some((line) => line.startsWith('ログアウトに失敗:'))).toBe(true);
    await p.page.close();
  });

  it('falls back to the default avatar for good once an avatar fails', async () => {
    const p = await openSignedIn({
      restore_session: { ok: { ...RESTORED.ok, user_profile: { ...PROFILE, picture: '/no-such-picture.png' } } }
    });
    const header = p.page.locator('.avatar-header');
    await p.page.waitForFunction(() => document.querySelector('.avatar-header')?.getAttribute('src') === '/assets/avatar.svg');
    await profileButton(p).click();
    expect(await p.page.locator('.avatar-menu').getAttribute('src')).toBe('/assets/avatar.svg');
    expect(await header.evaluate((img) => (img as HTMLImageElement).naturalWidth)).toBe(96);
    await p.page.close();
  });

  it('writes no profile field to the console when the sign-in event arrives', async () => {
    const p = await browser.current.open('/login', { check_api_config_availability: CONFIG_OK, restore_session: NOT_RESTORED });
    await p.page.getByText('Googleでログイン').waitFor();
    // The sign-in stored a session, which the home page then restores.
    await p.setReplies({ restore_session: RESTORED });
    await p.emit('auth-success', { user: PROFILE, message: 'APIサーバー経由でログインが完了しました' });
    await p.page.waitForURL((url) => url.pathname === '/');
    const text = p.console.join('\n');
    expect(text).toContain('認証成功イベントを受信:');
    expect(text).not.toContain(PROFILE.email);
    expect(text).not.toContain(PROFILE.name);
    await p.page.close();
  });
});
