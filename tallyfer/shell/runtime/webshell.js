// Page-side runtime of the desktop shell: calls bound native methods by their
// numeric identifier, opens the folder dialog and closes the window.

function handler(name) {
  const handlers = globalThis.webkit?.messageHandlers;
  if (!handlers || !handlers[name]) {
    throw new Error(`the desktop shell is not available (no "${name}" channel)`);
  }
  return handlers[name];
}

function asError(failure) {
  if (failure instanceof Error) return failure;
  if (typeof failure === 'string') return new Error(failure);
  if (failure && typeof failure.message === 'string') return new Error(failure.message);
  return new Error(String(failure));
}

/**
 * Calls the bound method with the given 32-bit identifier.
 * Resolves with the method's record (an object) or text; rejects with an Error
 * whose message is the method's error text unchanged.
 */
export async function call(id, ...args) {
  try {
    return await handler('call').postMessage({ id, args: JSON.stringify(args) });
  } catch (failure) {
    throw asError(failure);
  }
}

/** Opens the folder dialog; resolves with the chosen path, or "" when cancelled. */
export async function openFolderDialog(title) {
  try {
    const path = await handler('window').postMessage({ op: 'openFolderDialog', title });
    return typeof path === 'string' ? path : '';
  } catch (failure) {
    throw asError(failure);
  }
}

/** Closes the window holding the page; the program ends with its last window. */
export async function closeWindow() {
  try {
    await handler('window').postMessage({ op: 'closeWindow' });
  } catch (failure) {
    throw asError(failure);
  }
}
