/*
 * Sends real pointer and key events through the X server's XTest extension for UI tests. Each call
 * looks up the X display behind GTK's default display and does nothing when there is none or it is
 * not X11. Pointer calls map a widget point to root-window pixels with screenPoint, fake the event
 * and flush it, and settle spins GTK's loop between steps so each event is handled before the
 * next.
 */
#include "ui_x_input.h"

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <gdk/x11/gdkx.h>
#include <gtk/gtk.h>

#include <cmath>

#include "ui_test_support.h"
#include "x_keys.h"

namespace zmptest::input {
namespace {

Display* xdisplay() {
  GdkDisplay* display = gdk_display_get_default();
  if (!display || !GDK_IS_X11_DISPLAY(display)) return nullptr;
  return gdk_x11_display_get_xdisplay(display);
}

// Xlib buffers XTest requests, so without a flush they may not reach the server before settle
// runs.
void flush() {
  if (Display* d = xdisplay()) XFlush(d);
}

}  // namespace

bool available() {
  Display* d = xdisplay();
  if (!d) return false;
  int event = 0, error = 0, major = 0, minor = 0;
  return XTestQueryExtension(d, &event, &error, &major, &minor);
}

bool screenPoint(Gtk::Widget& widget, double x, double y, int& rootX, int& rootY) {
  Display* d = xdisplay();
  GtkNative* native = gtk_widget_get_native(widget.gobj());
  if (!d || !native) return false;
  GdkSurface* surface = gtk_native_get_surface(native);
  if (!surface || !GDK_IS_X11_SURFACE(surface)) return false;
  double nx = 0, ny = 0;
  // Widget coordinates become the native's, then the surface transform is added and the sum scaled
  // to device pixels: nx 10, sx 5 and scale 2 give 30 pixels right of the window origin.
  if (!gtk_widget_translate_coordinates(widget.gobj(), GTK_WIDGET(native), x, y, &nx, &ny)) {
    return false;
  }
  double sx = 0, sy = 0;
  gtk_native_get_surface_transform(native, &sx, &sy);
  const int scale = gdk_surface_get_scale_factor(surface);
  Window child = 0;
  int wx = 0, wy = 0;
  // Translating the window's origin (0, 0) gives the window's own position on the root window.
  XTranslateCoordinates(d, gdk_x11_surface_get_xid(surface), DefaultRootWindow(d), 0, 0, &wx, &wy,
                        &child);
  rootX = wx + static_cast<int>(std::lround((nx + sx) * scale));
  rootY = wy + static_cast<int>(std::lround((ny + sy) * scale));
  return true;
}

void moveTo(Gtk::Widget& widget, double x, double y) {
  int rx = 0, ry = 0;
  if (!screenPoint(widget, x, y, rx, ry)) return;
  XTestFakeMotionEvent(xdisplay(), -1, rx, ry, 0);
  flush();
}

void click(Gtk::Widget& widget, double x, double y, int count) {
  moveTo(widget, x, y);
  // The pause lets GTK see the pointer arrive before the first press.
  settle(0.05);
  for (int i = 0; i < count; ++i) {
    XTestFakeButtonEvent(xdisplay(), 1, True, 0);
    flush();
    settle(0.03);
    XTestFakeButtonEvent(xdisplay(), 1, False, 0);
    flush();
    settle(0.03);
  }
  settle();
}

void drag(Gtk::Widget& widget, double fromX, double fromY, double toX, double toY, int steps) {
  moveTo(widget, fromX, fromY);
  settle(0.05);
  XTestFakeButtonEvent(xdisplay(), 1, True, 0);
  flush();
  settle(0.05);
  // Clamping to at least one step avoids dividing by zero, and the last step (t = 1) lands exactly
  // on the target.
  steps = steps < 1 ? 1 : steps;
  for (int i = 1; i <= steps; ++i) {
    const double t = static_cast<double>(i) / steps;
    moveTo(widget, fromX + (toX - fromX) * t, fromY + (toY - fromY) * t);
    settle(0.02);
  }
  XTestFakeButtonEvent(xdisplay(), 1, False, 0);
  flush();
  settle();
}

void key(const std::string& keysym, const std::string& modifier) {
  if (Display* d = xdisplay()) xkeys::pressKey(d, keysym, modifier, [] { settle(0.03); });
}

void type(const std::string& text) {
  if (Display* d = xdisplay()) xkeys::typeText(d, text, [] { settle(0.02); });
}

void settle(double seconds) { zmptest::spinFor(seconds); }

}  // namespace zmptest::input
