import { writable, type Readable } from 'svelte/store';
import { NETWORK_ERROR_MESSAGE, isNetworkFailure, toUserErrorMessage } from '$lib/network-error';
import { showErrorToast } from '$lib/notifications/toast';
import { fetchMonthRecords, type HistoryRecord } from '$lib/records';

export interface MonthRecordsState {
  loading: boolean;
  error: string | null;
  records: HistoryRecord[];
}

export interface MonthRecords extends Readable<MonthRecordsState> {
  load(year: number, month: number): Promise<void>;
}

/** The records of the selected month; it starts as loading, since the page loads at once. Only the latest load decides what is shown, so that a
 *  slow answer for a month no longer selected cannot replace the newer one. */
export function createMonthRecords(): MonthRecords {
  const state = writable<MonthRecordsState>({ loading: true, error: null, records: [] });
  let latest = 0;

  async function load(year: number, month: number): Promise<void> {
    const ticket = ++latest;
    const current = () => ticket === latest;
    const fail = (error: string) => {
      if (!current()) return;
      state.update((s) => ({ ...s, error, records: [] }));
      showErrorToast(error);
    };
    state.update((s) => ({ ...s, loading: true, error: null }));
    try {
      const result = await fetchMonthRecords(year, month);
      if (result?.success) {
        // A successful answer without a list means a month without records.
        if (current()) state.update((s) => ({ ...s, records: Array.isArray(result.records) ? result.records : [] }));
      } else {
        fail(isNetworkFailure(result?.error) ? NETWORK_ERROR_MESSAGE : result?.error || '履歴の取得に失敗しました');
      }
    } catch (error) {
      console.error('履歴取得エラー:', error);
      fail(toUserErrorMessage(error, '履歴の取得に失敗しました'));
    } finally {
      if (current()) state.update((s) => ({ ...s, loading: false }));
    }
  }

  return { subscribe: state.subscribe, load };
}
