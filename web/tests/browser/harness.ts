import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { chromium, type BrowserContext, type Page } from 'playwright-core';
import { afterAll, beforeAll, inject } from 'vitest';

/** A scripted answer of the fake bridge: a result, a rejection text, a thrown Error, or no
 *  answer until the test settles it with `settle`. */
export type Reply = { ok: unknown } | { reject: string } | { error: string } | { hold: true };
/** Per command: one reply for every call, or a list used in turn (the last one repeats). */
export type Replies = Record<string, Reply | Reply[]>;

export interface Call {
  cmd: string;
  args?: Record<string, unknown>;
}

// Installed before the page's own scripts: records every call and answers from the script.
function installFakeBridge(replies: Replies) {
  const state = {
    calls: [] as { cmd: string; args?: unknown }[],
    replies,
    held: [] as { cmd: string; resolve: (v: unknown) => void; reject: (e: unknown) => void }[],
    listeners: {} as Record<string, ((e: unknown) => void)[]>,
    historyAtLoad: history.length
  };
  const answer = (reply: Reply, resolve: (v: unknown) => void, reject: (e: unknown) => void) => {
    if ('ok' in reply) resolve(reply.ok);
    else if ('reject' in reply) reject(reply.reject);
    else if ('error' in reply) reject(new Error(reply.error));
  };
  (window as any).__fake = {
    state,
    emit(event: string, payload: unknown) {
      for (const handler of state.listeners[event] ?? []) handler({ event, payload });
    },
    settle(cmd: string, reply: Reply) {
      const index = state.held.findIndex((h) => h.cmd === cmd);
      if (index < 0) throw new Error(`no held call of ${cmd}`);
      const [held] = state.held.splice(index, 1);
      answer(reply, held.resolve, held.reject);
    }
  };
  (window as any).__VELTRIN__ = {
    invoke(cmd: string, args?: unknown) {
      state.calls.push(args === undefined ? { cmd } : { cmd, args: JSON.parse(JSON.stringify(args)) });
      return new Promise((resolve, reject) => {
        const script = state.replies[cmd];
        if (script === undefined) return reject(`Command ${cmd} not found`);
        const reply = Array.isArray(script) ? (script.length > 1 ? script.shift()! : script[0]) : script;
        if ('hold' in reply) state.held.push({ cmd, resolve, reject });
        else answer(reply, resolve, reject);
      });
    },
    listen(event: string, handler: (e: unknown) => void) {
      (state.listeners[event] ??= []).push(handler);
      return Promise.resolve(async () => {
        state.listeners[event] = state.listeners[event].filter((h) => h !== handler);
      });
    }
  };
}

const CHROMIUM_FLAGS = [
  '--no-sandbox',
  '--disable-gpu',
  '--disable-quic',
  '--no-first-run',
  '--disable-background-networking',
  '--disable-component-update',
  '--disable-sync'
];

export interface OpenOptions {
  /** A fixed clock for the page: Date.now() and new Date() always give this moment; timers run. */
  now?: string;
}

export interface Browser {
  open(path: string, replies: Replies, options?: OpenOptions): Promise<FakePage>;
  close(): Promise<void>;
}

export interface FakePage {
  page: Page;
  console: string[];
  calls(): Promise<Call[]>;
  commands(): Promise<string[]>;
  emit(event: string, payload: unknown): Promise<void>;
  settle(cmd: string, reply: Reply): Promise<void>;
  setReplies(replies: Replies): Promise<void>;
  path(): string;
  /** History entries added since the page loaded (0 when every navigation replaced). */
  historyGrowth(): Promise<number>;
}

export async function launch(): Promise<Browser> {
  const profile = mkdtempSync(join(tmpdir(), 'veltrin-chromium-'));
  const context: BrowserContext = await chromium.launchPersistentContext(profile, {
    executablePath: '/usr/bin/chromium',
    headless: true,
    args: CHROMIUM_FLAGS,
    locale: 'ja-JP',
    timezoneId: 'Asia/Tokyo',
    viewport: { width: 1280, height: 800 }
  });
  const baseUrl = inject('baseUrl');
  return {
    async open(path, replies, options = {}) {
      const page = await context.newPage();
      const console: string[] = [];
      page.on('console', (m) => console.push(m.text()));
      page.on('pageerror', (e) => console.push(`pageerror: ${e.message}`));
      if (options.now) await page.clock.setFixedTime(new Date(options.now));
      await page.addInitScript(installFakeBridge, replies);
      await page.goto(baseUrl + path);
      return {
        page,
        console,
        calls: () => page.evaluate(() => (window as any).__fake.state.calls),
        commands: async () => (await page.evaluate(() => (window as any).__fake.state.calls)).map((c: Call) => c.cmd),
        emit: (event, payload) => page.evaluate(([e, p]) => (window as any).__fake.emit(e, p), [event, payload] as const),
        settle: (cmd, reply) => page.evaluate(([c, r]) => (window as any).__fake.settle(c, r), [cmd, reply] as const),
        setReplies: (next) => page.evaluate((r) => Object.assign((window as any).__fake.state.replies, r), next),
        path: () => new URL(page.url()).pathname,
        historyGrowth: () => page.evaluate(() => history.length - (window as any).__fake.state.historyAtLoad)
      };
    },
    async close() {
      await context.close();
      rmSync(profile, { recursive: true, force: true });
    }
  };
}

/** One browser for the test file, closed after its last test. */
export function useBrowser(): { readonly current: Browser } {
  let browser: Browser | undefined;
  beforeAll(async () => {
    browser = await launch();
  });
  afterAll(async () => {
    await browser?.close();
  });
  return {
    get current() {
      if (!browser) throw new Error('the browser is not running');
      return browser;
    }
  };
}
