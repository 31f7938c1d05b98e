// Real pointer and keyboard input for UI tests: events go through the X server
// (the XTest extension, as xdotool sends them), so GTK receives them exactly as it
// receives a user's. Points are in the given widget's own coordinates.
#pragma once

#include <gtkmm/widget.h>

#include <string>

namespace zmptest::input {

// Whether the display has the XTest extension (false off X11).
bool available();

// The widget point on the screen (root window coordinates).
bool screenPoint(Gtk::Widget& widget, double x, double y, int& rootX, int& rootY);

void moveTo(Gtk::Widget& widget, double x, double y);
// Presses and releases the primary button `count` times at the point (a double click
// is count 2, inside the double-click time).
void click(Gtk::Widget& widget, double x, double y, int count = 1);
// Presses at `from`, moves in `steps` steps to `to` and releases there.
void drag(Gtk::Widget& widget, double fromX, double fromY, double toX, double toY, int steps = 12);
// Presses and releases a key by its X keysym name ("Return", "a", "BackSpace"), with
// the modifiers named (e.g. "Control_L").
void key(const std::string& keysym, const std::string& modifier = {});
// Types text of printable ASCII characters.
void type(const std::string& text);

// Lets GTK read and handle what was sent.
void settle(double seconds = 0.15);

}  // namespace zmptest::input
