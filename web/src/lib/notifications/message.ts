import { writable } from 'svelte/store';
import { shortId } from './id';

export type MessageType = 'success' | 'error' | 'warning' | 'info';

export interface Message {
  id: string;
  text: string;
  type: MessageType;
}

const BANNER_MS = 5000;

function createMessageStore() {
  const { subscribe, set, update } = writable<Message | null>(null);
  return {
    subscribe,
    show(text: string, type: MessageType = 'info'): string {
      const id = shortId();
      set({ id, text, type });
      setTimeout(() => update((current) => (current?.id === id ? null : current)), BANNER_MS);
      return id;
    },
    hide(): void {
      set(null);
    }
  };
}

export const messageStore = createMessageStore();
