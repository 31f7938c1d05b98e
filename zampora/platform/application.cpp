#include "platform/application.h"

#include <gtk/gtk.h>
#include <gtkmm/init.h>

namespace zampora::platform {

bool initializeUI() {
  static bool ready = false;
  if (ready) return true;
  if (!gtk_init_check()) return false;
  Gtk::init_gtkmm_internals();
  ready = true;
  return true;
}

}  // namespace zampora::platform
