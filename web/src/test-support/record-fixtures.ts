// The record dialog's call as the unit and the browser tests both expect it.

export const ACCESS_TOKEN = 'a.b.c';
export const API_BASE_URL = 'https://127.0.0.1:9/';

/** `record`'s arguments, in the order they are sent, for a break on 仕事 noted "昼休み". */
export const BREAK_RECORD_ARGS = {
  action: 'break',
  memo: '昼休み',
  accessToken: ACCESS_TOKEN,
  apiBaseUrl: API_BASE_URL,
  slackUserId: 'user-1',
  categoryId: 1,
  value: null
};
