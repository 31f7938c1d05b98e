import { call, openFolderDialog, closeWindow } from '@shell/webshell.js';

// Identifiers of the bound methods (32-bit FNV-1a of their qualified names,
// "main.<Service>.<method>").
export const GET_STARTUP_FOLDER = 3122255101;
export const GET_PROJECT_INFO = 3735318081;
export const UPLOAD = 2386497421;
export const GET_UPLOAD_PROGRESS = 3389720450;
export const CANCEL_UPLOAD = 2998008963;

export const FOLDER_DIALOG_TITLE = 'Choose the project folder';

export const api = {
  getStartupFolder: () => call(GET_STARTUP_FOLDER),
  getProjectInfo: (folder) => call(GET_PROJECT_INFO, folder),
  upload: (folder, location) => call(UPLOAD, folder, location),
  getUploadProgress: () => call(GET_UPLOAD_PROGRESS),
  cancelUpload: () => call(CANCEL_UPLOAD),
  openFolderDialog: () => openFolderDialog(FOLDER_DIALOG_TITLE),
  closeWindow,
};
