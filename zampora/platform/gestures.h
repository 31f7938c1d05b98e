// Gesture recognisers in the manner of the platform the composer was designed with,
// on GTK's gesture controllers. All recognisers on a view recognise together: none
// claims the pointer from another, so a double tap, a word tap and a drag on the
// composite area each see every touch.
#pragma once

#include <gtkmm/gestureclick.h>
#include <gtkmm/gesturedrag.h>
#include <gtkmm/widget.h>

#include <functional>
#include <memory>
#include <string_view>

#include "platform/object_ref.h"
#include "platform/scroll_view.h"

namespace zampora::platform {

enum class GestureState { possible, began, changed, ended, cancelled };

// Recognises `numberOfTapsRequired` taps of one touch; the action runs as the last
// tap lifts.
class TapGestureRecognizer {
 public:
  explicit TapGestureRecognizer(int numberOfTapsRequired = 1);
  ~TapGestureRecognizer();
  TapGestureRecognizer(const TapGestureRecognizer&) = delete;
  TapGestureRecognizer& operator=(const TapGestureRecognizer&) = delete;

  int numberOfTapsRequired() const { return taps_; }
  // Attaches to `view` (one view at a time).
  void addTo(Gtk::Widget& view);
  Gtk::Widget* view() const { return view_.get(); }
  // Where the last recognised tap was, in `view`'s coordinates.
  Point location() const { return location_; }
  // Where it was in `other`'s coordinates (another widget of the same window).
  Point locationIn(Gtk::Widget& other) const;

  std::function<void(TapGestureRecognizer&)> action;

 private:
  int taps_;
  Glib::RefPtr<Gtk::GestureClick> gesture_;
  Weak<Gtk::Widget> view_;
  Point location_;
  Point pressedAt_;
};

// The state and translation of a drag, as a pan recogniser reports them.
struct PanEvent {
  GestureState state = GestureState::possible;
  Point translation;  // from where the drag began, in the view's coordinates
};

// Reads a pan event off a GTK drag gesture and the signal it sent ("drag-begin",
// "drag-update", "drag-end"), for pans a layout file connects to an action.
PanEvent panEventFrom(GObject* dragGesture, std::string_view signal);

class PanGestureRecognizer {
 public:
  PanGestureRecognizer();
  ~PanGestureRecognizer();
  PanGestureRecognizer(const PanGestureRecognizer&) = delete;
  PanGestureRecognizer& operator=(const PanGestureRecognizer&) = delete;
  void addTo(Gtk::Widget& view);
  std::function<void(const PanEvent&)> action;

 private:
  Glib::RefPtr<Gtk::GestureDrag> gesture_;
  Weak<Gtk::Widget> view_;
};

// Touch tracking of a custom control: pressing, dragging and releasing all run the
// same step with the point in `view`'s coordinates.
class TouchTracker {
 public:
  TouchTracker(Gtk::Widget& view, std::function<void(Point)> step);
  ~TouchTracker();
  TouchTracker(const TouchTracker&) = delete;
  TouchTracker& operator=(const TouchTracker&) = delete;

 private:
  Glib::RefPtr<Gtk::GestureDrag> gesture_;
  Gtk::Widget* view_;
};

}  // namespace zampora::platform
