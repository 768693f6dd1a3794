import { goto } from '$app/navigation';

/** Moves to a route of the page; a navigation that fails or is overtaken is only logged. */
export function navigate(path: string, options: { replaceState?: boolean } = {}): void {
  goto(path, options).catch((error) => console.error('画面遷移に失敗:', error));
}
