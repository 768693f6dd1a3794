import { writable, type Readable } from 'svelte/store';
import { invoke } from '$lib/bridge';
import { NETWORK_ERROR_MESSAGE, isNetworkFailure, toUserErrorMessage } from '$lib/network-error';
import { showErrorToast } from '$lib/notifications/toast';
import { fetchMonthRecords } from '$lib/records';
import { computeStatistics, countByDay, type MonthActivity, type Statistics } from './stats';
import { buildWorkStatusMap, type WorkStatusMap } from './status';

export type Clock = () => Date;
export const systemClock: Clock = () => new Date();

/** Whether a product token is stored; the record buttons work only with one. */
export async function checkAccessToken(): Promise<boolean> {
  try {
    const token = await invoke<string | null>('get_access_token');
    return typeof token === 'string' && token !== '';
  } catch (error) {
    console.warn('ログイン状態の確認に失敗:', error);
    showErrorToast(toUserErrorMessage(error, 'ログイン状態の確認に失敗しました'));
    return false;
  }
}

/** Today's status per category from the month's records, or null when the status is to stay as
 *  it is (no answer worth reading). */
export async function loadTodayStatus(year: number, month: number, today: Date): Promise<WorkStatusMap | null> {
  try {
    const result = await fetchMonthRecords(year, month);
    if (!result?.success || !Array.isArray(result.records)) {
      if (result?.success === false && isNetworkFailure(result.error)) showErrorToast(NETWORK_ERROR_MESSAGE);
      return null;
    }
    return buildWorkStatusMap(result.records, today);
  } catch (error) {
    console.error('ワークステータスの初期化に失敗:', error);
    showErrorToast(toUserErrorMessage(error, 'ステータスの取得に失敗しました'));
    return null;
  }
}

export interface MonthActivityState {
  loading: boolean;
  error: string | null;
  activity: MonthActivity;
  statistics: Statistics;
}

export interface MonthActivityLoader extends Readable<MonthActivityState> {
  readonly year: number;
  /** 1-12 */
  readonly month: number;
  load(): Promise<void>;
  refresh(): Promise<void>;
}

/** The record counts of the month in which it is created; it keeps that month for its life.
 *  It starts as loading: the dashboard asks it to load as soon as it opens. */
export function createMonthActivity(clock: Clock = systemClock): MonthActivityLoader {
  const created = clock();
  const year = created.getFullYear();
  const month = created.getMonth() + 1;
  const empty: MonthActivity = new Map();
  const state = writable<MonthActivityState>({
    loading: true,
    error: null,
    activity: empty,
    statistics: computeStatistics(empty, created)
  });

  const fail = (error: string) => {
    state.update((s) => ({ ...s, error }));
    showErrorToast(error);
  };

  async function load(): Promise<void> {
    state.update((s) => ({ ...s, loading: true, error: null }));
    try {
      const result = await fetchMonthRecords(year, month);
      if (result?.success && Array.isArray(result.records)) {
        const activity = countByDay(result.records);
        state.update((s) => ({ ...s, activity, statistics: computeStatistics(activity, clock()) }));
      } else if (!result?.success) {
        fail(isNetworkFailure(result?.error) ? NETWORK_ERROR_MESSAGE : 'アクティビティの取得に失敗しました');
      }
    } catch (error) {
      console.error('アクティビティ取得エラー:', error);
      fail(toUserErrorMessage(error, 'アクティビティの取得に失敗しました'));
    } finally {
      state.update((s) => ({ ...s, loading: false }));
    }
  }

  return { subscribe: state.subscribe, year, month, load, refresh: load };
}
