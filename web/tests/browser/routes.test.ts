import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { launch, type Browser } from './harness';

let browser: Browser;
beforeAll(async () => {
  browser = await launch();
});
afterAll(async () => {
  await browser?.close();
});

describe('routes', () => {
  it.each(['/', '/category', '/history', '/login'])('%s loads through the fallback entry page', async (path) => {
    const { page, console } = await browser.open(path, {});
    await page.waitForSelector('h1');
    expect(await page.title()).toBe('quorvel-log デスクトップアプリ');
    expect(console.filter((line) => line.startsWith('pageerror'))).toEqual([]);
    await page.close();
  });
});
