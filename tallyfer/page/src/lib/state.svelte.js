// The record every step reads and writes; it outlives the steps' own views.
export function createWizardState() {
  const state = $state({ project: undefined, uploadUrl: '' });
  return state;
}

/** The upload location as it is used: what was typed, without white space around it. */
export function uploadLocation(state) {
  return state.uploadUrl.trim();
}

export const NOT_A_WEB_ADDRESS =
  'The upload location must be a web address starting with https:// (or http:// to this computer).';
export const PLAIN_HTTP =
  'Plain http is only allowed to this computer (localhost, 127.0.0.1 or [::1]): the support ' +
  'data is private, so use an https:// address.';

function isLoopbackHost(host) {
  const name = host.toLowerCase();
  return (
    name === 'localhost' ||
    name === 'localhost.' ||
    name === '[::1]' ||
    /^127\.\d{1,3}\.\d{1,3}\.\d{1,3}$/.test(name)
  );
}

/**
 * Whether the typed location can be used, and if not, why: `{ ok, message }`. An
 * empty location has no message (nothing was typed yet). The program checks again
 * before anything is sent, down to the address it connects to.
 */
export function checkLocation(typed) {
  const location = typed.trim();
  if (location === '') return { ok: false, message: '' };
  let url;
  try {
    if (/\s/.test(location)) throw new Error('white space');
    url = new URL(location);
  } catch {
    return { ok: false, message: NOT_A_WEB_ADDRESS };
  }
  if ((url.protocol !== 'https:' && url.protocol !== 'http:') || url.hostname === '') {
    return { ok: false, message: NOT_A_WEB_ADDRESS };
  }
  if (url.protocol === 'http:' && !isLoopbackHost(url.hostname)) {
    return { ok: false, message: PLAIN_HTTP };
  }
  return { ok: true, message: '' };
}
