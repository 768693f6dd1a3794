import { describe, expect, it } from 'vitest';
import { useBrowser } from './harness';

const browser = useBrowser();

describe('routes', () => {
  it.each(['/', '/category', '/history', '/login'])('%s loads through the fallback entry page', async (path) => {
    const { page, console } = await browser.current.open(path, {});
    await page.waitForSelector('h1');
    expect(await page.title()).toBe('quorvel-log デスクトップアプリ');
    expect(console.filter((line) => line.startsWith('pageerror'))).toEqual([]);
    await page.close();
  });
});
