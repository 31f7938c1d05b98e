// The record every step reads and writes; it outlives the steps' own views.
export function createWizardState() {
  const state = $state({ project: undefined, uploadUrl: '' });
  return state;
}
