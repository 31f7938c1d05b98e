// The project step's own state: finding the project and checking it can go on.
import { checkLocation } from './state.svelte.js';

function messageOf(failure) {
  if (failure && typeof failure.message === 'string' && failure.message !== '') {
    return failure.message;
  }
  return String(failure);
}

export class ProjectLoader {
  loading = $state(false);
  error = $state('');
  // Counts the loads begun; only the newest one's answer is used, so a slow
  // earlier answer can never replace what a later load found.
  #latest = 0;

  /** `state` is the shared wizard state; `api` the native calls (see api.js). */
  constructor(state, api) {
    this.state = state;
    this.api = api;
  }

  async load(folder) {
    const ticket = ++this.#latest;
    this.loading = true;
    this.error = '';
    try {
      const project = await this.api.getProjectInfo(folder);
      if (ticket === this.#latest) this.state.project = project;
    } catch (failure) {
      if (ticket === this.#latest) {
        this.state.project = undefined;
        this.error = messageOf(failure);
      }
    } finally {
      if (ticket === this.#latest) this.loading = false;
    }
  }

  /**
   * Runs each time the step is shown: the startup folder, unless a project is known.
   * Until the startup folder is known the step shows it is loading: offering
   * "Choose Folder…" before then would race the startup project.
   */
  async start() {
    if (this.state.project) return;
    const ticket = ++this.#latest;
    this.loading = true;
    this.error = '';
    let folder;
    try {
      folder = await this.api.getStartupFolder();
    } catch (failure) {
      if (ticket === this.#latest) {
        this.error = messageOf(failure);
        this.loading = false;
      }
      return;
    }
    if (ticket !== this.#latest) return;
    if (folder) {
      await this.load(folder);
    } else {
      this.loading = false;
    }
  }

  async chooseFolder() {
    let folder;
    try {
      folder = await this.api.openFolderDialog();
    } catch (failure) {
      this.error = messageOf(failure);
      return;
    }
    if (folder) await this.load(folder);
  }

  canNext() {
    return Boolean(this.state.project) && checkLocation(this.state.uploadUrl).ok;
  }
}
