#include "platform/application.h"

#include <gtk/gtk.h>
#include <gtkmm/init.h>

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

}  // namespace zampora::platform
