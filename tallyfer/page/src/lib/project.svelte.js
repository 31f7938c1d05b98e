// The project step's own state: finding the project and checking it can go on.

function messageOf(failure) {
  if (failure && typeof failure.message === 'string' && failure.message !== '') {
    return failure.message;
  }
  return String(failure);
}

export class ProjectLoader {
  loading = $state(false);
  error = $state('');

  /** `state` is the shared wizard state; `api` the native calls (see api.js). */
  constructor(state, api) {
    this.state = state;
    this.api = api;
  }

  async load(folder) {
    this.loading = true;
    this.error = '';
    try {
      this.state.project = await this.api.getProjectInfo(folder);
    } catch (failure) {
      this.state.project = undefined;
      this.error = messageOf(failure);
    } finally {
      this.loading = false;
    }
  }

  /** Runs each time the step is shown: the startup folder, unless a project is known. */
  async start() {
    if (this.state.project) return;
    let folder;
    try {
      folder = await this.api.getStartupFolder();
    } catch (failure) {
      this.error = messageOf(failure);
      return;
    }
    if (folder) await this.load(folder);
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
    return Boolean(this.state.project) && this.state.uploadUrl.trim() !== '';
  }
}
