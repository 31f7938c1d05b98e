// @vitest-environment happy-dom
// The page's views as the user meets them: the wizard mounted with its three
// inputs, and the whole page with the desktop shell's message channels faked.
import { afterEach, describe, expect, it, vi } from 'vitest';
import { flushSync, mount, tick, unmount } from 'svelte';
import Wizard from '../src/lib/Wizard.svelte';
import App from '../src/App.svelte';
import {
  CANCEL_UPLOAD,
  GET_PROJECT_INFO,
  GET_STARTUP_FOLDER,
  GET_UPLOAD_PROGRESS,
  UPLOAD,
} from '../src/lib/api.js';
import { PLAIN_HTTP } from '../src/lib/state.svelte.js';
import NoteStep from './fixtures/NoteStep.svelte';
import ShowStep from './fixtures/ShowStep.svelte';

let mounted;
afterEach(() => {
  if (mounted) unmount(mounted);
  mounted = undefined;
  document.body.innerHTML = '';
  delete globalThis.webkit;
});

const byId = (id) => document.getElementById(id);

function click(id) {
  byId(id).click();
  flushSync();
}

function type(id, text) {
  const input = byId(id);
  input.value = text;
  input.dispatchEvent(new Event('input', { bubbles: true }));
  flushSync();
}

// Lets pending promise handlers and the resulting updates run.
async function settle() {
  for (let i = 0; i < 5; i += 1) {
    await new Promise((resolve) => setTimeout(resolve, 0));
    await tick();
  }
}

describe('Wizard', () => {
  it('takes the page list, onfinish and oncancel, and keeps the shared state itself', async () => {
    const onfinish = vi.fn();
    const oncancel = vi.fn();
    const pages = [
      { id: 'one', title: 'One', component: NoteStep },
      { id: 'two', title: 'Two', component: ShowStep },
    ];
    mounted = mount(Wizard, { target: document.body, props: { pages, onfinish, oncancel } });
    flushSync();
    const note = byId('note');
    note.value = 'kept between steps';
    note.dispatchEvent(new Event('input', { bubbles: true }));
    flushSync();
    click('next');
    await settle();
    expect(byId('title').textContent).toBe('Two');
    expect(byId('shown').textContent).toBe('kept between steps');
    click('back');
    expect(byId('note').value).toBe('kept between steps');
    click('cancel');
    expect(oncancel).toHaveBeenCalledTimes(1);
    expect(onfinish).not.toHaveBeenCalled();
  });
});

// The shell's channels: each call waits until the test answers it.
function fakeShell() {
  const calls = [];
  const channel = (kind) => ({
    postMessage: (message) =>
      new Promise((resolve, reject) => calls.push({ kind, message, resolve, reject })),
  });
  globalThis.webkit = { messageHandlers: { call: channel('call'), window: channel('window') } };
  const pending = (id) => calls.find((c) => c.kind === 'call' && c.message.id === id && !c.done);
  return {
    calls,
    answer(id, value) {
      const call = pending(id);
      call.done = true;
      call.resolve(value);
    },
    fail(id, message) {
      const call = pending(id);
      call.done = true;
      call.reject(new Error(message));
    },
  };
}

describe('project step of the page', () => {
  it.each([
    ['no folder was given', (shell) => shell.answer(GET_STARTUP_FOLDER, ''),
     'No project folder was given.', false],
    ['the startup folder call fails', (shell) => shell.fail(GET_STARTUP_FOLDER, 'bridge down'),
     'bridge down', true],
  ])('shows it is loading until the startup folder is known: %s', async (_, answer, text, isError) => {
    const shell = fakeShell();
    mounted = mount(App, { target: document.body });
    await settle();
    expect(shell.calls.map((c) => c.message.id)).toEqual([GET_STARTUP_FOLDER]);
    expect(byId('project-loading')).not.toBeNull();
    expect(byId('project-message')).toBeNull();
    expect(byId('choose-folder')).toBeNull();

    answer(shell);
    await settle();
    expect(byId('project-loading')).toBeNull();
    expect(byId('project-message').textContent).toBe(text);
    expect(byId('project-message').classList.contains('text-error')).toBe(isError);
    expect(byId('choose-folder')).not.toBeNull();
  });

  it('keeps loading through the startup project and then shows it', async () => {
    const shell = fakeShell();
    mounted = mount(App, { target: document.body });
    await settle();
    shell.answer(GET_STARTUP_FOLDER, '/p');
    await settle();
    expect(shell.calls.at(-1).message).toEqual({ id: GET_PROJECT_INFO, args: '["/p"]' });
    expect(byId('project-loading')).not.toBeNull();
    expect(byId('choose-folder')).toBeNull();
    shell.answer(GET_PROJECT_INFO, { name: 'Demo', folder: '/p', lastModified: 0, folderSize: 1536 });
    await settle();
    expect(byId('project-name').textContent).toBe('Demo');
    expect(byId('project-size').textContent).toBe('1.5 KB');
  });
});

describe('upload step of the page', () => {
  const ids = (shell, id) => shell.calls.filter((c) => c.kind === 'call' && c.message.id === id);

  // The page shown with a project and a location, on the upload step.
  async function uploadStep() {
    const shell = fakeShell();
    mounted = mount(App, { target: document.body });
    await settle();
    shell.answer(GET_STARTUP_FOLDER, '/p');
    await settle();
    shell.answer(GET_PROJECT_INFO, { name: 'Demo', folder: '/p', lastModified: 0, folderSize: 2048 });
    await settle();
    type('upload-url', 'http://support.example/upload');
    expect(byId('upload-url-message').textContent).toBe(PLAIN_HTTP);
    expect(byId('next').disabled).toBe(true);
    type('upload-url', ' https://support.example/upload ');
    expect(byId('upload-url-message')).toBeNull();
    click('next');
    await settle();
    expect(byId('title').textContent).toBe('Upload');
    expect(byId('content').textContent).not.toContain('not implemented');
    return shell;
  }

  it('sends on Next, shows progress, then a failure with Retry, and completes once accepted', async () => {
    const shell = await uploadStep();
    expect(ids(shell, UPLOAD)).toEqual([]);
    click('next');
    await settle();
    expect(ids(shell, UPLOAD).map((c) => c.message.args)).toEqual([
      JSON.stringify(['/p', 'https://support.example/upload']),
    ]);
    expect([byId('back').disabled, byId('next').disabled, byId('cancel').disabled]).toEqual([
      true, true, false,
    ]);
    await vi.waitFor(() => expect(ids(shell, GET_UPLOAD_PROGRESS).length).toBe(1));
    shell.answer(GET_UPLOAD_PROGRESS, { phase: 'preparing', packed: 1024, sent: 0, total: 0, rate: 0 });
    await settle();
    expect(byId('upload-status').textContent.trim()).toBe('Preparing the archive: 1 KB of 2 KB read');
    await vi.waitFor(() => expect(ids(shell, GET_UPLOAD_PROGRESS).length).toBe(2));
    shell.answer(GET_UPLOAD_PROGRESS, { phase: 'sending', packed: 2048, sent: 512, total: 1024, rate: 1536 });
    await settle();
    expect(byId('upload-status').textContent).toBe('512 bytes of 1 KB sent');
    expect(byId('upload-rate').textContent).toBe('1.5 KB/s');
    expect([byId('upload-progress').value, byId('upload-progress').max]).toEqual([512, 1024]);

    shell.fail(UPLOAD, 'The server answered 500 Internal Server Error: store unavailable');
    await settle();
    expect(byId('title').textContent).toBe('Upload');
    expect(byId('upload-error-text').textContent).toBe(
      'The server answered 500 Internal Server Error: store unavailable',
    );
    expect(byId('upload-error-text').classList.contains('text-error')).toBe(true);
    expect(byId('upload-progress')).toBeNull();

    click('upload-retry');
    await settle();
    expect(ids(shell, UPLOAD).length).toBe(2);
    expect(byId('upload-error')).toBeNull();
    shell.answer(UPLOAD, { status: 201, bytes: 1024, files: 3, unreadable: 0 });
    await settle();
    expect(byId('title').textContent).toBe('Upload Complete');
    expect(byId('complete-summary').textContent.trim()).toBe(
      'The support data for Demo has been uploaded.',
    );
  });

  it('Cancel while sending stops the upload and stays; Cancel afterwards closes the window', async () => {
    const shell = await uploadStep();
    click('next');
    await settle();
    click('cancel');
    await settle();
    expect(ids(shell, CANCEL_UPLOAD).length).toBe(1);
    shell.answer(CANCEL_UPLOAD, '');
    shell.fail(UPLOAD, 'The upload was cancelled.');
    await settle();
    expect(byId('title').textContent).toBe('Upload');
    expect(byId('upload-cancelled').textContent).toBe('The upload was cancelled.');
    expect(byId('upload-error')).toBeNull();
    expect(shell.calls.filter((c) => c.kind === 'window')).toEqual([]);
    expect(byId('next').disabled).toBe(false);

    click('cancel');
    await settle();
    expect(shell.calls.filter((c) => c.kind === 'window').map((c) => c.message.op)).toEqual([
      'closeWindow',
    ]);
  });
});
