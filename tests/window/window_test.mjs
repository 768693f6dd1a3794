#!/usr/bin/env node
// The real window, driven through WebKitWebDriver: the page loads over the application's scheme,
// the bridge resolves and rejects as the page expects, answers and event payloads keep the
// members in the order the native side wrote them, a native event reaches a page listener,
// navigation away is refused, a screenshot is taken, and the home and history pages render a
// month of records (their screenshots are kept beside the first).
//
//   node tests/window/window_test.mjs --binary <quorvel-log-probe> --artifacts <dir>
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { mkdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { freePort } from '../support/free_port.mjs';

const args = {};
for (let i = 2; i < process.argv.length; i += 2) args[process.argv[i].replace(/^--/, '')] = process.argv[i + 1];
assert.ok(args.binary, '--binary is required');
const artifacts = args.artifacts ?? '.';

const REQUEST_TIMEOUT_MS = 60_000;
const WHOLE_TEST_TIMEOUT_MS = 240_000;
const LOG_LINE = /^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{6}Z (TRACE|DEBUG| INFO| WARN|ERROR) \S+: /;

const watchdog = setTimeout(() => {
  console.error('window test: gave up after', WHOLE_TEST_TIMEOUT_MS, 'ms');
  process.exit(1);
}, WHOLE_TEST_TIMEOUT_MS);

// The driver's children (the application) write to the driver's standard output.
const output = [];
const waiters = [];
function collect(stream) {
  let partial = '';
  stream.on('data', (chunk) => {
    partial += chunk;
    const lines = partial.split('\n');
    partial = lines.pop();
    for (const line of lines) {
      output.push(line);
      for (const w of [...waiters]) if (w.pattern.test(line)) { waiters.splice(waiters.indexOf(w), 1); w.resolve(line); }
    }
  });
}
function waitForLine(pattern, what) {
  const seen = output.find((line) => pattern.test(line));
  if (seen) return Promise.resolve(seen);
  return new Promise((resolve, reject) => {
    const timer = setTimeout(() => reject(new Error(`no output line for ${what}`)), REQUEST_TIMEOUT_MS);
    waiters.push({ pattern, resolve: (line) => { clearTimeout(timer); resolve(line); } });
  });
}

const port = await freePort();
const driver = spawn('WebKitWebDriver', [`--port=${port}`], { stdio: ['ignore', 'pipe', 'pipe'] });
collect(driver.stdout);
collect(driver.stderr);
const base = `http://127.0.0.1:${port}`;

async function request(method, path, body) {
  const response = await fetch(base + path, {
    method,
    headers: { 'content-type': 'application/json' },
    body: body === undefined ? undefined : JSON.stringify(body),
    signal: AbortSignal.timeout(REQUEST_TIMEOUT_MS),
  });
  const json = await response.json();
  if (!response.ok) throw new Error(`${method} ${path}: ${response.status} ${JSON.stringify(json)}`);
  return json.value;
}

async function waitForDriver() {
  for (let attempt = 0; attempt < 100; attempt++) {
    try {
      const status = await request('GET', '/status');
      if (status.ready !== false) return;
    } catch {
      // not listening yet
    }
    await new Promise((r) => setTimeout(r, 100));
  }
  throw new Error('WebKitWebDriver did not start');
}

let session;
const execute = (script, scriptArgs = []) =>
  request('POST', `/session/${session}/execute/sync`, { script, args: scriptArgs });
const executeAsync = (script, scriptArgs = []) =>
  request('POST', `/session/${session}/execute/async`, { script, args: scriptArgs });

// Takes a screenshot of the window, keeps it among the artefacts and returns its PNG bytes.
async function saveScreenshot(name) {
  const png = Buffer.from(await request('GET', `/session/${session}/screenshot`), 'base64');
  mkdirSync(artifacts, { recursive: true });
  writeFileSync(join(artifacts, name), png);
  return png;
}

// Calls the bridge and reports how the promise settled, with the rejection's JavaScript type.
const INVOKE = `
  const [cmd, cmdArgs, done] = arguments;
  window.__VELTRIN__.invoke(cmd, cmdArgs).then(
    (value) => done({ resolved: true, value }),
    (error) => done({ resolved: false, value: error, type: typeof error, isError: error instanceof Error }));`;
const invoke = (cmd, cmdArgs) => executeAsync(INVOKE, [cmd, cmdArgs]);

async function step(name, body) {
  try {
    await body();
    console.log(`ok - ${name}`);
  } catch (error) {
    console.log(`not ok - ${name}`);
    throw error;
  }
}

let failed = false;
try {
  await waitForDriver();
  session = (
    await request('POST', '/session', {
      capabilities: {
        alwaysMatch: {
          'webkitgtk:browserOptions': { binary: args.binary, args: ['--automation'] },
          timeouts: { script: 30_000, pageLoad: 60_000, implicit: 0 },
        },
      },
    })
  ).sessionId;

  await step('the start line is the application\'s first log line', async () => {
    const first = await waitForLine(LOG_LINE, 'the start line');
    assert.match(first, / INFO veltrin_lib: Veltrin アプリケーション起動$/);
  });

  await step('the page loads over the application scheme', async () => {
    const state = await executeAsync(`
      const done = arguments[0];
      const report = () => done({
        href: location.href,
        title: document.title,
        text: document.body ? document.body.innerText.trim() : '',
        sheets: Array.from(document.querySelectorAll('link[rel=stylesheet]')).map((l) => l.sheet !== null),
        bridge: typeof window.__VELTRIN__?.invoke + '/' + typeof window.__VELTRIN__?.listen,
        background: getComputedStyle(document.documentElement).backgroundColor,
      });
      // The page renders from its scripts after the load; the driver's script time-out bounds the wait.
      const rendered = () => document.readyState === 'complete' && document.body.innerText.trim() !== '';
      const check = () => (rendered() ? report() : setTimeout(check, 50));
      check();`);
    assert.equal(state.href, 'veltrin://localhost/');
    assert.notEqual(state.title, '');
    assert.ok(state.sheets.every(Boolean), 'a stylesheet was not applied');
    assert.equal(state.bridge, 'function/function');
  });

  await step('an invoke of a registered command resolves with its result', async () => {
    assert.deepEqual(await invoke('probe_answer', {}), { resolved: true, value: { probe: true } });
  });

  await step('an unknown command rejects with a plain string', async () => {
    assert.deepEqual(await invoke('no_such_command', {}), {
      resolved: false, value: 'Command no_such_command not found', type: 'string', isError: false,
    });
  });

  await step('a missing argument rejects with the dispatcher text', async () => {
    const result = await invoke('probe_emit', {});
    assert.equal(result.resolved, false);
    assert.equal(result.value,
      'invalid args `eventType` for command `probe_emit`: command probe_emit missing required key eventType');
  });

  await step('a shell command outside the permission table is refused', async () => {
    assert.deepEqual(await invoke('plugin:dialog|message', { message: 'x' }), {
      resolved: false, value: 'Command plugin:dialog|message not allowed by ACL', type: 'string', isError: false,
    });
  });

  await step('the page\'s alert and confirm boxes go to the refused dialog commands', async () => {
    const result = await executeAsync(`
      const done = arguments[0];
      const outcome = (p) => p.then(() => 'shown', (e) => e);
      Promise.all([outcome(window.alert('x')), outcome(window.confirm('y'))]).then(done);`);
    assert.deepEqual(result, [
      'Command plugin:dialog|message not allowed by ACL', 'Command plugin:dialog|confirm not allowed by ACL',
    ]);
  });

  await step('a native event reaches a page listener, and not after unlisten', async () => {
    const result = await executeAsync(`
      const done = arguments[0];
      const bridge = window.__VELTRIN__;
      const received = [];
      (async () => {
        const unlisten = await bridge.listen('probe-event', (e) => received.push(e));
        await bridge.invoke('probe_emit', { eventType: 'first' });
        await unlisten();
        // The event is sent before the command answers, so nothing can arrive after this.
        await bridge.invoke('probe_emit', { eventType: 'second' });
        done({ received });
      })().catch((e) => done({ error: String(e) }));`);
    assert.deepEqual(result, { received: [{ event: 'probe-event', payload: { eventType: 'first' } }] });
  });

  // The members of every object in a value, by path, in the order the page sees them.
  const KEYS_OF = `
    const keysOf = (value, path = '', out = {}) => {
      if (Array.isArray(value)) value.forEach((v, i) => keysOf(v, path + '.' + i, out));
      else if (value !== null && typeof value === 'object') {
        out[path] = Object.keys(value);
        for (const k of out[path]) keysOf(value[k], path + '.' + k, out);
      }
      return out;
    };`;
  // Runs an async body in the page with `bridge`, `keysOf` and `native`, the native side's JSON
  // text of the probe's ordered answer; a failure comes back as {error}.
  const withNativeText = (body) => executeAsync(`${KEYS_OF}
    const done = arguments[0];
    const bridge = window.__VELTRIN__;
    (async () => {
      const native = await bridge.invoke('probe_ordered_text', {});
      ${body}
    })().then(done, (e) => done({ error: String(e) }));`);
  const ORDERED_KEYS = {
    '': ['zeta', 'id', 'message', 'a', 'nested', 'items', 'count', 'broken_utf8', 'big', 'empty'],
    '.nested': ['y', 'x', 'm'],
    '.nested.x': ['q', 'b', 'mm'],
    '.items.0': ['k', 'a', 'kk'],
    '.items.0.kk': [],
    '.items.1': ['z', 'b'],
  };

  await step('an object answer keeps its members in the native order at every level, every call', async () => {
    const top = ORDERED_KEYS[''];
    assert.notDeepEqual(top, [...top].sort());
    assert.notDeepEqual(top, [...top].sort((a, b) => a.length - b.length));
    const result = await withNativeText(`
      const answers = [];
      for (let i = 0; i < 20; i++) answers.push(await bridge.invoke('probe_ordered', {}));
      return { native, texts: answers.map((a) => JSON.stringify(a)), keys: answers.map((a) => keysOf(a)),
               message: answers[0].message, broken: answers[0].broken_utf8, big: answers[0].big };`);
    assert.equal(result.error, undefined);
    assert.equal(typeof result.native, 'string');
    assert.equal(result.texts.length, 20);
    for (const [i, text] of result.texts.entries()) {
      assert.equal(text, result.native, `answer ${i + 1}`);
      assert.deepEqual(result.keys[i], ORDERED_KEYS, `answer ${i + 1}`);
    }
    assert.equal(result.message, '日本語 😀 \x01\x1f\t\n \u2028\u2029 "quoted" \\ </script>');
    assert.match(result.broken, /^a\uFFFD+b$/);
    assert.equal(result.big, 9007199254740991);
  });

  await step('an event payload keeps its members in the native order', async () => {
    const result = await withNativeText(`
      const payloads = [];
      const unlisten = await bridge.listen('probe-ordered', (e) => payloads.push(e.payload));
      for (let i = 0; i < 3; i++) await bridge.invoke('probe_ordered', {});
      await unlisten();
      return { native, texts: payloads.map((p) => JSON.stringify(p)), keys: payloads.map((p) => keysOf(p)) };`);
    assert.equal(result.error, undefined);
    assert.deepEqual(result.texts, [result.native, result.native, result.native]);
    for (const keys of result.keys) assert.deepEqual(keys, ORDERED_KEYS);
  });

  await step('get_work_status without a server answers the default status, members in order', async () => {
    const result = await executeAsync(`
      const done = arguments[0];
      const call = () => window.__VELTRIN__.invoke('get_work_status', {});
      Promise.all([call(), call()]).then(
        (answers) => done(answers.map((a) => ({ keys: Object.keys(a), text: JSON.stringify(a) }))),
        (e) => done({ error: String(e) }));`);
    assert.equal(result.error, undefined);
    for (const answer of result) {
      assert.deepEqual(answer.keys, ['is_working', 'is_on_break', 'last_action', 'last_timestamp']);
      assert.equal(answer.text, '{"is_working":false,"is_on_break":false,"last_action":null,"last_timestamp":null}');
    }
  });

  await step('a message the native side cannot read is refused with a plain string', async () => {
    const result = await executeAsync(`
      const done = arguments[0];
      let deep = 0;
      for (let i = 0; i < 600; i++) deep = [deep];
      const outcome = (p) => p.then((v) => ({ resolved: true, v }), (e) => ({ resolved: false, e, type: typeof e }));
      Promise.all([
        outcome(window.__VELTRIN__.invoke('probe_answer', { deep })),
        outcome(window.webkit.messageHandlers.veltrin.postMessage({ cmd: 'probe_answer' })),
      ]).then(done);`);
    assert.deepEqual(result[0], { resolved: false, e: 'message nested too deeply', type: 'string' });
    assert.deepEqual(result[1], { resolved: true, v: '{"ok":false,"error":"message is not JSON text"}' });
  });

  await step('a screenshot is taken', async () => {
    const png = await saveScreenshot('window.png');
    assert.deepEqual([...png.subarray(0, 8)], [0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]);
    assert.ok(png.readUInt32BE(16) > 0 && png.readUInt32BE(20) > 0);
  });

  // Waits until every selector matches at least `count` elements; reports what each matched.
  const waitForElements = (selectors, count = 1) => executeAsync(`
    const [selectors, count, done] = arguments;
    const counts = () => selectors.map((s) => document.querySelectorAll(s).length);
    const check = () => (counts().every((n) => n >= count) ? done(counts()) : setTimeout(check, 50));
    check();`, [selectors, count]);

  await step('the home page renders the month of the signed-in user', async () => {
    await waitForElements(['li.category-row', '.streak-number', '.heat-title'], 1);
    const home = await execute(`return {
      path: location.pathname,
      rows: Array.from(document.querySelectorAll('li.category-row .category-name')).map((e) => e.textContent),
      days: document.querySelectorAll('.heat-cell:not(.level-0)').length,
    }`);
    assert.equal(home.path, '/');
    assert.deepEqual(home.rows, ['仕事', '読書']);
    assert.ok(home.days > 0, 'the heat map shows no day with records');
    await saveScreenshot('home.png');
  });

  await step('the history page renders the month by day with its report', async () => {
    await request('POST', `/session/${session}/url`, { url: 'veltrin://localhost/history' });
    const [headings, cards] = await waitForElements(['.day-heading', '.report-card'], 1);
    assert.ok(headings > 0 && cards > 0);
    assert.equal(await execute('return location.pathname'), '/history');
    await saveScreenshot('history.png');
  });

  await step('navigation away from the application is refused', async () => {
    await execute(`
      const link = document.createElement('a');
      // Port 9 and the like are blocked by WebKit itself before any policy is asked.
      link.href = 'http://127.0.0.1:49151/elsewhere?secret=1';
      link.id = 'probe-away';
      document.body.appendChild(link);
      link.click();`);
    const line = await waitForLine(/Navigation to .* refused/, 'the refused navigation');
    assert.match(line, / WARN veltrin_lib::shell: Navigation to http:\/\/127\.0\.0\.1:49151 refused/);
    assert.doesNotMatch(line, /secret/);
    // The page may move between its own routes (a signed-out user lands on /login); it never
    // leaves the application's origin.
    const href = await execute('return location.href');
    assert.ok(href.startsWith('veltrin://localhost/'), href);
  });

  await step('closing the window through the driver closes it', async () => {
    const remaining = await request('DELETE', `/session/${session}/window`);
    assert.deepEqual(remaining, []);
  });
} catch (error) {
  failed = true;
  console.error(error);
  console.error('--- driver and application output ---');
  console.error(output.join('\n'));
} finally {
  if (session) await request('DELETE', `/session/${session}`).catch(() => {});
  driver.kill();
  clearTimeout(watchdog);
}
process.exit(failed ? 1 : 0);
