import { writable } from 'svelte/store';
import type { LoginStatus, ReauthenticationRequest, UserProfile } from '$lib/types';

export const isAuthenticated = writable(false);
export const userProfile = writable<UserProfile | null>(null);
export const loginStatus = writable<LoginStatus>('Checking');
export const reauthRequired = writable<ReauthenticationRequest | null>(null);
export const currentUserId = writable<string | null>(null);

export function setAuthenticated(user: UserProfile | null | undefined): void {
  isAuthenticated.set(true);
  userProfile.set(user ?? null);
  loginStatus.set('LoggedIn');
  reauthRequired.set(null);
  currentUserId.set(user?.id ?? null);
}

export function setAuthError(text: string): void {
  isAuthenticated.set(false);
  userProfile.set(null);
  loginStatus.set({ Error: text });
}

export function setReauthRequired(detail: ReauthenticationRequest | null): void {
  reauthRequired.set(detail);
  if (detail?.requires_reauth === true) {
    isAuthenticated.set(false);
    loginStatus.set('TokenExpired');
  }
}

export function resetAuthState(): void {
  isAuthenticated.set(false);
  userProfile.set(null);
  loginStatus.set('Checking');
  reauthRequired.set(null);
  currentUserId.set(null);
}
