import ProjectStep from './ProjectStep.svelte';
import UploadStep from './UploadStep.svelte';
import CompleteStep from './CompleteStep.svelte';

export const pages = [
  {
    id: 'project',
    title: 'Project',
    subtitle: 'Check the project and where its support data will be sent',
    component: ProjectStep,
  },
  {
    id: 'upload',
    title: 'Upload',
    subtitle: "Send the project's support data to the support system",
    component: UploadStep,
  },
  {
    id: 'complete',
    title: 'Upload Complete',
    subtitle: 'The support data has been sent',
    component: CompleteStep,
  },
];
