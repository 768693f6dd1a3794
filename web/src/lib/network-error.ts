export const NETWORK_ERROR_MESSAGE = 'ネットワークエラーが発生しました。接続を確認してください。';

const NETWORK_FAILURE_WORDS = [
  'timeout',
  'タイムアウト',
  'connect',
  '接続',
  'network',
  'ネットワーク',
  'dns',
  'fetch',
  'econnrefused',
  'enotfound',
  'リクエストエラー',
  'error sending request'
];

/** The text of a failure: an Error's message, a rejection's own text. */
export function errorText(error: unknown): string {
  if (error instanceof Error) return error.message;
  return String(error);
}

/** Whether a failure (a rejection text, an Error, or a result's error text) looks like the
 *  network's fault. */
export function isNetworkFailure(error: unknown): boolean {
  if (error === null || error === undefined) return false;
  const text = errorText(error).toLowerCase();
  return NETWORK_FAILURE_WORDS.some((word) => text.includes(word));
}

export function toUserErrorMessage(error: unknown, fallback: string): string {
  return isNetworkFailure(error) ? NETWORK_ERROR_MESSAGE : fallback;
}
