#!/usr/bin/env node
// Window benchmarks, the application (its probe build: the real start-up path, embedded page and
// bridge) against a bare WebKitGTK program, run alternately in the same session:
//   - process start to the page's DOMContentLoaded;
//   - 1000 sequential round trips of a trivial command (the bare program: postMessage answered
//     with a script);
//   - PSS of the process and all its descendants (the web processes) one second after load.
// Each figure is the median over the rounds; the ratios are application / bare.
//
//   node bench/window_bench.mjs --app <probe> --bare <bare> --out <json> [--rounds 7]
import { spawn } from 'node:child_process';
import { existsSync, mkdirSync, readFileSync, readdirSync, writeFileSync } from 'node:fs';
import { dirname } from 'node:path';

const args = {};
for (let i = 2; i < process.argv.length; i += 2) args[process.argv[i].replace(/^--/, '')] = process.argv[i + 1];
const rounds = Number(args.rounds ?? 7);
const RUN_TIMEOUT_MS = 120_000;

function descendants(root) {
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
  const all = [root];
  for (let i = 0; i < all.length; i++) all.push(...(children.get(all[i]) ?? []));
  return all;
}

// PSS in KiB per process name ("WebKitWebProcess", ...) over the given processes.
function pssByProcess(pids) {
  const byName = {};
  for (const pid of pids) {
    try {
      const m = readFileSync(`/proc/${pid}/smaps_rollup`, 'utf8').match(/^Pss:\s+(\d+) kB/m);
      const name = pid === pids[0] ? 'main' : readFileSync(`/proc/${pid}/comm`, 'utf8').trim();
      if (m) byName[name] = (byName[name] ?? 0) + Number(m[1]);
    } catch {
      // gone meanwhile
    }
  }
  return byName;
}

function measure(binary, env) {
  return new Promise((resolve, reject) => {
    const result = {};
    let tree = [];
    const started = Date.now();
    const child = spawn(binary, [], { env: { ...process.env, ...env }, stdio: ['ignore', 'pipe', 'ignore'] });
    const timer = setTimeout(() => {
      child.kill('SIGKILL');
      reject(new Error(`${binary}: no result within ${RUN_TIMEOUT_MS} ms`));
    }, RUN_TIMEOUT_MS);
    let partial = '';
    child.stdout.on('data', (chunk) => {
      partial += chunk;
      const lines = partial.split('\n');
      partial = lines.pop();
      for (const line of lines) {
        const m = line.match(/^BENCH (\w+)(?:=([\d.]+))?$/);
        if (!m) continue;
        if (m[1] === 'dcl_epoch_ms') result.dcl_ms = Number(m[2]) - started;
        if (m[1] === 'idle') {
          tree = descendants(child.pid);
          result.pss_by_process = pssByProcess(tree);
          result.pss_kib = Object.values(result.pss_by_process).reduce((a, b) => a + b, 0);
          result.processes = tree.length;
        }
        if (m[1] === 'roundtrips_ms') {
          result.roundtrips_ms = Number(m[2]);
          child.kill('SIGTERM');
        }
      }
    });
    child.on('exit', async () => {
      clearTimeout(timer);
      // Let the web processes of this run go before the next one starts.
      for (let i = 0; i < 100 && tree.some((pid) => existsSync(`/proc/${pid}`)); i++) {
        await new Promise((r) => setTimeout(r, 50));
      }
      if (result.roundtrips_ms === undefined) reject(new Error(`${binary} ended without a result`));
      else resolve(result);
    });
  });
}

const median = (values) => {
  const s = [...values].sort((a, b) => a - b);
  return s.length % 2 ? s[(s.length - 1) / 2] : (s[s.length / 2 - 1] + s[s.length / 2]) / 2;
};

const runs = { app: [], bare: [] };
const programs = {
  app: () => measure(args.app, { VELTRIN_PROBE_BENCH: '1' }),
  bare: () => measure(args.bare, { BENCH: '1' }),
};
// One unreported warm-up run each fills the file cache for both.
await programs.bare();
await programs.app();
for (let round = 0; round < rounds; round++) {
  for (const kind of round % 2 ? ['app', 'bare'] : ['bare', 'app']) {
    const r = await programs[kind]();
    runs[kind].push(r);
    console.log(`round ${round + 1} ${kind.padEnd(4)} dcl ${r.dcl_ms.toFixed(0)} ms, 1000 round trips ` +
      `${r.roundtrips_ms.toFixed(0)} ms, PSS ${(r.pss_kib / 1024).toFixed(1)} MiB (${r.processes} processes)`);
  }
}

const summary = {};
for (const metric of ['dcl_ms', 'roundtrips_ms', 'pss_kib']) {
  const app = median(runs.app.map((r) => r[metric]));
  const bare = median(runs.bare.map((r) => r[metric]));
  summary[metric] = { app, bare, ratio: app / bare };
}
const goals = { dcl_ms: 1.15, roundtrips_ms: 1.2, pss_kib: 1.1 };
console.log('\nmedian of', rounds, 'rounds        application      bare   ratio  goal');
for (const metric of Object.keys(goals)) {
  const s = summary[metric];
  console.log(`${metric.padEnd(26)} ${s.app.toFixed(1).padStart(11)} ${s.bare.toFixed(1).padStart(9)} ` +
    `${s.ratio.toFixed(3).padStart(7)}  ${goals[metric]}`);
}
const names = [...new Set([...runs.app, ...runs.bare].flatMap((r) => Object.keys(r.pss_by_process)))];
summary.pss_kib_by_process = {};
console.log('\nPSS by process (median KiB)   application      bare');
for (const name of names) {
  const app = median(runs.app.map((r) => r.pss_by_process[name] ?? 0));
  const bare = median(runs.bare.map((r) => r.pss_by_process[name] ?? 0));
  summary.pss_kib_by_process[name] = { app, bare };
  console.log(`${name.padEnd(26)} ${app.toFixed(0).padStart(11)} ${bare.toFixed(0).padStart(9)}`);
}
if (args.out) {
  mkdirSync(dirname(args.out), { recursive: true });
  writeFileSync(args.out, JSON.stringify({ rounds, summary, runs }, null, 2) + '\n');
}
