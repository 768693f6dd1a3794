#!/usr/bin/env node
// What a user gets from the window: the real executable (its real command table and page, the
// test build trusting the test CA) against a bare WebKitGTK program, both started by
// WebKitWebDriver with --automation and run alternately after one warm-up each.
//
//   - process start (/proc/<pid>/stat) to the first contentful paint, and to the frame that first
//     shows the page's own content: the sign-in page of a new user, the home page of a signed-in
//     user whose month comes from a loopback HTTPS fake answering after 50 ms;
//   - 1000 sequential and 1000 concurrent round trips of check_security_lockout (bare: postMessage
//     answered through its reply promise);
//   - PSS, USS and anonymous memory of the process tree at load + 1 s, load + 10 s, and after
//     each of five visits of every page (the header's buttons, as a user moves);
//   - 50 concurrent get_record_history calls with the fake answering after 200 ms (wall time /
//     one call), and the TLS connections the fake accepted for 50 sequential and 50 concurrent.
//
// Hermetic: https_proxy points at a closed loopback port and no_proxy=127.0.0.1, so only the fake
// is reached.
//
//   node bench/window_bench.mjs --app <quorvel-log> --bare <bench_bare_webkit> --tls <dir>
//                               --out <json> [--rounds 5] [--visits 5]
import { spawn } from 'node:child_process';
import { mkdtempSync, mkdirSync, readFileSync, readdirSync, rmSync, writeFileSync } from 'node:fs';
import { createServer as createHttpsServer } from 'node:https';
import { createSecureServer } from 'node:http2';
import { cpus, loadavg, tmpdir, totalmem } from 'node:os';
import { dirname, join } from 'node:path';
import { freePort } from '../tests/support/free_port.mjs';

const args = {};
for (let i = 2; i < process.argv.length; i += 2) args[process.argv[i].replace(/^--/, '')] = process.argv[i + 1];
for (const key of ['app', 'bare', 'tls', 'out']) if (!args[key]) throw new Error(`--${key} is required`);
const rounds = Number(args.rounds ?? 5);
// Visits 4 and 5 show whether what visits 2 and 3 add levels off.
const visits = Math.max(3, Number(args.visits ?? 5));
const REQUEST_TIMEOUT_MS = 120_000;
const CLK_TCK = 100;

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

// ---- clocks: /proc start times are in ticks since boot ----

// Epoch milliseconds of boot. The start ticks count CLOCK_BOOTTIME, which is Node's monotonic
// clock on a machine that never sleeps; /proc/uptime is not reliable on every virtual machine.
function bootEpochMs() {
  return Date.now() - Number(process.hrtime.bigint()) / 1e6;
}

function startEpochMs(pid, boot) {
  const stat = readFileSync(`/proc/${pid}/stat`, 'utf8');
  const fields = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
  return boot + (Number(fields[19]) / CLK_TCK) * 1000;
}

// ---- processes and memory ----

function processTable() {
  const children = new Map();
  for (const name of readdirSync('/proc')) {
    if (!/^\d+$/.test(name)) continue;
    try {
      const stat = readFileSync(`/proc/${name}/stat`, 'utf8');
      const ppid = Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[1]);
      if (!children.has(ppid)) children.set(ppid, []);
      children.get(ppid).push(Number(name));
    } catch {
      // gone meanwhile
    }
  }
  return children;
}

function descendants(root) {
  const children = processTable();
  const all = [root];
  for (let i = 0; i < all.length; i++) all.push(...(children.get(all[i]) ?? []));
  return all;
}

// The program WebKitWebDriver started: its child running the given executable.
async function programPid(driverPid, binary) {
  for (let i = 0; i < 400; i++) {
    for (const pid of descendants(driverPid).slice(1)) {
      try {
        const exe = readFileSync(`/proc/${pid}/cmdline`, 'utf8').split('\0')[0];
        if (exe === binary) return pid;
      } catch {
        // gone meanwhile
      }
    }
    await sleep(5);
  }
  throw new Error(`${binary} did not start`);
}

// PSS, USS and anonymous memory in KiB, in total and per process name ("main" for the program
// itself). PSS and USS move with what other processes on the machine map of the same libraries;
// anonymous memory (heaps, JIT, buffers) is the process's own.
function memory(root) {
  const out = { pss_kib: 0, uss_kib: 0, anon_kib: 0, by_process: {} };
  const pids = descendants(root);
  for (const pid of pids) {
    try {
      const rollup = readFileSync(`/proc/${pid}/smaps_rollup`, 'utf8');
      const field = (name) => Number(rollup.match(new RegExp(`^${name}:\\s+(\\d+) kB`, 'm'))?.[1] ?? 0);
      const pss = field('Pss');
      const uss = field('Private_Clean') + field('Private_Dirty');
      const anon = field('Anonymous');
      const name = pid === root ? 'main' : readFileSync(`/proc/${pid}/comm`, 'utf8').trim();
      out.pss_kib += pss;
      out.uss_kib += uss;
      out.anon_kib += anon;
      const entry = (out.by_process[name] ??= { pss_kib: 0, uss_kib: 0, anon_kib: 0 });
      entry.pss_kib += pss;
      entry.uss_kib += uss;
      entry.anon_kib += anon;
    } catch {
      // gone meanwhile
    }
  }
  out.processes = pids.length;
  return out;
}

// ---- the loopback API fake ----

const tls = {
  key: readFileSync(join(args.tls, 'server.key')),
  cert: readFileSync(join(args.tls, 'server.pem')),
};

function localDate(offsetDays = 0) {
  const d = new Date(Date.now() + offsetDays * 86_400_000);
  const pad = (n) => String(n).padStart(2, '0');
  return `${d.getFullYear()}-${pad(d.getMonth() + 1)}-${pad(d.getDate())}`;
}

const CATEGORIES = [
  { id: 1, user_id: 'bench', name: '仕事', color: '#34c759', sort_order: 1, category_type: 'duration', unit: '時間',
    created_at: '2025-01-01T00:00:00Z', updated_at: '2025-01-01T00:00:00Z' },
  { id: 2, user_id: 'bench', name: '読書', color: '#007aff', sort_order: 2, category_type: 'one_shot', unit: 'ページ',
    created_at: '2025-01-01T00:00:00Z', updated_at: '2025-01-01T00:00:00Z' },
];

// A month in use: workdays in, break, back and out, a reading entry every third day.
function monthRecords(year, month) {
  const now = new Date();
  const records = [];
  if (year > now.getFullYear() || (year === now.getFullYear() && month > now.getMonth() + 1)) return records;
  const current = year === now.getFullYear() && month === now.getMonth() + 1;
  const last = current ? now.getDate() : new Date(year, month, 0).getDate();
  let id = 1;
  const pad = (n) => String(n).padStart(2, '0');
  const add = (day, time, action, category, value) => {
    const date = `${year}-${pad(month)}-${pad(day)}`;
    const datetime = `${date}T${time}:00+09:00`;
    const record = { id: id++, action, date, memo: '', category_id: category.id, category_name: category.name,
      category_type: category.category_type, unit: category.unit, category_color: category.color, datetime,
      created_at: datetime, updated_at: datetime };
    if (value !== undefined) record.value = value;
    records.push(record);
  };
  for (let day = 1; day <= last; day++) {
    const weekday = new Date(year, month - 1, day).getDay();
    if (weekday !== 0 && weekday !== 6) {
      add(day, '09:00', 'in', CATEGORIES[0]);
      add(day, '12:00', 'break', CATEGORIES[0]);
      add(day, '13:00', 'back', CATEGORIES[0]);
      if (day !== last) add(day, '18:00', 'out', CATEGORIES[0]);
    }
    if (day % 3 === 0 || day === last) add(day, '20:00', 'log', CATEGORIES[1], 10 + day);
  }
  return records;
}

// The answer to one request: status and JSON body.
function answerFor(url) {
  if (url.pathname === '/health') return [200, { status: 'ok' }];
  if (url.pathname === '/desktop/categories') return [200, { success: true, categories: CATEGORIES }];
  if (url.pathname === '/desktop/record/history') {
    const records = monthRecords(Number(url.searchParams.get('year')), Number(url.searchParams.get('month')));
    return [200, { success: true, records }];
  }
  if (url.pathname === '/desktop/record/status') return [200, { is_working: false }];
  return [404, { error: 'not found' }];
}

// Answers after `latencyMs`, each answer in one write, Nagle off; offers HTTP/2 and HTTP/1.1 as an
// API server does; counts accepted TLS connections and requests per protocol.
// With `http1Only` the fake speaks HTTP/1.1 alone (keep-alive), like a plain HTTPS server.
// Each answer's bytes are made once per request line and day: made per request, a burst of 50 month
// answers cost the fake about 0.5 ms each, one after another, on top of the latency it adds.
function startFake(http1Only = false) {
  const fake = { latencyMs: 50, connections: 0, requests: {} };
  const answers = new Map();
  const create = http1Only ? (options, handler) => createHttpsServer({ ...options, keepAliveTimeout: 60_000 }, handler)
                           : (options, handler) => createSecureServer({ ...options, allowHTTP1: true }, handler);
  const server = create({ ...tls }, (request, response) => {
    fake.requests[request.httpVersion] = (fake.requests[request.httpVersion] ?? 0) + 1;
    const key = `${localDate()} ${request.url}`;
    let answer = answers.get(key);
    if (!answer) {
      const [status, body] = answerFor(new URL(request.url, 'https://127.0.0.1'));
      answer = { status, bytes: Buffer.from(JSON.stringify(body)) };
      answers.set(key, answer);
    }
    request.resume();
    request.on('end', () => {
      setTimeout(() => {
        response.writeHead(answer.status, { 'content-type': 'application/json', 'content-length': answer.bytes.length });
        response.end(answer.bytes);
      }, fake.latencyMs);
    });
  });
  const sockets = new Set();
  server.on('secureConnection', (socket) => {
    socket.setNoDelay(true);
    fake.connections++;
    sockets.add(socket);
    socket.on('close', () => sockets.delete(socket));
  });
  return new Promise((resolve) => {
    server.listen(0, '127.0.0.1', () => {
      fake.url = `https://127.0.0.1:${server.address().port}`;
      fake.close = () => new Promise((r) => {
        server.close(() => r());
        for (const socket of sockets) socket.destroy();
      });
      resolve(fake);
    });
  });
}

// ---- the user's data folder ----

function base64url(text) {
  return Buffer.from(text).toString('base64url');
}

// A signed-in user: a product JWT valid for a day and the stored profile, as sign-in leaves them.
function signedInHome() {
  const home = mkdtempSync(join(tmpdir(), 'window-bench-'));
  const folder = join(home, 'com.tarnwick.quorvel-log');
  mkdirSync(folder, { mode: 0o700 });
  const now = Math.floor(Date.now() / 1000);
  const jwt = [
    base64url(JSON.stringify({ alg: 'HS256', typ: 'JWT' })),
    base64url(JSON.stringify({ sub: 'bench-user', email: 'hanako@example.com', iat: now - 60, exp: now + 86_400 })),
    'c2ln',
  ].join('.');
  const store = {
    api_jwt_token: jwt,
    google_user_profile: { id: 'bench-user', email: 'hanako@example.com', name: '山田 花子', picture: null,
      verified_email: true, locale: 'ja' },
  };
  writeFileSync(join(folder, 'quorvel-log-secure.json'), JSON.stringify(store, null, 2), { mode: 0o600 });
  return home;
}

// ---- one run under WebKitWebDriver ----

class Driver {
  static async start(env) {
    const driver = new Driver();
    driver.port = await freePort();
    // The driver's children (the program) write to the driver's output: the last lines are kept
    // for the report of a failed run.
    driver.process = spawn('WebKitWebDriver', [`--port=${driver.port}`], { env, stdio: ['ignore', 'pipe', 'pipe'] });
    driver.output = [];
    const keep = (chunk) => {
      driver.output.push(...String(chunk).split('\n').filter(Boolean));
      driver.output.splice(0, Math.max(0, driver.output.length - 20));
    };
    driver.process.stdout.on('data', keep);
    driver.process.stderr.on('data', keep);
    for (let i = 0; i < 200; i++) {
      try {
        await driver.request('GET', '/status');
        return driver;
      } catch {
        await sleep(25);
      }
    }
    throw new Error('WebKitWebDriver did not start');
  }

  async request(method, path, body) {
    const response = await fetch(`http://127.0.0.1:${this.port}${path}`, {
      method,
      headers: { 'content-type': 'application/json' },
      body: body === undefined ? undefined : JSON.stringify(body),
      signal: AbortSignal.timeout(REQUEST_TIMEOUT_MS),
    });
    const json = await response.json();
    if (!response.ok) {
      throw new Error(`${method} ${path}: ${response.status} ${JSON.stringify(json)}\n  ` +
        (this.output ?? []).join('\n  '));
    }
    return json.value;
  }

  async open(binary) {
    this.session = (await this.request('POST', '/session', {
      capabilities: { alwaysMatch: {
        'webkitgtk:browserOptions': { binary, args: ['--automation'] },
        pageLoadStrategy: 'none',
        timeouts: { script: REQUEST_TIMEOUT_MS, pageLoad: REQUEST_TIMEOUT_MS, implicit: 0 },
      } },
    })).sessionId;
  }

  // Until the program's own page has replaced the view's first, empty document.
  async waitForOrigin(origin) {
    for (let i = 0; i < 2000; i++) {
      const href = await this.request('POST', `/session/${this.session}/execute/sync`,
        { script: 'return location.href', args: [] }).catch(() => '');
      if (typeof href === 'string' && href.startsWith(origin)) return;
      await sleep(5);
    }
    throw new Error(`the page never reached ${origin}`);
  }

  executeAsync(script, scriptArgs = []) {
    return this.request('POST', `/session/${this.session}/execute/async`, { script, args: scriptArgs });
  }

  async stop() {
    if (this.session) await this.request('DELETE', `/session/${this.session}`).catch(() => {});
    this.process.kill();
    await new Promise((r) => (this.process.exitCode !== null ? r() : this.process.once('exit', r)));
  }
}

// Waits in the page for the first contentful paint, the load event and the first frame that
// shows `selector` (null when it was there before this script ran: then that instant is unknown).
const PAGE_READY = `
  const [selector, done] = arguments;
  const started = performance.now();
  const present = () => selector === null || document.querySelector(selector) !== null;
  let shown = present() ? null : undefined;
  const frame = () => {
    if (shown === undefined && present()) shown = performance.now();
    const fcp = performance.getEntriesByType('paint').find((e) => e.name === 'first-contentful-paint');
    const nav = performance.getEntriesByType('navigation')[0];
    if (shown !== undefined && fcp && document.readyState === 'complete' && nav && nav.loadEventEnd > 0) {
      const resources = performance.getEntriesByType('resource');
      done({ timeOrigin: performance.timeOrigin, fcp: fcp.startTime, shown, scriptStart: started,
             load: nav.loadEventEnd, domContentLoaded: nav.domContentLoadedEventEnd, path: location.pathname,
             lastResource: Math.max(nav.responseEnd, ...resources.map((e) => e.responseEnd)),
             resources: resources.length });
    } else requestAnimationFrame(frame);
  };
  requestAnimationFrame(frame);`;

// Round trips; the call is the application's bridge or the bare program's message handler.
const ROUND_TRIPS = `
  const [kind, count, done] = arguments;
  const call = kind === 'app'
    ? () => window.__VELTRIN__.invoke('check_security_lockout')
    : () => window.webkit.messageHandlers.bench.postMessage({ cmd: 'check_security_lockout' });
  (async () => {
    await call();
    let t = performance.now();
    for (let i = 0; i < count; i++) await call();
    const sequential = performance.now() - t;
    t = performance.now();
    await Promise.all(Array.from({ length: count }, call));
    const concurrent = performance.now() - t;
    done({ sequential, concurrent });
  })().catch((e) => done({ error: String(e) }));`;

// Clicks a header button by its text, or the product link, and waits for `selector`.
const VISIT = `
  const [target, selector, done] = arguments;
  const t = performance.now();
  const control = target === '/'
    ? document.querySelector('a.brand')
    : Array.from(document.querySelectorAll('header button')).find((b) => b.textContent.trim() === target);
  if (!control) { done({ error: 'no control ' + target }); return; }
  control.click();
  const check = () => (document.querySelector(selector) ? done({ ms: performance.now() - t, path: location.pathname })
                                                         : requestAnimationFrame(check));
  requestAnimationFrame(check);`;

const HISTORY_CALLS = `
  const [concurrent, count, done] = arguments;
  const now = new Date();
  const call = () => window.__VELTRIN__.invoke('get_record_history', { year: now.getFullYear(), month: now.getMonth() + 1 });
  (async () => {
    const t = performance.now();
    if (concurrent) await Promise.all(Array.from({ length: count }, call));
    else for (let i = 0; i < count; i++) await call();
    done({ ms: performance.now() - t });
  })().catch((e) => done({ error: String(e) }));`;

const SIGN_IN = 'main.full-page button';
const HOME = 'li.category-row';
const PAGES = [
  ['カテゴリー', '.category-page .category-list', '/category'],
  ['履歴', '.day-heading', '/history'],
  ['/', HOME, '/'],
];

// One call, 50 concurrent, then the connections the fake accepted for 50 sequential and 50
// concurrent calls, all answered after 200 ms.
async function historyCalls(driver, fake, result) {
  fake.latencyMs = 200;
  const requestsBefore = { ...fake.requests };
  const one = check(await driver.executeAsync(HISTORY_CALLS, [false, 1]), 'one call');
  const burst = check(await driver.executeAsync(HISTORY_CALLS, [true, 50]), 'burst');
  result.history_one_ms = one.ms;
  result.history_burst_ms = burst.ms;
  let before = fake.connections;
  check(await driver.executeAsync(HISTORY_CALLS, [false, 50]), 'sequential calls');
  result.handshakes_sequential = fake.connections - before;
  before = fake.connections;
  check(await driver.executeAsync(HISTORY_CALLS, [true, 50]), 'concurrent calls');
  result.handshakes_concurrent = fake.connections - before;
  result.history_requests_by_protocol = Object.fromEntries(
    Object.entries(fake.requests).map(([v, n]) => [v, n - (requestsBefore[v] ?? 0)]));
  fake.latencyMs = 50;
}

function check(result, what) {
  if (result?.error) throw new Error(`${what}: ${result.error}`);
  return result;
}

// kind: 'bare', 'new' (the application, a new user), 'signed' (the application, signed in, every
// measure) or 'signed-h1' (signed in against the HTTP/1.1 fake: start and the calls only).
async function run(kind, fakes) {
  const binary = kind === 'bare' ? args.bare : args.app;
  const fake = kind === 'signed-h1' ? fakes.http1 : fakes.http2;
  const signedIn = kind.startsWith('signed');
  const dataHome = signedIn ? signedInHome() : mkdtempSync(join(tmpdir(), 'window-bench-'));
  const proxyPort = await freePort();  // closed: nothing listens there
  const env = {
    ...process.env,
    XDG_DATA_HOME: dataHome,
    RECORD_API_URL: fake.url,
    AUTH_API_URL: fake.url,
    https_proxy: `http://127.0.0.1:${proxyPort}`,
    HTTPS_PROXY: `http://127.0.0.1:${proxyPort}`,
    http_proxy: `http://127.0.0.1:${proxyPort}`,
    no_proxy: '127.0.0.1',
    NO_PROXY: '127.0.0.1',
  };
  fake.latencyMs = 50;
  const driver = await Driver.start(env);
  const result = { kind };
  try {
    const boot = bootEpochMs();
    const opening = driver.open(binary);
    const pid = await programPid(driver.process.pid, binary);
    const start = startEpochMs(pid, boot);
    await opening;
    await driver.waitForOrigin(kind === 'bare' ? 'bare://' : 'veltrin://');
    const selector = kind === 'bare' ? 'p' : kind === 'new' ? SIGN_IN : HOME;
    if (kind === 'signed-h1') {
      check(await driver.executeAsync(PAGE_READY, [selector]), 'page');
      await historyCalls(driver, fake, result);
      return result;
    }
    const ready = check(await driver.executeAsync(PAGE_READY, [selector]), 'page');
    result.path = ready.path;
    result.fcp_ms = ready.timeOrigin + ready.fcp - start;
    result.shown_ms = ready.shown === null ? null : ready.timeOrigin + ready.shown - start;
    result.navigation_start_ms = ready.timeOrigin - start;
    result.dcl_ms = ready.timeOrigin + ready.domContentLoaded - start;
    result.last_resource_ms = ready.timeOrigin + ready.lastResource - start;
    result.resources = ready.resources;
    const loaded = ready.timeOrigin + ready.load;
    result.load_ms = loaded - start;

    await sleep(Math.max(0, loaded + 1000 - Date.now()));
    result.memory_load_1s = memory(pid);
    await sleep(Math.max(0, loaded + 10_000 - Date.now()));
    result.memory_load_10s = memory(pid);

    if (kind !== 'signed') {
      const trips = check(await driver.executeAsync(ROUND_TRIPS, [kind === 'bare' ? 'bare' : 'app', 1000]), 'round trips');
      result.roundtrips_sequential_ms = trips.sequential;
      result.roundtrips_concurrent_ms = trips.concurrent;
    }
    if (kind === 'bare') {
      // Idle as long as the application's first three visits take, for the "after every page" figure.
      await sleep(6000);
      result.memory_after_visits = [memory(pid)];
    }
    if (kind === 'signed') {
      result.visits = [];
      result.memory_after_visits = [];
      for (let visit = 0; visit < visits; visit++) {
        const times = {};
        for (const [target, pageSelector, path] of PAGES) {
          const moved = check(await driver.executeAsync(VISIT, [target, pageSelector]), `visit ${path}`);
          if (moved.path !== path) throw new Error(`visit ${path} ended on ${moved.path}`);
          times[path] = moved.ms;
          await sleep(300);
        }
        result.visits.push(times);
        await sleep(1000);
        result.memory_after_visits.push(memory(pid));
      }

      await historyCalls(driver, fake, result);
    }
  } catch (error) {
    // What was measured before the failure is kept with it.
    error.partial = result;
    throw error;
  } finally {
    await driver.stop();
    rmSync(dataHome, { recursive: true, force: true });
  }
  return result;
}

// ---- summary ----

const stats = (values) => {
  const s = values.filter((v) => typeof v === 'number' && Number.isFinite(v)).sort((a, b) => a - b);
  if (s.length === 0) return null;
  const median = s.length % 2 ? s[(s.length - 1) / 2] : (s[s.length / 2 - 1] + s[s.length / 2]) / 2;
  return { min: s[0], median, max: s[s.length - 1], n: s.length };
};

// Ratios round by round: each application run against the bare run of its round.
function ratio(appRuns, bareRuns, pick) {
  const values = [];
  for (const appRun of appRuns) {
    const bareRun = bareRuns.find((r) => r.round === appRun.round);
    if (!bareRun) continue;
    const a = pick(appRun);
    const b = pick(bareRun);
    if (typeof a === 'number' && typeof b === 'number' && b > 0) values.push(a / b);
  }
  return stats(values);
}

const fakes = { http2: await startFake(), http1: await startFake(true) };
const runs = { bare: [], new: [], signed: [], 'signed-h1': [] };
const failures = [];
const load = [loadavg()[0]];
const line = (r) => {
  const mib = (m) => (m ? (m.pss_kib / 1024).toFixed(0) : '-');
  const ms = (v) => (typeof v === 'number' ? `${v.toFixed(0)} ms` : '-');
  const parts = r.fcp_ms === undefined ? [] : [`fcp ${ms(r.fcp_ms)}`, `shown ${ms(r.shown_ms)}`,
    `PSS +1s ${mib(r.memory_load_1s)} +10s ${mib(r.memory_load_10s)} visits ${(r.memory_after_visits ?? []).map(mib).join('/')} MiB`];
  if (r.roundtrips_sequential_ms !== undefined) {
    parts.push(`1000 trips ${r.roundtrips_sequential_ms.toFixed(0)}/${r.roundtrips_concurrent_ms.toFixed(0)} ms`);
  }
  if (r.history_one_ms !== undefined) {
    parts.push(`history 1 ${r.history_one_ms.toFixed(0)} ms, 50 ${r.history_burst_ms.toFixed(0)} ms, ` +
      `handshakes ${r.handshakes_sequential}/${r.handshakes_concurrent}`);
  }
  return parts.join(', ');
};
try {
  // One unreported warm-up each fills the file cache.
  for (const kind of ['bare', 'new', 'signed']) await run(kind, fakes);
  for (let round = 0; round < rounds; round++) {
    const order = round % 2 ? ['signed-h1', 'signed', 'new', 'bare'] : ['bare', 'new', 'signed', 'signed-h1'];
    for (const kind of order) {
      // A run that fails is reported and left out; the others still count.
      try {
        const r = await run(kind, fakes);
        r.round = round + 1;
        runs[kind].push(r);
        console.log(`round ${round + 1} ${kind.padEnd(9)} ${line(r)}`);
      } catch (error) {
        failures.push({ round: round + 1, kind, error: String(error), measured: error.partial });
        console.log(`round ${round + 1} ${kind.padEnd(9)} failed: ${error}`);
      }
    }
    load.push(loadavg()[0]);
    mkdirSync(dirname(args.out), { recursive: true });
    writeFileSync(args.out, JSON.stringify({ partial: true, rounds: round + 1, runs, failures }, null, 2) + '\n');
  }
} finally {
  await fakes.http2.close();
  await fakes.http1.close();
}

// Per signed-in run, each later visit against visit 1: the difference in MiB and the ratio, for the
// tree's PSS, USS and anonymous memory, and the PSS and anonymous difference of each process.
function growthAfterVisits(signedRuns) {
  const series = signedRuns.map((r) => r.memory_after_visits ?? []).filter((v) => v.length === visits);
  const later = Array.from({ length: visits - 1 }, (_, i) => i + 1);
  const mib = (kib) => kib / 1024;
  const of = (field) => Object.fromEntries(later.flatMap((i) => [
    [`visit${i + 1}_mib`, stats(series.map((v) => mib(v[i][field] - v[0][field])))],
    [`visit${i + 1}_ratio`, stats(series.map((v) => v[i][field] / v[0][field]))],
  ]));
  const names = [...new Set(series.flatMap((v) => Object.keys(v[0].by_process)))];
  const byProcess = (field) => Object.fromEntries(names.map((n) => [n, Object.fromEntries(later.map((i) => [
    `visit${i + 1}_mib`,
    stats(series.map((v) => mib((v[i].by_process[n]?.[field] ?? 0) - (v[0].by_process[n]?.[field] ?? 0)))),
  ]))]));
  return { visits, pss: of('pss_kib'), uss: of('uss_kib'), anon: of('anon_kib'), pss_by_process: byProcess('pss_kib'),
    anon_by_process: byProcess('anon_kib') };
}

const pssAt = (key) => (r) => r[key]?.pss_kib;
const ussAt = (key) => (r) => r[key]?.uss_kib;
// The bare run idles once; the application's figure stays the one after its third visit.
const thirdVisit = (field) => (r) => (r.kind === 'bare' ? r.memory_after_visits?.[0] : r.memory_after_visits?.[2])?.[field];
const summary = {
  fcp_ratio_sign_in: ratio(runs.new, runs.bare, (r) => r.fcp_ms),
  fcp_ratio_home: ratio(runs.signed, runs.bare, (r) => r.fcp_ms),
  // The bare page's content is its first contentful paint.
  shown_ratio_sign_in: ratio(runs.new, runs.bare, (r) => r.shown_ms ?? (r.kind === 'bare' ? r.fcp_ms : null)),
  shown_ratio_home: ratio(runs.signed, runs.bare, (r) => r.shown_ms ?? (r.kind === 'bare' ? r.fcp_ms : null)),
  roundtrips_sequential_ratio: ratio(runs.new, runs.bare, (r) => r.roundtrips_sequential_ms),
  roundtrips_concurrent_ratio: ratio(runs.new, runs.bare, (r) => r.roundtrips_concurrent_ms),
  pss_ratio_load_1s: ratio(runs.new, runs.bare, pssAt('memory_load_1s')),
  pss_ratio_load_10s: ratio(runs.new, runs.bare, pssAt('memory_load_10s')),
  uss_ratio_load_10s: ratio(runs.new, runs.bare, ussAt('memory_load_10s')),
  pss_ratio_signed_load_10s: ratio(runs.signed, runs.bare, pssAt('memory_load_10s')),
  pss_ratio_after_visits: ratio(runs.signed, runs.bare, thirdVisit('pss_kib')),
  uss_ratio_after_visits: ratio(runs.signed, runs.bare, thirdVisit('uss_kib')),
  // What later visits of every page add to what the first left (goal: nothing).
  growth_after_visits: growthAfterVisits(runs.signed),
  history_burst_over_one: stats(runs.signed.map((r) => r.history_burst_ms / r.history_one_ms)),
  history_burst_over_one_http1: stats(runs['signed-h1'].map((r) => r.history_burst_ms / r.history_one_ms)),
  figures: {},
};
for (const kind of Object.keys(runs)) {
  const f = (pick) => stats(runs[kind].map(pick));
  summary.figures[kind] = {
    fcp_ms: f((r) => r.fcp_ms),
    shown_ms: f((r) => r.shown_ms),
    navigation_start_ms: f((r) => r.navigation_start_ms),
    dcl_ms: f((r) => r.dcl_ms),
    last_resource_ms: f((r) => r.last_resource_ms),
    load_ms: f((r) => r.load_ms),
    roundtrips_sequential_ms: f((r) => r.roundtrips_sequential_ms),
    roundtrips_concurrent_ms: f((r) => r.roundtrips_concurrent_ms),
    pss_load_1s_kib: f(pssAt('memory_load_1s')),
    pss_load_10s_kib: f(pssAt('memory_load_10s')),
    uss_load_10s_kib: f(ussAt('memory_load_10s')),
    pss_after_visits_kib: Array.from({ length: visits }, (_, i) => f((r) => r.memory_after_visits?.[i]?.pss_kib)),
    anon_after_visits_kib: Array.from({ length: visits }, (_, i) => f((r) => r.memory_after_visits?.[i]?.anon_kib)),
    history_one_ms: f((r) => r.history_one_ms),
    history_burst_ms: f((r) => r.history_burst_ms),
    handshakes_sequential: f((r) => r.handshakes_sequential),
    handshakes_concurrent: f((r) => r.handshakes_concurrent),
  };
}
const machine = { cpus: cpus().length, cpu: cpus()[0]?.model, memory_gib: +(totalmem() / 2 ** 30).toFixed(1),
  load_1min: stats(load), date: new Date().toISOString() };

const fmt = (s, digits = 2) => (s ? `${s.median.toFixed(digits)} (${s.min.toFixed(digits)}–${s.max.toFixed(digits)})` : '-');
console.log(`\n${rounds} rounds, load ${fmt(machine.load_1min, 1)}; ratio median (min–max), goal`);
const goals = [
  ['fcp_ratio_sign_in', 'FCP, sign-in page / bare', '<= 1.25'],
  ['shown_ratio_sign_in', 'sign-in button shown / bare FCP', ''],
  ['fcp_ratio_home', 'FCP, home page / bare', ''],
  ['shown_ratio_home', 'home rows shown / bare FCP', ''],
  ['roundtrips_sequential_ratio', '1000 sequential round trips', ''],
  ['roundtrips_concurrent_ratio', '1000 concurrent round trips', ''],
  ['pss_ratio_load_1s', 'PSS load + 1 s', ''],
  ['pss_ratio_load_10s', 'PSS load + 10 s', '<= 1.25'],
  ['uss_ratio_load_10s', 'USS load + 10 s', ''],
  ['pss_ratio_after_visits', 'PSS after every page x3', '<= 1.4'],
  ['uss_ratio_after_visits', 'USS after every page x3', ''],
  ['history_burst_over_one', '50 concurrent / one call (h2 fake)', '<= 1.3'],
  ['history_burst_over_one_http1', '50 concurrent / one call (h1 fake)', '<= 1.3'],
];
for (const [key, label, goal] of goals) console.log(`${label.padEnd(34)} ${fmt(summary[key]).padEnd(24)} ${goal}`);
console.log('\nmedian ms from process start     navigationStart  DCL  last resource  FCP  content shown');
for (const kind of ['bare', 'new', 'signed']) {
  const f = summary.figures[kind];
  const m = (x) => (x ? x.median.toFixed(0) : '-').padStart(6);
  console.log(`${kind.padEnd(32)} ${m(f.navigation_start_ms)} ${m(f.dcl_ms)} ${m(f.last_resource_ms)} ${m(f.fcp_ms)} ${m(f.shown_ms)}`);
}
const sf = summary.figures.signed;
for (const kind of ['signed', 'signed-h1']) {
  const f = summary.figures[kind];
  console.log(`TLS handshakes (${kind === 'signed' ? 'h2' : 'h1'} fake), 50 sequential ${fmt(f.handshakes_sequential, 0)}, ` +
    `50 concurrent ${fmt(f.handshakes_concurrent, 0)}`);
}
const later = Array.from({ length: visits - 1 }, (_, i) => `visit${i + 2}_mib`);
const perVisit = (list) => list.map((s) => (s ? (s.median / 1024).toFixed(1) : '-')).join(' / ');
console.log(`PSS after visits 1-${visits} (MiB, signed-in): ${perVisit(sf.pss_after_visits_kib)}`);
console.log(`anonymous after visits 1-${visits} (MiB, signed-in): ${perVisit(sf.anon_after_visits_kib)}`);
const growth = summary.growth_after_visits;
const signedMib = (s) => (s ? `${s.median >= 0 ? '+' : ''}${s.median.toFixed(1)}` : '-');
for (const field of ['pss', 'uss', 'anon']) {
  const g = growth[field];
  console.log(`${field.toUpperCase()} growth over visit 1, visits 2-${visits} (median MiB): ` +
    later.map((k) => signedMib(g[k])).join(' / '));
}
for (const field of ['pss', 'anon']) {
  console.log(`${field.toUpperCase()} growth by process, visits 2-${visits} over visit 1 (median MiB): ` +
    Object.entries(growth[`${field}_by_process`]).map(([n, g]) => `${n} ${later.map((k) => signedMib(g[k])).join(' / ')}`)
      .join(', '));
}
const names = [...new Set([...runs.new, ...runs.bare].flatMap((r) => Object.keys(r.memory_load_10s.by_process)))];
console.log('PSS at load + 10 s by process (median MiB): ' + names.map((n) => {
  const m = (list) => (stats(list.map((r) => r.memory_load_10s.by_process[n]?.pss_kib ?? 0))?.median ?? 0) / 1024;
  return `${n} ${m(runs.new).toFixed(1)} vs ${m(runs.bare).toFixed(1)}`;
}).join(', '));

mkdirSync(dirname(args.out), { recursive: true });
writeFileSync(args.out, JSON.stringify({ machine, rounds, summary, runs, failures }, null, 2) + '\n');
console.log(`\nresults: ${args.out}`);
