// The upload step's own state: the running upload, its progress and how it ended.
import { uploadLocation } from './state.svelte.js';

function messageOf(failure) {
  if (failure && typeof failure.message === 'string' && failure.message !== '') {
    return failure.message;
  }
  return String(failure);
}

export class Uploader {
  running = $state(false);
  /** "preparing" (measuring the archive), "sending" or "waiting" (for the answer). */
  phase = $state('preparing');
  packed = $state(0);
  sent = $state(0);
  total = $state(0);
  rate = $state(0);
  error = $state('');
  cancelled = $state(false);
  #cancelling = false;
  #polling = false;

  /**
   * `state` is the shared wizard state; `api` the native calls (see api.js);
   * `interval` how often progress is asked for, in milliseconds.
   */
  constructor(state, api, { interval = 200 } = {}) {
    this.state = state;
    this.api = api;
    this.interval = interval;
  }

  /** Sends the project; true once the server has accepted it, false otherwise. */
  async run() {
    if (this.running) return false;
    this.running = true;
    this.phase = 'preparing';
    this.packed = this.sent = this.total = this.rate = 0;
    this.error = '';
    this.cancelled = false;
    this.#cancelling = false;
    const timer = setInterval(() => this.poll(), this.interval);
    try {
      await this.api.upload(this.state.project.folder, uploadLocation(this.state));
      return true;
    } catch (failure) {
      if (this.#cancelling) this.cancelled = true;
      else this.error = messageOf(failure);
      return false;
    } finally {
      clearInterval(timer);
      this.running = false;
    }
  }

  async poll() {
    // One question at a time: a slow answer is not queued behind by more.
    if (this.#polling) return;
    this.#polling = true;
    try {
      const progress = await this.api.getUploadProgress();
      if (this.running && progress && progress.phase !== 'idle') {
        this.phase = progress.phase;
        this.packed = progress.packed;
        this.sent = progress.sent;
        this.total = progress.total;
        this.rate = progress.rate;
      }
    } catch {
      // Progress is only shown; the upload's own answer says how it went.
    } finally {
      this.#polling = false;
    }
  }

  /** Stops a running upload; false when none runs (Cancel then ends the wizard). */
  cancel() {
    if (!this.running) return false;
    this.#cancelling = true;
    this.api.cancelUpload().catch((failure) => {
      console.error('cancelling the upload failed:', failure);
    });
    return true;
  }
}
