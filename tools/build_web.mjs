#!/usr/bin/env node
// Builds the page in web/ once: installs its packages when they are missing, computes one build
// stamp (milliseconds) and hands it to the build, then records it. The entry page then preloads
// the modules and styles of the first routes, which it would otherwise ask for one level at a
// time after its scripts have run, and holds their styles itself.
//
//   node tools/build_web.mjs --web <web folder> --stamp <stamp file>
import { spawnSync } from 'node:child_process';
import { existsSync, mkdirSync, readFileSync, readdirSync, writeFileSync } from 'node:fs';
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
preloadFirstRoutes(args.web, join(args.web, 'build', 'index.html'));
mkdirSync(dirname(args.stamp), { recursive: true });
writeFileSync(args.stamp, stamp + '\n');

// The routes every start passes through: the layout, home, and the sign-in a new user lands on.
function preloadFirstRoutes(web, entryPage) {
  const FIRST = ['src/routes/+layout.svelte', 'src/routes/+page.svelte', 'src/routes/login/+page.svelte'];
  const kit = join(web, '.svelte-kit');
  const manifest = JSON.parse(readFileSync(join(kit, 'output', 'client', '.vite', 'manifest.json'), 'utf8'));
  const nodesDir = join(kit, 'generated', 'client-optimized', 'nodes');
  const nodeKeys = [];
  for (const name of readdirSync(nodesDir)) {
    const source = readFileSync(join(nodesDir, name), 'utf8');
    if (FIRST.some((route) => source.includes(`/${route}"`))) {
      const key = Object.keys(manifest).find((k) => k.endsWith(`client-optimized/nodes/${name}`));
      if (!key) throw new Error(`no manifest entry for node ${name}`);
      nodeKeys.push(key);
    }
  }
  if (nodeKeys.length !== FIRST.length) throw new Error(`found ${nodeKeys.length} of the first routes' nodes`);
  const scripts = new Set();
  const styles = new Set();
  const visit = (key) => {
    const chunk = manifest[key];
    if (!chunk || scripts.has(chunk.file)) return;
    scripts.add(chunk.file);
    for (const css of chunk.css ?? []) styles.add(css);
    for (const imported of chunk.imports ?? []) visit(imported);
  };
  nodeKeys.forEach(visit);
  let html = readFileSync(entryPage, 'utf8');
  const already = new Set([...html.matchAll(/href="([^"]+)"/g)].map((m) => m[1].replace(/^\.?\//, '')));
  const links = [
    ...[...styles].filter((f) => !already.has(f)).map((f) => `<link rel="stylesheet" href="/${f}">`),
    ...[...scripts].filter((f) => !already.has(f)).map((f) => `<link rel="modulepreload" href="/${f}">`),
  ];
  const at = html.indexOf('</head>');
  if (at < 0) throw new Error(`${entryPage} has no </head>`);
  html = html.slice(0, at) + '\t' + links.join('\n\t\t') + '\n' + html.slice(at);
  // The styles in the page itself, in their order: each linked stylesheet holds back the boot
  // script and the first paint until its request is answered.
  const build = dirname(entryPage);
  html = html.replace(/<link (?:href="\/([^"]+\.css)" rel="stylesheet"|rel="stylesheet" href="\/([^"]+\.css)")>/g,
    (_, a, b) => `<style>${readFileSync(join(build, a ?? b), 'utf8').replaceAll('</style', '<\\/style')}</style>`);
  writeFileSync(entryPage, html);
}
