import { execFileSync } from 'node:child_process';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import type { TestProject } from 'vitest/node';
import { serveBuild } from './server';

declare module 'vitest' {
  export interface ProvidedContext {
    baseUrl: string;
  }
}

export default async function setup(project: TestProject) {
  const out = mkdtempSync(join(tmpdir(), 'veltrin-web-'));
  execFileSync(process.execPath, ['node_modules/vite/bin/vite.js', 'build', '--logLevel', 'warn'], {
    env: { ...process.env, VELTRIN_WEB_OUT: out },
    stdio: 'inherit'
  });
  const server = await serveBuild(out);
  project.provide('baseUrl', server.url);
  return async () => {
    await server.close();
    rmSync(out, { recursive: true, force: true });
  };
}
