import { fileURLToPath } from 'node:url';
import { defineConfig } from 'vite';
import { svelte } from '@sveltejs/vite-plugin-svelte';
import tailwindcss from '@tailwindcss/vite';

export default defineConfig({
  plugins: [tailwindcss(), svelte()],
  resolve: {
    // The view tests mount components in a simulated document: Svelte's browser build.
    conditions: process.env.VITEST ? ['browser'] : undefined,
    alias: {
      // The desktop shell's page-side runtime lives beside the shell.
      '@shell': fileURLToPath(new URL('../shell/runtime', import.meta.url)),
    },
  },
  logLevel: 'warn',
  build: {
    // The bundle is served from inside the program; no source maps or size warnings.
    chunkSizeWarningLimit: 2048,
    reportCompressedSize: false,
  },
  test: {
    include: ['tests/**/*.test.js'],
    environment: 'node',
    env: { TZ: 'UTC' },
  },
});
