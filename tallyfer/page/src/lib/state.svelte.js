// The record every step reads and writes; it outlives the steps' own views.
export function createWizardState() {
  const state = $state({ project: undefined, uploadUrl: '' });
  return state;
}

/** The upload location as it is used: what was typed, without white space around it. */
export function uploadLocation(state) {
  return state.uploadUrl.trim();
}
