import { writable } from 'svelte/store';
import { shortId } from './id';

export type ToastType = 'success' | 'error' | 'warning' | 'info';

export interface Toast {
  id: string;
  message: string;
  type: ToastType;
  duration: number;
}

/** How long the interface shows its error and success toasts. */
export const ERROR_TOAST_MS = 5000;
export const SUCCESS_TOAST_MS = 3000;

function createToastStore() {
  const { subscribe, update, set } = writable<Toast[]>([]);

  function dismiss(id: string): void {
    update((toasts) => toasts.filter((t) => t.id !== id));
  }

  return {
    subscribe,
    show(message: string, type: ToastType = 'info', duration = 3000): string {
      const id = shortId();
      update((toasts) => [...toasts, { id, message, type, duration }]);
      if (duration > 0) setTimeout(() => dismiss(id), duration);
      return id;
    },
    dismiss,
    clear(): void {
      set([]);
    }
  };
}

export const toastStore = createToastStore();

/** The interface's error toast. */
export function showErrorToast(message: string): string {
  return toastStore.show(message, 'error', ERROR_TOAST_MS);
}
