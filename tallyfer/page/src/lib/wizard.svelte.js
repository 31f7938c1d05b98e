// Navigation of a wizard over a list of page descriptors
// ({id, title, subtitle?, component, isShown?}). The current step's view exposes
// optional hooks (canBack, canNext, canCancel, nextCaption, onNext, onBack,
// onCancel); a missing hook takes its default.

/** First index from `start`, moving by `step` (+1 or -1), whose page is shown; -1 if none. */
export function findShown(pages, start, step) {
  for (let i = start; i >= 0 && i < pages.length; i += step) {
    const page = pages[i];
    if (typeof page.isShown !== 'function' || page.isShown()) return i;
  }
  return -1;
}

function ask(hooks, name, fallback) {
  const hook = hooks?.[name];
  return typeof hook === 'function' ? hook() : fallback;
}

export class Wizard {
  current = $state(-1);
  busy = $state(false);
  /** The current step's view (or any object holding its hooks). */
  hooks = $state.raw(null);

  constructor(pages, { onfinish, oncancel } = {}) {
    this.pages = pages;
    this.onfinish = onfinish;
    this.oncancel = oncancel;
    this.current = findShown(pages, 0, 1);
  }

  get page() {
    return this.pages[this.current];
  }
  get previous() {
    return findShown(this.pages, this.current - 1, -1);
  }
  get next() {
    return findShown(this.pages, this.current + 1, 1);
  }
  get isLast() {
    return this.next === -1;
  }

  get backEnabled() {
    return !this.busy && this.previous !== -1 && Boolean(ask(this.hooks, 'canBack', true));
  }
  get nextEnabled() {
    return !this.busy && Boolean(ask(this.hooks, 'canNext', true));
  }
  get cancelEnabled() {
    return Boolean(ask(this.hooks, 'canCancel', true));
  }
  get nextCaption() {
    const caption = ask(this.hooks, 'nextCaption', undefined);
    if (typeof caption === 'string') return caption;
    return this.isLast ? 'Finish' : 'Next';
  }

  /** What an accepted Next does: finish on the last step, else show the next one. */
  moveToNextPage() {
    if (this.isLast) {
      this.onfinish?.();
    } else {
      this.current = this.next;
    }
  }

  async pressNext() {
    if (!this.nextEnabled) return;
    const hooks = this.hooks;
    this.busy = true;
    try {
      if (await ask(hooks, 'onNext', true)) this.moveToNextPage();
    } catch (error) {
      console.error('the step refused to go on:', error);
    } finally {
      this.busy = false;
    }
  }

  pressBack() {
    if (!this.backEnabled) return;
    try {
      if (ask(this.hooks, 'onBack', true)) this.current = this.previous;
    } catch (error) {
      console.error('the step refused to go back:', error);
    }
  }

  pressCancel() {
    if (!this.cancelEnabled) return;
    try {
      if (ask(this.hooks, 'onCancel', true)) this.oncancel?.();
    } catch (error) {
      console.error('the step refused to cancel:', error);
    }
  }
}
