import { vi, type Mock } from 'vitest';

export const PROFILE = { id: 'u1', email: 'a@example.com', name: '花子', picture: null };
export const NOT_RESTORED = { success: false, requires_login: true, message: 'x', user_profile: null };

/**
 * Starts the test on a fresh module graph, so that the authentication stores and the service's
 * caches begin at their initial values, with a quiet console. The test file mocks
 * `$app/navigation`; modules it imports after this call share the fresh stores.
 */
export async function freshAuthModules() {
  vi.resetModules();
  const state = await import('$lib/auth/state');
  const goto = (await import('$app/navigation')).goto as unknown as Mock;
  goto.mockClear();
  vi.spyOn(console, 'log').mockImplementation(() => {});
  vi.spyOn(console, 'error').mockImplementation(() => {});
  return { state, goto };
}
