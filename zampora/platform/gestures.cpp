/*
 * Wraps GTK's click and drag controllers as tap, pan and touch-tracking recognisers that call a
 * std::function. Tap and pan recognisers keep a weak reference to their single widget: addTo moves
 * the controller, and the destructor removes it if the widget still exists. TouchTracker attaches
 * when made and dereferences its widget when destroyed, so the widget must outlive it.
 * panEventFrom serves drags that layout files connect, reading the offset from the gesture.
 */
#include "platform/gestures.h"

#include <gtk/gtk.h>

#include <cmath>

namespace zampora::platform {
namespace {
constexpr double kTapSlop = 10;  // points a tap may move between press and release
}  // namespace

TapGestureRecognizer::TapGestureRecognizer(int numberOfTapsRequired)
    : taps_(numberOfTapsRequired < 1 ? 1 : numberOfTapsRequired),
      gesture_(Gtk::GestureClick::create()) {
  gesture_->set_button(GDK_BUTTON_PRIMARY);
  gesture_->signal_pressed().connect([this](int, double x, double y) { pressedAt_ = {x, y}; });
  gesture_->signal_released().connect([this](int nPress, double x, double y) {
    // A touch that wandered off is a drag, not a tap.
    if (nPress != taps_ || std::hypot(x - pressedAt_.x, y - pressedAt_.y) > kTapSlop) return;
    location_ = {x, y};
    if (action) action(*this);
  });
}

TapGestureRecognizer::~TapGestureRecognizer() {
  // The weak reference is null once the widget is gone, leaving nothing to remove.
  if (view_) view_->remove_controller(gesture_);
}

void TapGestureRecognizer::addTo(Gtk::Widget& view) {
  if (view_) view_->remove_controller(gesture_);
  view_ = &view;
  view.add_controller(gesture_);
}

Point TapGestureRecognizer::locationIn(Gtk::Widget& other) const {
  if (!view_) return location_;
  double x = location_.x, y = location_.y;
  // Falls back to the view's own coordinates when detached or when GTK cannot relate the two
  // widgets.
  if (!gtk_widget_translate_coordinates(view_.get()->gobj(), other.gobj(), location_.x, location_.y,
                                        &x, &y)) {
    return location_;
  }
  return {x, y};
}

PanEvent panEventFrom(GObject* dragGesture, std::string_view signal) {
  PanEvent event;
  if (!GTK_IS_GESTURE_DRAG(dragGesture)) return event;
  auto* drag = GTK_GESTURE_DRAG(dragGesture);
  // Begin carries no translation. Update and end read the offset from the start point.
  if (signal == "drag-begin") {
    event.state = GestureState::began;
    return event;
  }
  double x = 0, y = 0;
  gtk_gesture_drag_get_offset(drag, &x, &y);
  event.translation = {x, y};
  event.state = signal == "drag-end" ? GestureState::ended : GestureState::changed;
  return event;
}

PanGestureRecognizer::PanGestureRecognizer() : gesture_(Gtk::GestureDrag::create()) {
  gesture_->set_button(GDK_BUTTON_PRIMARY);
  gesture_->signal_drag_begin().connect([this](double, double) {
    if (action) action(PanEvent{GestureState::began, {}});
  });
  gesture_->signal_drag_update().connect([this](double x, double y) {
    if (action) action(PanEvent{GestureState::changed, {x, y}});
  });
  gesture_->signal_drag_end().connect([this](double x, double y) {
    if (action) action(PanEvent{GestureState::ended, {x, y}});
  });
}

PanGestureRecognizer::~PanGestureRecognizer() {
  if (view_) view_->remove_controller(gesture_);
}

void PanGestureRecognizer::addTo(Gtk::Widget& view) {
  if (view_) view_->remove_controller(gesture_);
  view_ = &view;
  view.add_controller(gesture_);
}

TouchTracker::TouchTracker(Gtk::Widget& view, std::function<void(Point)> step)
    : gesture_(Gtk::GestureDrag::create()), view_(&view) {
  gesture_->set_button(GDK_BUTTON_PRIMARY);
  // GTK reports updates as offsets, and adding the start point turns them into view positions:
  // start (10, 20) with offset (5, -3) gives (15, 17).
  auto startPoint = [this] {
    double x = 0, y = 0;
    gesture_->get_start_point(x, y);
    return Point{x, y};
  };
  gesture_->signal_drag_begin().connect([step](double x, double y) { step({x, y}); });
  gesture_->signal_drag_update().connect([step, startPoint](double dx, double dy) {
    const Point s = startPoint();
    step({s.x + dx, s.y + dy});
  });
  gesture_->signal_drag_end().connect([step, startPoint](double dx, double dy) {
    const Point s = startPoint();
    step({s.x + dx, s.y + dy});
  });
  view.add_controller(gesture_);
}

TouchTracker::~TouchTracker() { view_->remove_controller(gesture_); }

}  // namespace zampora::platform
