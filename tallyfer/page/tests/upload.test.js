import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { Uploader } from '../src/lib/upload.svelte.js';
import { deferred } from './fixtures/deferred.js';

const project = { name: 'Demo', folder: '/p', lastModified: 0, folderSize: 1000 };

function fakeApi() {
  const answer = deferred();
  return {
    answer,
    upload: vi.fn(() => answer.promise),
    getUploadProgress: vi.fn(async () => ({ phase: 'idle', packed: 0, sent: 0, total: 0, rate: 0 })),
    cancelUpload: vi.fn(async () => ''),
  };
}

describe('Uploader', () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  it('sends the project to the trimmed location and follows its progress', async () => {
    const api = fakeApi();
    const uploader = new Uploader({ project, uploadUrl: '  https://s.example/u ' }, api, {
      interval: 100,
    });
    const run = uploader.run();
    expect(api.upload).toHaveBeenCalledWith('/p', 'https://s.example/u');
    expect(uploader.running).toBe(true);
    expect(uploader.phase).toBe('preparing');

    api.getUploadProgress.mockResolvedValue({
      phase: 'sending', packed: 1000, sent: 300, total: 900, rate: 1500,
    });
    await vi.advanceTimersByTimeAsync(100);
    expect([uploader.phase, uploader.sent, uploader.total, uploader.rate]).toEqual([
      'sending', 300, 900, 1500,
    ]);

    api.answer.resolve({ status: 200, bytes: 900 });
    expect(await run).toBe(true);
    expect(uploader.running).toBe(false);
    expect(uploader.error).toBe('');
    // No more questions once it is over.
    const asked = api.getUploadProgress.mock.calls.length;
    await vi.advanceTimersByTimeAsync(1000);
    expect(api.getUploadProgress.mock.calls.length).toBe(asked);
  });

  it('keeps the failure text to show with Retry, and starts afresh on the next run', async () => {
    const api = fakeApi();
    const uploader = new Uploader({ project, uploadUrl: 'https://s.example/u' }, api);
    const run = uploader.run();
    api.answer.reject(new Error('The server answered 403 Forbidden: Request has expired'));
    expect(await run).toBe(false);
    expect(uploader.error).toBe('The server answered 403 Forbidden: Request has expired');
    expect(uploader.cancelled).toBe(false);

    api.upload.mockResolvedValue({ status: 201 });
    const again = uploader.run();
    expect(uploader.error).toBe('');
    expect(await again).toBe(true);
    expect(api.upload).toHaveBeenCalledTimes(2);
  });

  it('cancel stops a running upload, which then ends as cancelled rather than failed', async () => {
    const api = fakeApi();
    const uploader = new Uploader({ project, uploadUrl: 'https://s.example/u' }, api);
    expect(uploader.cancel()).toBe(false);
    expect(api.cancelUpload).not.toHaveBeenCalled();

    const run = uploader.run();
    expect(uploader.cancel()).toBe(true);
    expect(api.cancelUpload).toHaveBeenCalledTimes(1);
    api.answer.reject(new Error('The upload was cancelled.'));
    expect(await run).toBe(false);
    expect(uploader.cancelled).toBe(true);
    expect(uploader.error).toBe('');
  });

  it('ignores progress that arrives after the upload has ended', async () => {
    const api = fakeApi();
    const late = deferred();
    api.getUploadProgress.mockReturnValue(late.promise);
    const uploader = new Uploader({ project, uploadUrl: 'https://s.example/u' }, api, {
      interval: 100,
    });
    const run = uploader.run();
    await vi.advanceTimersByTimeAsync(250);
    // One question at a time, however long its answer takes.
    expect(api.getUploadProgress).toHaveBeenCalledTimes(1);
    api.answer.resolve({});
    await run;
    late.resolve({ phase: 'sending', packed: 1, sent: 5, total: 9, rate: 1 });
    await vi.advanceTimersByTimeAsync(0);
    expect(uploader.sent).toBe(0);
  });
});
