import { call, openFolderDialog, closeWindow } from '@shell/webshell.js';

// Identifiers of the bound ProjectService methods (32-bit FNV-1a of their
// qualified names, "main.ProjectService.<method>").
export const GET_STARTUP_FOLDER = 3122255101;
export const GET_PROJECT_INFO = 3735318081;

export const FOLDER_DIALOG_TITLE = 'Choose the project folder';

export const api = {
  getStartupFolder: () => call(GET_STARTUP_FOLDER),
  getProjectInfo: (folder) => call(GET_PROJECT_INFO, folder),
  openFolderDialog: () => openFolderDialog(FOLDER_DIALOG_TITLE),
  closeWindow,
};
