import { describe, expect, it, vi } from 'vitest';
import { Wizard, findShown } from '../src/lib/wizard.svelte.js';
import { deferred } from './fixtures/deferred.js';

const shown = (id) => ({ id, title: id });
const hidden = (id) => ({ id, title: id, isShown: () => false });

describe('findShown', () => {
  const pages = [hidden('a'), shown('b'), hidden('c'), shown('d'), hidden('e')];
  it.each([
    [0, 1, 1],
    [2, 1, 3],
    [4, 1, -1],
    [4, -1, 3],
    [2, -1, 1],
    [0, -1, -1],
    [-1, -1, -1],
    [5, 1, -1],
  ])('from %d by %d gives %d', (start, step, expected) => {
    expect(findShown(pages, start, step)).toBe(expected);
  });

  it('treats a page without isShown as shown', () => {
    expect(findShown([{ id: 'x' }], 0, 1)).toBe(0);
  });
});

function threeSteps(extra = {}) {
  const onfinish = vi.fn();
  const oncancel = vi.fn();
  const wizard = new Wizard([shown('one'), hidden('skipped'), shown('two'), shown('three')], {
    onfinish,
    oncancel,
    ...extra,
  });
  return { wizard, onfinish, oncancel };
}

describe('Wizard', () => {
  it('starts on the first shown step and skips hidden ones', () => {
    const wizard = new Wizard([hidden('h'), shown('first'), shown('last')]);
    expect(wizard.page.id).toBe('first');
    expect(wizard.previous).toBe(-1);
    expect(wizard.backEnabled).toBe(false);
    expect(wizard.nextEnabled).toBe(true);
    expect(wizard.cancelEnabled).toBe(true);
    expect(wizard.nextCaption).toBe('Next');
  });

  it('walks forward, back and finishes on the last step', async () => {
    const { wizard, onfinish } = threeSteps();
    await wizard.pressNext();
    expect(wizard.page.id).toBe('two');
    expect(wizard.backEnabled).toBe(true);
    wizard.pressBack();
    expect(wizard.page.id).toBe('one');
    await wizard.pressNext();
    await wizard.pressNext();
    expect(wizard.page.id).toBe('three');
    expect(wizard.isLast).toBe(true);
    expect(wizard.nextCaption).toBe('Finish');
    expect(onfinish).not.toHaveBeenCalled();
    await wizard.pressNext();
    expect(onfinish).toHaveBeenCalledTimes(1);
    expect(wizard.page.id).toBe('three');
  });

  it('reads the enabling hooks from the current step', () => {
    const { wizard } = threeSteps();
    wizard.current = 2;
    let allowed = false;
    wizard.hooks = {
      canBack: () => allowed,
      canNext: () => allowed,
      canCancel: () => allowed,
      nextCaption: () => 'Send',
    };
    expect([wizard.backEnabled, wizard.nextEnabled, wizard.cancelEnabled]).toEqual([false, false, false]);
    allowed = true;
    expect([wizard.backEnabled, wizard.nextEnabled, wizard.cancelEnabled]).toEqual([true, true, true]);
    expect(wizard.nextCaption).toBe('Send');
  });

  it('is busy while onNext is pending; Cancel stays enabled', async () => {
    const { wizard } = threeSteps();
    await wizard.pressNext();
    const answer = deferred();
    wizard.hooks = { onNext: () => answer.promise };
    const pressed = wizard.pressNext();
    expect(wizard.busy).toBe(true);
    expect(wizard.nextEnabled).toBe(false);
    expect(wizard.backEnabled).toBe(false);
    expect(wizard.cancelEnabled).toBe(true);
    await wizard.pressNext(); // ignored while busy
    answer.resolve(true);
    await pressed;
    expect(wizard.busy).toBe(false);
    expect(wizard.page.id).toBe('three');
  });

  it.each([
    ['says no', () => false],
    ['says no later', () => Promise.resolve(false)],
    ['throws', () => {
      throw new Error('nope');
    }],
    ['rejects', () => Promise.reject(new Error('nope'))],
  ])('stays when onNext %s and clears busy', async (_, onNext) => {
    const spy = vi.spyOn(console, 'error').mockImplementation(() => {});
    const { wizard, onfinish } = threeSteps();
    wizard.hooks = { onNext };
    await wizard.pressNext();
    expect(wizard.page.id).toBe('one');
    expect(wizard.busy).toBe(false);
    expect(onfinish).not.toHaveBeenCalled();
    spy.mockRestore();
  });

  it.each([
    ['says no', () => false],
    ['throws', () => {
      throw new Error('nope');
    }],
  ])('stays when onBack or onCancel %s', async (_, hook) => {
    const spy = vi.spyOn(console, 'error').mockImplementation(() => {});
    const { wizard, oncancel } = threeSteps();
    await wizard.pressNext();
    wizard.hooks = { onBack: hook, onCancel: hook };
    wizard.pressBack();
    wizard.pressCancel();
    expect(wizard.page.id).toBe('two');
    expect(oncancel).not.toHaveBeenCalled();
    spy.mockRestore();
  });

  it('cancels when onCancel agrees, never when Cancel is disabled', () => {
    const { wizard, oncancel } = threeSteps();
    wizard.pressCancel();
    expect(oncancel).toHaveBeenCalledTimes(1);
    wizard.hooks = { canCancel: () => false };
    wizard.pressCancel();
    expect(oncancel).toHaveBeenCalledTimes(1);
  });

  it('moveToNextPage does what an accepted Next does', () => {
    const { wizard, onfinish } = threeSteps();
    wizard.moveToNextPage();
    expect(wizard.page.id).toBe('two');
    wizard.moveToNextPage();
    wizard.moveToNextPage();
    expect(onfinish).toHaveBeenCalledTimes(1);
  });
});
