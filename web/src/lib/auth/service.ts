import { invoke, listen } from '$lib/bridge';
import { navigate } from '$lib/navigation';
import { errorText, toUserErrorMessage } from '$lib/network-error';
import { showErrorToast } from '$lib/notifications/toast';
import type {
  ApiConfigStatus,
  LoginResponse,
  LoginStatus,
  NetworkStatus,
  ReauthenticationRequest,
  SecurityLockoutStatus,
  SecurityStatus,
  SessionRestoreResult,
  UserProfile
} from '$lib/types';
import { resetAuthState, setAuthError, setAuthenticated } from './state';

export const RESTORE_SESSION_CACHE_TTL_MS = 3000;
const TOKEN_CHECK_INTERVAL_MS = 300_000;
const NETWORK_CHECK_INTERVAL_MS = 60_000;

type Timer = ReturnType<typeof setInterval>;

let tokenMonitoringInterval: Timer | null = null;
let networkMonitoringInterval: Timer | null = null;
let restoreSessionPromise: Promise<SessionRestoreResult> | null = null;
let restoreSessionCache: { result: SessionRestoreResult; timestamp: number } | null = null;
let listenersInitialized = false;

function dispatch(name: string, detail: unknown): void {
  window.dispatchEvent(new CustomEvent(name, { detail }));
}

// The sign-in event carries the user's profile; the console gets only whether one came.
function withoutProfile(payload: { user?: unknown; message?: unknown } | null | undefined) {
  return { user: payload?.user ? '(profile)' : null, message: payload?.message };
}

const NETWORK_ERROR_WORDS = [
  'timeout',
  'タイムアウト',
  'connect',
  '接続',
  'dns',
  'DNS',
  'network',
  'ネットワーク',
  'request',
  'リクエスト'
];

/** The token check's own test of whether an error message is about the network. */
export function isNetworkError(text: string): boolean {
  const lower = text.toLowerCase();
  return NETWORK_ERROR_WORDS.some((word) => lower.includes(word.toLowerCase()));
}

export function restoreSession(): Promise<SessionRestoreResult> {
  if (restoreSessionCache) {
    if (Date.now() - restoreSessionCache.timestamp < RESTORE_SESSION_CACHE_TTL_MS) {
      return Promise.resolve(restoreSessionCache.result);
    }
    restoreSessionCache = null;
  }
  if (restoreSessionPromise) return restoreSessionPromise;

  const call: Promise<SessionRestoreResult> = invoke<SessionRestoreResult>('restore_session')
    .then((result) => {
      if (result?.success !== true) restoreSessionCache = { result, timestamp: Date.now() };
      return result;
    })
    .finally(() => {
      if (restoreSessionPromise === call) restoreSessionPromise = null;
    });
  restoreSessionPromise = call;
  return call;
}

export function clearRestoreSessionCache(): void {
  restoreSessionCache = null;
  restoreSessionPromise = null;
}

export function initAuthEventListeners(): void {
  if (listenersInitialized) {
    console.log('認証イベントリスナーは既に初期化されています');
    return;
  }
  console.log('認証イベントリスナーを初期化中...');
  listenersInitialized = true;

  listen<{ user?: UserProfile | null; message?: string }>('auth-success', (event) => {
    console.log('認証成功イベントを受信:', withoutProfile(event.payload));
    setAuthenticated(event.payload?.user ?? null);
  }).catch((error) => console.error('auth-successイベントリスナーの設定に失敗:', error));

  listen<{ error?: string; details?: string }>('auth-error', (event) => {
    console.log('認証エラーイベントを受信:', event.payload);
    setAuthError(String(event.payload?.error ?? ''));
  }).catch((error) => console.error('auth-errorイベントリスナーの設定に失敗:', error));

  console.log('認証イベントリスナーの初期化完了');
}

export interface ConfigInitResult {
  success: boolean;
  config_source: 'api_server' | 'none' | 'error';
  message: string;
}

export async function initializeConfig(): Promise<ConfigInitResult> {
  try {
    const status = await invoke<ApiConfigStatus>('check_api_config_availability');
    if (status?.api_available === true) {
      console.log('✅ APIサーバーから設定を取得しました');
      return {
        success: true,
        config_source: 'api_server',
        message: 'APIサーバーから設定を正常に取得しました。Google認証情報はサーバー側で安全に管理されています。'
      };
    }
    console.error('❌ APIサーバーが利用できません');
    return {
      success: false,
      config_source: 'none',
      message: 'APIサーバーに接続できません。AUTH_API_URL環境変数が正しく設定されていることを確認してください。'
    };
  } catch (error) {
    console.error('設定初期化に失敗:', error);
    return {
      success: false,
      config_source: 'error',
      message: `設定初期化に失敗しました: ${errorText(error)}`
    };
  }
}

export async function ensureValidToken(): Promise<boolean> {
  try {
    const lockout = await invoke<SecurityLockoutStatus>('check_security_lockout');
    if (lockout?.is_locked === true) {
      dispatch('auth:security-lockout', lockout);
      return false;
    }

    let refreshed: unknown;
    try {
      refreshed = await invoke('auto_refresh_jwt_if_needed');
    } catch (refreshError) {
      console.error('JWT自動更新に失敗:', refreshError);
      const security = await invoke<SecurityStatus>('record_auth_failure', {
        errorType: 'token_refresh_failed'
      });
      if (security?.is_violation === true) {
        dispatch('auth:security-violation', security);
        return false;
      }
      const request = await invoke<ReauthenticationRequest>('handle_token_refresh_failure', {
        errorMessage: errorText(refreshError)
      });
      dispatch('auth:reauth-required', request);
      return false;
    }

    if (refreshed !== null && refreshed !== undefined) {
      console.log('✅ JWTトークンが自動更新されました');
      dispatch('auth:token-refreshed', refreshed);
    }
    return true;
  } catch (error) {
    console.error('トークン状態チェックに失敗:', error);
    // Only a failure of the page's own machinery (an Error) can be a network fault here; a
    // command's rejection text has already been handled by the native side.
    if (error instanceof Error && isNetworkError(error.message)) {
      try {
        const response = await invoke('handle_network_error', {
          errorDetails: error.message,
          operation: 'トークン状態チェック'
        });
        dispatch('auth:network-error', response);
      } catch (handlingError) {
        console.error('ネットワークエラー処理に失敗:', handlingError);
      }
    }
    return false;
  }
}

// Starts a periodic check unless it already runs; the first run is one period away.
function startPeriodic(
  running: Timer | null,
  periodMs: number,
  run: () => Promise<unknown>,
  texts: { started: string; already: string }
): Timer {
  if (running !== null) {
    console.log(texts.already);
    return running;
  }
  const timer = setInterval(() => {
    void run();
  }, periodMs);
  console.log(texts.started);
  return timer;
}

export function startTokenMonitoring(): void {
  tokenMonitoringInterval = startPeriodic(tokenMonitoringInterval, TOKEN_CHECK_INTERVAL_MS, ensureValidToken, {
    started: 'トークン監視を開始しました',
    already: 'トークン監視は既に開始されています'
  });
}

async function checkNetworkOnce(): Promise<void> {
  let status: NetworkStatus;
  try {
    status = await invoke<NetworkStatus>('check_network_connectivity');
    dispatch('auth:network-status-update', status);
  } catch (error) {
    console.error('ネットワーク監視でエラー:', error);
    return;
  }
  if (status?.is_online === true) {
    try {
      await invoke('switch_to_online_mode');
    } catch (error) {
      console.error('オンラインモード復帰に失敗:', error);
    }
  }
}

export function startNetworkMonitoring(): void {
  networkMonitoringInterval = startPeriodic(networkMonitoringInterval, NETWORK_CHECK_INTERVAL_MS, checkNetworkOnce, {
    started: 'ネットワーク監視を開始しました',
    already: 'ネットワーク監視は既に開始されています'
  });
}

/**
 * Checks the sign-in settings, then restores the saved session; when one comes back the user
 * counts as signed in. Resolves with whether that happened; a failed restore rejects.
 */
export async function signInFromSavedSession(): Promise<boolean> {
  await initializeConfig();
  const result = await restoreSession();
  if (result?.success !== true || !result.user_profile) return false;
  setAuthenticated(result.user_profile);
  return true;
}

export interface InitAuthOptions {
  redirectOnFail?: string;
  initializeListeners?: boolean;
}

/** The page guard: restores the session or sends the user to the sign-in. */
export async function initAuth(options: InitAuthOptions = {}): Promise<boolean> {
  const { redirectOnFail = '/login', initializeListeners = false } = options;
  if (initializeListeners) initAuthEventListeners();
  try {
    if (await signInFromSavedSession()) {
      startTokenMonitoring();
      startNetworkMonitoring();
      return true;
    }
  } catch (error) {
    console.error('セッション復元エラー:', error);
    showErrorToast(toUserErrorMessage(error, 'セッションの復元に失敗しました'));
  }
  // No session behind this route: a signed-in state left from earlier (a sign-in event, an
  // earlier restore) would send the sign-in page straight back here, and round again.
  resetAuthState();
  navigate(redirectOnFail, { replaceState: true });
  return false;
}

const startGoogleLogin = () => invoke<LoginResponse>('start_google_login_via_api');

export const AuthService = {
  startGoogleLogin,
  async startLogin(): Promise<LoginResponse> {
    try {
      return await startGoogleLogin();
    } catch (error) {
      console.error('ログイン開始に失敗:', error);
      throw error;
    }
  },
  getLoginStatus: () => invoke<LoginStatus>('get_login_status'),
  getUserProfile: () => invoke<UserProfile | null>('get_user_profile'),
  logout: () => invoke('logout'),
  restoreSession,
  clearRestoreSessionCache,
  checkApiConfigAvailability: () => invoke<ApiConfigStatus>('check_api_config_availability'),
  checkSecurityLockout: () => invoke<SecurityLockoutStatus>('check_security_lockout'),
  recordAuthFailure: (errorType: string) => invoke<SecurityStatus>('record_auth_failure', { errorType }),
  handleTokenRefreshFailure: (errorMessage: string) => invoke<ReauthenticationRequest>('handle_token_refresh_failure', { errorMessage }),
  handleNetworkError: (errorDetails: string, operation: string) => invoke('handle_network_error', { errorDetails, operation }),
  checkNetworkConnectivity: () => invoke<NetworkStatus>('check_network_connectivity'),
  switchToOnlineMode: () => invoke('switch_to_online_mode'),
  ensureValidToken,
  startTokenMonitoring,
  startNetworkMonitoring,
  isNetworkError,
  // No page calls these yet; the service is to offer every command, so they stay.
  setOAuthConfig: (config: unknown) => invoke('set_oauth_config', { config }),
  getOAuthConfig: () => invoke('get_oauth_config'),
  validateOAuthConfig: (config: unknown) => invoke('validate_oauth_config', { config }),
  refreshToken: () => invoke('refresh_token'),
  autoRefreshToken: () => invoke('auto_refresh_token'),
  checkTokenExpiry: () => invoke('check_token_expiry'),
  getDetailedLoginStatus: () => invoke('get_login_status_detailed'),
  handleAuthError: (errorType: string, errorDetails: string, statusCode: number | null) =>
    invoke('handle_auth_error', { errorType, errorDetails, statusCode }),
  resetAuthFailureCount: () => invoke('reset_auth_failure_count'),
  switchToOfflineMode: (reason: string) => invoke('switch_to_offline_mode', { reason }),
  refreshJwtToken: () => invoke('refresh_jwt_with_google_token'),
  saveUserToDatabase: (user: unknown) => invoke('save_user_to_database', { user }),
  getUserFromDatabase: (userId: string) => invoke('get_user_from_database', { userId }),
  logLoginEvent: (userId: string, eventType: string) => invoke('log_login_event', { userId, eventType }),
  getConfigDetails: () => invoke('get_config_details')
};
