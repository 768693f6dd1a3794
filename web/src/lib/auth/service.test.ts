import { afterEach, beforeEach, describe, expect, it, vi, type Mock } from 'vitest';
import { get } from 'svelte/store';
import { NOT_RESTORED, PROFILE, freshAuthModules } from '../../test-support/auth-modules';
import { flush, installFakeBridge, recordWindowEvents, rejectWith, type Handler } from '../../test-support/fake-bridge';

vi.mock('$app/navigation', () => ({ goto: vi.fn(() => Promise.resolve()) }));

let service: typeof import('./service');
let state: typeof import('./state');
let goto: Mock;

const RESTORED = { success: true, requires_login: false, message: 'セッションを復元しました。', user_profile: PROFILE };

beforeEach(async () => {
  vi.useFakeTimers();
  ({ state, goto } = await freshAuthModules());
  service = await import('./service');
});

afterEach(() => {
  vi.useRealTimers();
  vi.restoreAllMocks();
  delete window.__VELTRIN__;
});

describe('restoreSession', () => {
  it('shares one call among callers in the same moment', async () => {
    let resolve!: (v: unknown) => void;
    const bridge = installFakeBridge({ restore_session: () => new Promise((r) => (resolve = r)) });
    const first = service.restoreSession();
    const second = service.restoreSession();
    expect(second).toBe(first);
    resolve(RESTORED);
    await expect(first).resolves.toEqual(RESTORED);
    expect(bridge.commands()).toEqual(['restore_session']);
    // A success is not cached: the next caller asks again.
    bridge.script.restore_session = () => RESTORED;
    await service.restoreSession();
    expect(bridge.commands()).toEqual(['restore_session', 'restore_session']);
  });

  it('answers from an unsuccessful result for 3000 ms, then asks again', async () => {
    const bridge = installFakeBridge({ restore_session: () => NOT_RESTORED });
    await service.restoreSession();
    vi.advanceTimersByTime(2999);
    await expect(service.restoreSession()).resolves.toEqual(NOT_RESTORED);
    expect(bridge.commands()).toHaveLength(1);
    vi.advanceTimersByTime(1);
    await service.restoreSession();
    expect(bridge.commands()).toHaveLength(2);
  });

  it('does not cache a rejection, and clearing drops the cached result', async () => {
    const bridge = installFakeBridge({ restore_session: rejectWith('セッション復元に失敗') });
    await expect(service.restoreSession()).rejects.toBe('セッション復元に失敗');
    bridge.script.restore_session = () => NOT_RESTORED;
    await service.restoreSession();
    service.clearRestoreSessionCache();
    await service.restoreSession();
    expect(bridge.commands()).toHaveLength(3);
  });
});

describe('ensureValidToken', () => {
  const LOCKED = { is_locked: true, remaining_seconds: 10, failure_count: 5, message: 'locked' };
  const UNLOCKED = { is_locked: false, remaining_seconds: 0, failure_count: 0, message: 'ログイン可能です。' };
  const TOKEN = { access_token: 'jwt', refresh_token: null, expires_in: 3600, token_type: 'Bearer', scope: '' };
  const VIOLATION = { is_violation: true, failure_count: 5 };
  const NO_VIOLATION = { is_violation: false, failure_count: 1 };
  const REAUTH = { requires_reauth: true, error_type: 'token_expired', user_message: 'm', technical_message: 'expired' };
  const NETWORK_RESPONSE = { error_type: 'ConnectionFailed' };

  interface Case {
    name: string;
    script: Record<string, Handler>;
    result: boolean;
    events: { type: string; detail: unknown }[];
    commands: string[];
  }

  it.each<Case>([
    {
      name: 'locked out',
      script: { check_security_lockout: () => LOCKED },
      result: false,
      events: [{ type: 'auth:security-lockout', detail: LOCKED }],
      commands: ['check_security_lockout']
    },
    {
      name: 'nothing to refresh',
      script: { check_security_lockout: () => UNLOCKED, auto_refresh_jwt_if_needed: () => null },
      result: true,
      events: [],
      commands: ['check_security_lockout', 'auto_refresh_jwt_if_needed']
    },
    {
      name: 'refreshed',
      script: { check_security_lockout: () => UNLOCKED, auto_refresh_jwt_if_needed: () => TOKEN },
      result: true,
      events: [{ type: 'auth:token-refreshed', detail: TOKEN }],
      commands: ['check_security_lockout', 'auto_refresh_jwt_if_needed']
    },
    {
      name: 'refresh failed into a violation',
      script: {
        check_security_lockout: () => UNLOCKED,
        auto_refresh_jwt_if_needed: rejectWith('expired'),
        record_auth_failure: () => VIOLATION
      },
      result: false,
      events: [{ type: 'auth:security-violation', detail: VIOLATION }],
      commands: ['check_security_lockout', 'auto_refresh_jwt_if_needed', 'record_auth_failure']
    },
    {
      name: 'refresh failed without a violation',
      script: {
        check_security_lockout: () => UNLOCKED,
        auto_refresh_jwt_if_needed: rejectWith('expired'),
        record_auth_failure: () => NO_VIOLATION,
        handle_token_refresh_failure: () => REAUTH
      },
      result: false,
      events: [{ type: 'auth:reauth-required', detail: REAUTH }],
      commands: ['check_security_lockout', 'auto_refresh_jwt_if_needed', 'record_auth_failure', 'handle_token_refresh_failure']
    },
    {
      name: 'the lock-out check rejected with a network-looking text',
      script: { check_security_lockout: rejectWith('connection timeout') },
      result: false,
      events: [],
      commands: ['check_security_lockout']
    },
    {
      name: 'the page failed with a network error object',
      script: {
        check_security_lockout: () => {
          throw new Error('Network request failed');
        },
        handle_network_error: () => NETWORK_RESPONSE
      },
      result: false,
      events: [{ type: 'auth:network-error', detail: NETWORK_RESPONSE }],
      commands: ['check_security_lockout', 'handle_network_error']
    },
    {
      name: 'the page failed with another error object',
      script: {
        check_security_lockout: () => {
          throw new Error('boom');
        }
      },
      result: false,
      events: [],
      commands: ['check_security_lockout']
    }
  ])('$name', async ({ script, result, events, commands }) => {
    const bridge = installFakeBridge(script);
    const recorder = recordWindowEvents();
    await expect(service.ensureValidToken()).resolves.toBe(result);
    recorder.stop();
    expect(recorder.events).toEqual(events);
    expect(bridge.commands()).toEqual(commands);
  });

  it('sends the failure type and the rejection text', async () => {
    const bridge = installFakeBridge({
      check_security_lockout: () => UNLOCKED,
      auto_refresh_jwt_if_needed: () => Promise.reject(new Error('refresh exploded')),
      record_auth_failure: () => NO_VIOLATION,
      handle_token_refresh_failure: () => REAUTH
    });
    await service.ensureValidToken();
    expect(bridge.calls.slice(2)).toEqual([
      { cmd: 'record_auth_failure', args: { errorType: 'token_refresh_failed' } },
      { cmd: 'handle_token_refresh_failure', args: { errorMessage: 'refresh exploded' } }
    ]);
  });

  it('sends the network error details and operation', async () => {
    const bridge = installFakeBridge({
      check_security_lockout: () => {
        throw new TypeError('DNS lookup failed');
      },
      handle_network_error: rejectWith('x')
    });
    await expect(service.ensureValidToken()).resolves.toBe(false);
    expect(bridge.calls[1]).toEqual({
      cmd: 'handle_network_error',
      args: { errorDetails: 'DNS lookup failed', operation: 'トークン状態チェック' }
    });
    expect(console.error).toHaveBeenCalledWith('ネットワークエラー処理に失敗:', 'x');
  });
});

describe('word lists', () => {
  it.each([
    ['Could not CONNECT to server', true, true],
    ['bad request', true, false],
    ['リクエストが拒否されました', true, false],
    ['fetch failed', false, true],
    ['ECONNREFUSED', false, true],
    ['リクエストエラー', true, true],
    ['error sending request for url (x)', true, true],
    ['DNS error', true, true],
    ['接続できません', true, true],
    ['認証に失敗しました', false, false]
  ])('%s: token check %s, pages %s', async (text, forTokenCheck, forPages) => {
    const { isNetworkFailure } = await import('$lib/network-error');
    expect(service.isNetworkError(text)).toBe(forTokenCheck);
    expect(isNetworkFailure(text)).toBe(forPages);
    expect(isNetworkFailure(new Error(text))).toBe(forPages);
  });
});

describe('initializeConfig', () => {
  it.each([
    [() => ({ api_available: true }), { success: true, config_source: 'api_server' }],
    [() => ({ api_available: false }), { success: false, config_source: 'none' }],
    [rejectWith('健康チェック失敗'), { success: false, config_source: 'error', message: '設定初期化に失敗しました: 健康チェック失敗' }]
  ])('resolves without failing (%#)', async (handler, expected) => {
    installFakeBridge({ check_api_config_availability: handler });
    await expect(service.initializeConfig()).resolves.toMatchObject(expected);
  });
});

describe('initAuth and the periodic checks', () => {
  function signedInBridge() {
    return installFakeBridge({
      check_api_config_availability: () => ({ api_available: true }),
      restore_session: () => RESTORED,
      check_security_lockout: () => ({ is_locked: false }),
      auto_refresh_jwt_if_needed: () => null,
      check_network_connectivity: () => ({ is_online: true, total_tests: 3 }),
      switch_to_online_mode: () => null
    });
  }

  it('signs the user in and starts both checks, once per page load', async () => {
    const bridge = signedInBridge();
    await expect(service.initAuth()).resolves.toBe(true);
    expect(get(state.isAuthenticated)).toBe(true);
    expect(get(state.currentUserId)).toBe('u1');
    await service.initAuth();
    expect(console.log).toHaveBeenCalledWith('トークン監視は既に開始されています');
    expect(console.log).toHaveBeenCalledWith('ネットワーク監視は既に開始されています');
    expect(bridge.commands()).toEqual([
      'check_api_config_availability',
      'restore_session',
      'check_api_config_availability',
      'restore_session'
    ]);
  });

  it('runs the network check every 60 s and the token check every 300 s, the first one period later', async () => {
    const bridge = signedInBridge();
    const recorder = recordWindowEvents();
    await service.initAuth();
    bridge.calls.length = 0;
    await vi.advanceTimersByTimeAsync(59_999);
    expect(bridge.commands()).toEqual([]);
    await vi.advanceTimersByTimeAsync(1);
    expect(bridge.commands()).toEqual(['check_network_connectivity', 'switch_to_online_mode']);
    expect(recorder.events.map((e) => e.type)).toEqual(['auth:network-status-update']);
    await vi.advanceTimersByTimeAsync(240_000);
    const commands = bridge.commands();
    expect(commands.filter((c) => c === 'check_network_connectivity')).toHaveLength(5);
    expect(commands.filter((c) => c === 'check_security_lockout')).toHaveLength(1);
    recorder.stop();
  });

  it('goes to the sign-in replacing the history entry when nothing restores', async () => {
    installFakeBridge({
      check_api_config_availability: () => ({ api_available: true }),
      restore_session: () => NOT_RESTORED
    });
    // Signed in by an earlier sign-in event: the sign-in page must not find that and come back.
    state.setAuthenticated(PROFILE);
    await expect(service.initAuth({ redirectOnFail: '/elsewhere' })).resolves.toBe(false);
    expect(goto).toHaveBeenCalledWith('/elsewhere', { replaceState: true });
    expect([get(state.isAuthenticated), get(state.userProfile), get(state.currentUserId)]).toEqual([false, null, null]);
  });

  it('shows a toast when the restore fails, worded for the network when it looks like one', async () => {
    const { toastStore } = await import('$lib/notifications/toast');
    installFakeBridge({
      check_api_config_availability: () => ({ api_available: true }),
      restore_session: rejectWith('error sending request for url (https://127.0.0.1/)')
    });
    await expect(service.initAuth()).resolves.toBe(false);
    expect(get(toastStore)).toMatchObject([
      { message: 'ネットワークエラーが発生しました。接続を確認してください。', type: 'error', duration: 5000 }
    ]);
    expect(goto).toHaveBeenCalledWith('/login', { replaceState: true });
  });
});

describe('initAuthEventListeners', () => {
  it('subscribes once and turns the sign-in events into state', async () => {
    const bridge = installFakeBridge();
    service.initAuthEventListeners();
    service.initAuthEventListeners();
    expect(console.log).toHaveBeenCalledWith('認証イベントリスナーは既に初期化されています');
    await flush();
    bridge.emit('auth-success', { user: null, message: 'APIサーバー経由でログインが完了しました' });
    expect(get(state.isAuthenticated)).toBe(true);
    expect(get(state.userProfile)).toBeNull();
    expect(get(state.currentUserId)).toBeNull();
    bridge.emit('auth-error', { error: '認証に失敗しました', details: 'd' });
    expect(get(state.isAuthenticated)).toBe(false);
    expect(get(state.loginStatus)).toEqual({ Error: '認証に失敗しました' });
  });
});

describe('authentication state', () => {
  it('follows the four functions', () => {
    state.setAuthenticated(PROFILE);
    expect([get(state.isAuthenticated), get(state.loginStatus), get(state.currentUserId)]).toEqual([true, 'LoggedIn', 'u1']);
    state.setReauthRequired({ requires_reauth: false });
    expect(get(state.isAuthenticated)).toBe(true);
    state.setReauthRequired({ requires_reauth: true });
    expect([get(state.isAuthenticated), get(state.loginStatus)]).toEqual([false, 'TokenExpired']);
    state.setAuthError('x');
    expect([get(state.userProfile), get(state.loginStatus)]).toEqual([null, { Error: 'x' }]);
    state.resetAuthState();
    expect([get(state.loginStatus), get(state.reauthRequired), get(state.currentUserId)]).toEqual(['Checking', null, null]);
  });
});
