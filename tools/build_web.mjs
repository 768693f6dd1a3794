#!/usr/bin/env node
// Builds the page in web/ once: installs its packages when they are missing, computes one build
// stamp (milliseconds) and hands it to the build, then records it.
//
//   node tools/build_web.mjs --web <web folder> --stamp <stamp file>
import { spawnSync } from 'node:child_process';
import { existsSync, mkdirSync, writeFileSync } from 'node:fs';
import { dirname, join } from 'node:path';

const args = {};
for (let i = 2; i < process.argv.length; i += 2) args[process.argv[i].replace(/^--/, '')] = process.argv[i + 1];
if (!args.web || !args.stamp) {
  console.error('usage: build_web.mjs --web <dir> --stamp <file>');
  process.exit(2);
}

function npm(argv, env) {
  const result = spawnSync('npm', argv, { cwd: args.web, stdio: 'inherit', env });
  if (result.error) throw result.error;
  if (result.status !== 0) process.exit(result.status ?? 1);
}

if (!existsSync(join(args.web, 'node_modules'))) npm(['ci', '--no-audit', '--no-fund'], process.env);
// One value for the whole build: SvelteKit shows a blank page when two parts disagree.
const stamp = String(Date.now());
npm(['run', 'build'], { ...process.env, VELTRIN_BUILD_STAMP: stamp });
mkdirSync(dirname(args.stamp), { recursive: true });
writeFileSync(args.stamp, stamp + '\n');
