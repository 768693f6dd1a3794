import adapter from '@sveltejs/adapter-static';
import { vitePreprocess } from '@sveltejs/vite-plugin-svelte';

// SvelteKit loads this file in more than one process during a build; the build stamp must be the
// same in all of them or the client sees a version mismatch and renders nothing. The first load
// fixes it in the environment, which the later processes inherit.
process.env.VELTRIN_BUILD_STAMP ??= String(Date.now());

// The browser tests build into a folder of their own so that they never disturb web/build.
const out = process.env.VELTRIN_WEB_OUT || 'build';

/** @type {import('@sveltejs/kit').Config} */
const config = {
  preprocess: vitePreprocess(),
  kit: {
    adapter: adapter({
      pages: out,
      assets: out,
      fallback: 'index.html',
      precompress: false,
      strict: true
    }),
    // Scripts and styles inside the entry page: every module request would go to the application's
    // main thread, which is busy painting the first frames, and the module graph is walked one
    // level at a time before anything renders.
    output: { bundleStrategy: 'inline' },
    version: {
      name: process.env.VELTRIN_BUILD_STAMP
    }
  }
};

export default config;
