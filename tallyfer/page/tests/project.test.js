import { describe, expect, it, vi } from 'vitest';
import { ProjectLoader } from '../src/lib/project.svelte.js';
import {
  CANCEL_UPLOAD,
  GET_PROJECT_INFO,
  GET_STARTUP_FOLDER,
  GET_UPLOAD_PROGRESS,
  UPLOAD,
} from '../src/lib/api.js';
import { pages } from '../src/lib/pages.js';
import {
  checkLocation,
  NOT_A_WEB_ADDRESS,
  PLAIN_HTTP,
  uploadLocation,
} from '../src/lib/state.svelte.js';
import { deferred } from './fixtures/deferred.js';

const project = { name: 'Demo', folder: '/p', lastModified: 0, folderSize: 1 };

function fakeApi({ startup = '', info = project, dialog = '' } = {}) {
  return {
    getStartupFolder: vi.fn(async () => startup),
    getProjectInfo: vi.fn(async () => {
      if (info instanceof Error || typeof info === 'string') throw info;
      return info;
    }),
    openFolderDialog: vi.fn(async () => dialog),
  };
}

const newState = () => ({ project: undefined, uploadUrl: '' });

// Lets every settled promise's handlers run.
const settle = () => new Promise((resolve) => setTimeout(resolve, 0));

describe('ProjectLoader', () => {
  it('loads the startup folder when no project is known', async () => {
    const state = newState();
    const api = fakeApi({ startup: './proj' });
    let answer;
    api.getProjectInfo.mockImplementation(() => new Promise((resolve) => (answer = resolve)));
    const loader = new ProjectLoader(state, api);
    const started = loader.start();
    await vi.waitFor(() => expect(api.getProjectInfo).toHaveBeenCalled());
    expect(loader.loading).toBe(true);
    answer(project);
    await started;
    expect(api.getProjectInfo).toHaveBeenCalledWith('./proj');
    expect(state.project).toEqual(project);
    expect(loader.loading).toBe(false);
    expect(loader.error).toBe('');
  });

  it('is loading until the startup folder is known, then offers the choice', async () => {
    const state = newState();
    const api = fakeApi();
    const startup = deferred();
    api.getStartupFolder.mockReturnValue(startup.promise);
    const loader = new ProjectLoader(state, api);
    const started = loader.start();
    await settle();
    expect(loader.loading).toBe(true);
    expect(loader.error).toBe('');
    startup.resolve('');
    await started;
    expect(loader.loading).toBe(false);
    expect(api.getProjectInfo).not.toHaveBeenCalled();
  });

  it.each([
    ['an Error', new Error('the desktop shell is not available'), 'the desktop shell is not available'],
    ['a bare text', 'no bridge', 'no bridge'],
  ])('shows the text of a failed startup folder call (%s) and stops loading', async (_, failure, text) => {
    const state = newState();
    const api = fakeApi();
    api.getStartupFolder.mockRejectedValue(failure);
    const loader = new ProjectLoader(state, api);
    await loader.start();
    expect(loader.loading).toBe(false);
    expect(loader.error).toBe(text);
    expect(state.project).toBeUndefined();
    expect(api.getProjectInfo).not.toHaveBeenCalled();
  });

  // Two loads at once; whatever order their answers come in, the later load wins.
  const other = { name: 'Other', folder: '/o', lastModified: 1, folderSize: 2 };
  it.each([
    ['earlier answers first', ['first', 'second']],
    ['earlier answers last', ['second', 'first']],
  ])('a later load supersedes an earlier one (%s)', async (_, order) => {
    for (const earlierFails of [false, true]) {
      const state = newState();
      const api = fakeApi();
      const answers = { first: deferred(), second: deferred() };
      api.getProjectInfo.mockImplementation((folder) =>
        folder === '/first' ? answers.first.promise : answers.second.promise,
      );
      const loader = new ProjectLoader(state, api);
      const loads = [loader.load('/first'), loader.load('/second')];
      for (const which of order) {
        if (which === 'first') {
          if (earlierFails) answers.first.reject(new Error('earlier failure'));
          else answers.first.resolve(other);
        } else {
          answers.second.resolve(project);
        }
        await settle();
        // Still loading until the later load has answered.
        expect(loader.loading).toBe(which === 'first' && order[0] === 'first');
      }
      await Promise.all(loads);
      expect(state.project).toEqual(project);
      expect(loader.error).toBe('');
      expect(loader.loading).toBe(false);
    }
  });

  it('a load begun while the startup folder is asked for wins over it', async () => {
    const state = newState();
    const api = fakeApi();
    const startup = deferred();
    api.getStartupFolder.mockReturnValue(startup.promise);
    api.openFolderDialog.mockResolvedValue('/chosen');
    const loader = new ProjectLoader(state, api);
    const started = loader.start();
    await loader.chooseFolder();
    expect(state.project).toEqual(project);
    startup.resolve('/startup');
    await started;
    expect(api.getProjectInfo.mock.calls).toEqual([['/chosen']]);
    expect(state.project).toEqual(project);
    expect(loader.loading).toBe(false);
  });

  it('asks nothing when no folder was given', async () => {
    const api = fakeApi();
    const loader = new ProjectLoader(newState(), api);
    await loader.start();
    expect(api.getProjectInfo).not.toHaveBeenCalled();
    expect(loader.error).toBe('');
  });

  it('keeps a known project without a new call', async () => {
    const state = { project, uploadUrl: 'x' };
    const api = fakeApi({ startup: '/other' });
    await new ProjectLoader(state, api).start();
    expect(api.getStartupFolder).not.toHaveBeenCalled();
    expect(api.getProjectInfo).not.toHaveBeenCalled();
    expect(state.project).toBe(project);
  });

  it.each([
    ['an Error', new Error('no .appDef file found in /x'), 'no .appDef file found in /x'],
    ['a bare text', 'went wrong', 'went wrong'],
    ['an Error without message', new Error(''), 'Error'],
  ])('shows the failure text of %s and forgets the project', async (_, failure, text) => {
    const state = { project, uploadUrl: '' };
    const loader = new ProjectLoader(state, fakeApi({ info: failure }));
    await loader.load('/x');
    expect(state.project).toBeUndefined();
    expect(loader.error).toBe(text);
    expect(loader.loading).toBe(false);
  });

  it('a cancelled folder dialog changes nothing; a chosen folder loads', async () => {
    const state = newState();
    const api = fakeApi({ info: new Error('first failure') });
    const loader = new ProjectLoader(state, api);
    await loader.load('/bad');
    await loader.chooseFolder();
    expect(api.getProjectInfo).toHaveBeenCalledTimes(1);
    expect(loader.error).toBe('first failure');

    api.openFolderDialog.mockResolvedValue('/chosen');
    api.getProjectInfo.mockResolvedValue(project);
    await loader.chooseFolder();
    expect(api.getProjectInfo).toHaveBeenLastCalledWith('/chosen');
    expect(state.project).toEqual(project);
    expect(loader.error).toBe('');
  });

  it.each([
    [undefined, 'https://x/upload', false],
    [project, '', false],
    [project, '   \t ', false],
    [project, ' not a url ', false],
    [project, 'http://support.example/upload', false],
    [project, ' https://support.example/upload ', true],
    [project, 'http://127.0.0.1:9000/upload', true],
  ])('canNext with project %o and location "%s" is %s', (known, url, expected) => {
    const loader = new ProjectLoader({ project: known, uploadUrl: url }, fakeApi());
    expect(loader.canNext()).toBe(expected);
  });
});

describe('upload location', () => {
  it.each([
    ['https://support.example/upload', 'https://support.example/upload'],
    ['  https://support.example/upload \t', 'https://support.example/upload'],
    ['   ', ''],
    [' a b ', 'a b'],
  ])('"%s" is used as "%s"', (typed, used) => {
    expect(uploadLocation({ project, uploadUrl: typed })).toBe(used);
  });
});

describe('upload location check', () => {
  it.each([
    ['', ''],
    ['   ', ''],
    ['https://support.example/upload', true],
    [' HTTPS://support.example:8443/u?X-Amz-Signature=abc ', true],
    ['http://localhost:8080/upload', true],
    ['http://127.1.2.3/upload', true],
    ['http://[::1]:9000/upload', true],
    ['http://support.example/upload', PLAIN_HTTP],
    ['http://10.0.0.1/upload', PLAIN_HTTP],
    ['http://[::2]/upload', PLAIN_HTTP],
    ['not a url', NOT_A_WEB_ADDRESS],
    ['support.example/upload', NOT_A_WEB_ADDRESS],
    ['ftp://support.example/upload', NOT_A_WEB_ADDRESS],
    ['file:///etc/passwd', NOT_A_WEB_ADDRESS],
    ['https://support.example/up load', NOT_A_WEB_ADDRESS],
  ])('"%s": %s', (typed, expected) => {
    const check = checkLocation(typed);
    if (expected === true) expect(check).toEqual({ ok: true, message: '' });
    else expect(check).toEqual({ ok: false, message: expected });
  });
});

describe('page list and calls', () => {
  it('has the three steps in order with their titles', () => {
    expect(pages.map((p) => [p.id, p.title, p.subtitle])).toEqual([
      ['project', 'Project', 'Check the project and where its support data will be sent'],
      ['upload', 'Upload', "Send the project's support data to the support system"],
      ['complete', 'Upload Complete', 'The support data has been sent'],
    ]);
  });

  it('addresses the service methods by FNV-1a of their bound names', () => {
    const fnv1a = (text) => {
      let hash = 0x811c9dc5;
      for (const byte of new TextEncoder().encode(text)) {
        hash = Math.imul(hash ^ byte, 0x01000193) >>> 0;
      }
      return hash;
    };
    expect(GET_STARTUP_FOLDER).toBe(fnv1a('main.ProjectService.GetStartupFolder'));
    expect(GET_PROJECT_INFO).toBe(fnv1a('main.ProjectService.GetProjectInfo'));
    expect(UPLOAD).toBe(fnv1a('main.UploadService.Upload'));
    expect(GET_UPLOAD_PROGRESS).toBe(fnv1a('main.UploadService.GetUploadProgress'));
    expect(CANCEL_UPLOAD).toBe(fnv1a('main.UploadService.CancelUpload'));
  });
});
