// @vitest-environment happy-dom
// The page's views as the user meets them: the wizard mounted with its three
// inputs, and the whole page with the desktop shell's message channels faked.
import { afterEach, describe, expect, it, vi } from 'vitest';
import { flushSync, mount, tick, unmount } from 'svelte';
import Wizard from '../src/lib/Wizard.svelte';
import App from '../src/App.svelte';
import { GET_PROJECT_INFO, GET_STARTUP_FOLDER } from '../src/lib/api.js';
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
