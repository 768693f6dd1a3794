import { sveltekit } from '@sveltejs/kit/vite';
import { defineConfig } from 'vitest/config';

export default defineConfig({
  plugins: [sveltekit()],
  server: { host: '127.0.0.1', port: 1420, strictPort: true },
  test: {
    include: ['src/**/*.test.ts'],
    environment: 'jsdom'
  },
  resolve: process.env.VITEST ? { conditions: ['browser'] } : undefined
});
