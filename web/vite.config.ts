import { sveltekit } from '@sveltejs/kit/vite';
import { defineConfig } from 'vitest/config';

export default defineConfig({
  plugins: [sveltekit()],
  // The packages' code in one chunk: each further module is one more request to the application's
  // scheme and one more step of the module graph before the first paint. Routes stay separate.
  build: {
    rollupOptions: {
      output: {
        manualChunks: (id) => (id.includes('/node_modules/') ? 'framework' : undefined)
      }
    }
  },
  server: { host: '127.0.0.1', port: 1420, strictPort: true },
  test: {
    include: ['src/**/*.test.ts'],
    environment: 'jsdom'
  },
  resolve: process.env.VITEST ? { conditions: ['browser'] } : undefined
});
