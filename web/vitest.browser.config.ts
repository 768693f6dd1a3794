import { defineConfig } from 'vitest/config';

// Browser tests: a fresh build of the page, served with the shell's fallback rules, driven in
// Debian's Chromium with a fake bridge.
export default defineConfig({
  test: {
    include: ['tests/browser/**/*.test.ts'],
    environment: 'node',
    globalSetup: ['tests/browser/global-setup.ts'],
    testTimeout: 30_000,
    hookTimeout: 60_000,
    maxWorkers: 2
  }
});
