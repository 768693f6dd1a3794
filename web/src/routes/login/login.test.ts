import { afterEach, beforeEach, describe, expect, it, vi, type Mock } from 'vitest';
import { get } from 'svelte/store';
import { NOT_RESTORED, PROFILE, freshAuthModules } from '../../test-support/auth-modules';
import { flush, installFakeBridge, rejectWith, type FakeBridge } from '../../test-support/fake-bridge';

vi.mock('$app/navigation', () => ({ goto: vi.fn(() => Promise.resolve()) }));

const STARTED = { success: true, message: 'APIサーバー経由で認証URLが開かれました。ブラウザで認証を完了してください。', auth_url: null };

let state: typeof import('$lib/auth/state');
let goto: Mock;
let svelte: typeof import('svelte');
let component: ReturnType<typeof svelte.mount> | undefined;

beforeEach(async () => {
  ({ state, goto } = await freshAuthModules());
  // The component and the test must share one fresh runtime and one fresh set of stores.
  svelte = await import('svelte');
});

afterEach(() => {
  if (component) svelte.unmount(component);
  component = undefined;
  document.body.innerHTML = '';
  vi.restoreAllMocks();
  delete window.__VELTRIN__;
});

async function showLogin(script: FakeBridge['script']): Promise<FakeBridge> {
  const bridge = installFakeBridge({
    check_api_config_availability: () => ({ api_available: true }),
    restore_session: () => NOT_RESTORED,
    start_google_login_via_api: () => STARTED,
    get_login_status: () => 'NotLoggedIn',
    ...script
  });
  const Login = (await import('./+page.svelte')).default;
  component = svelte.mount(Login, { target: document.body });
  await flush(30);
  svelte.flushSync();
  return bridge;
}

const button = () => document.querySelector<HTMLButtonElement>('.login-button')!;
async function click() {
  button().click();
  await flush(40);
  svelte.flushSync();
}

describe('login page', () => {
  it('resets the authentication state before a sign-in that follows a re-authentication notice', async () => {
    await showLogin({ start_google_login_via_api: () => new Promise(() => {}) });
    window.dispatchEvent(new CustomEvent('auth:reauth-required', { detail: { requires_reauth: true } }));
    expect(get(state.loginStatus)).toBe('TokenExpired');
    await click();
    expect(get(state.reauthRequired)).toBeNull();
    expect(get(state.loginStatus)).toBe('LoggingIn');
  });

  it('stops listening for re-authentication notices once left', async () => {
    await showLogin({});
    svelte.unmount(component!);
    component = undefined;
    window.dispatchEvent(new CustomEvent('auth:reauth-required', { detail: { requires_reauth: true } }));
    expect(get(state.reauthRequired)).toBeNull();
  });

  it('records an unsuccessful start as the error status', async () => {
    await showLogin({ start_google_login_via_api: () => ({ success: false, message: '開始できません' }) });
    await click();
    expect(get(state.loginStatus)).toEqual({ Error: '開始できません' });
  });

  it('signs in when the status check finds the user signed in', async () => {
    const bridge = await showLogin({ get_login_status: () => 'LoggedIn', get_user_profile: () => PROFILE });
    await click();
    expect(get(state.isAuthenticated)).toBe(true);
    expect(bridge.commands().slice(-3)).toEqual(['start_google_login_via_api', 'get_login_status', 'get_user_profile']);
    expect(goto).toHaveBeenCalledTimes(1);
    expect(goto).toHaveBeenCalledWith('/', { replaceState: true });
  });

  it('checks the status again at most once after a refreshed expired token', async () => {
    const bridge = await showLogin({
      get_login_status: () => 'TokenExpired',
      check_security_lockout: () => ({ is_locked: false }),
      auto_refresh_jwt_if_needed: () => null
    });
    await click();
    expect(bridge.commands().filter((c) => c === 'get_login_status')).toHaveLength(2);
    expect(bridge.commands().filter((c) => c === 'auto_refresh_jwt_if_needed')).toHaveLength(1);
    expect(get(state.loginStatus)).toBe('TokenExpired');
  });

  it.each([
    ['a rejection text', rejectWith('プロフィール取得失敗'), 'ログイン状態の確認に失敗しました'],
    ['an error object', () => Promise.reject(new Error('壊れた応答')), '壊れた応答']
  ])('turns a failed status check after LoggedIn into an error status (%s)', async (_case, handler, text) => {
    await showLogin({ get_login_status: () => 'LoggedIn', get_user_profile: handler });
    await click();
    expect(get(state.loginStatus)).toEqual({ Error: text });
  });

  it('leaves the status alone when the status call itself fails', async () => {
    await showLogin({ get_login_status: rejectWith('失敗') });
    await click();
    expect(get(state.loginStatus)).toBe('LoggingIn');
  });

  it('words a failed start for the user and keeps the rejection out of the status', async () => {
    const { toastStore } = await import('$lib/notifications/toast');
    await showLogin({ start_google_login_via_api: rejectWith('認証URLの取得に失敗しました') });
    await click();
    expect(get(state.loginStatus)).toEqual({ Error: 'ログインに失敗しました' });
    expect(get(toastStore).map((t) => [t.message, t.duration])).toEqual([['ログインに失敗しました', 5000]]);
    expect(console.error).toHaveBeenCalledWith('ログイン開始に失敗:', '認証URLの取得に失敗しました');
  });

  it('reports a failed mount with the initialisation toast', async () => {
    const { toastStore } = await import('$lib/notifications/toast');
    await showLogin({ restore_session: rejectWith('復元失敗') });
    expect(get(toastStore).map((t) => t.message)).toEqual(['初期化に失敗しました']);
    expect(console.error).toHaveBeenCalledWith('初期化エラー:', '復元失敗');
  });
});
