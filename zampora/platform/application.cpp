#include "platform/application.h"

#include <gtk/gtk.h>
#include <gtkmm/init.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

namespace zampora::platform {

bool initializeUI() {
  static bool ready = false;
  if (ready) return true;
  if (!gtk_init_check()) {
    // A display server under load can refuse a connection for a moment; GTK itself is
    // set up by now, only the display is missing.
    bool opened = false;
    for (int attempt = 0; attempt < 10 && !opened; ++attempt) {
      g_usleep(200 * 1000);
      if (GdkDisplay* display = gdk_display_open(nullptr)) {
        gdk_display_manager_set_default_display(gdk_display_manager_get(), display);
        opened = true;
      }
    }
    if (!opened) return false;
  }
  Gtk::init_gtkmm_internals();
  ready = true;
  return true;
}

bool preferCairoWithoutGPU() {
  if (const char* chosen = std::getenv("GSK_RENDERER"); chosen && *chosen) return false;
  bool gpu = false;
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator("/dev/dri", ec)) {
    if (entry.path().filename().string().rfind("renderD", 0) == 0) gpu = true;
  }
  if (const char* software = std::getenv("LIBGL_ALWAYS_SOFTWARE");
      software && *software && std::strcmp(software, "0") != 0 &&
      std::strcmp(software, "false") != 0) {
    gpu = false;
  }
  if (gpu) return false;
  // In the environment, where GTK looks for it whenever it makes a window's renderer;
  // programs started from here (a picture opened in its viewer) inherit it and are
  // better off with it too, on the same machine.
  setenv("GSK_RENDERER", "cairo", 0);
  return true;
}

}  // namespace zampora::platform
