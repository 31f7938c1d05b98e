/*
 * Keeps a requested content offset beside the scrolled window's two adjustments, and moves them
 * either at once or through a frame-clock tick callback. The adjustments' value-changed handlers
 * copy the user's scrolling into the offset, except while a tick is running. That way an
 * animation's own steps never overwrite its target.
 */
#include "platform/scroll_view.h"

#include <gdkmm/frameclock.h>
#include <gtk/gtk.h>
#include <gtkmm/adjustment.h>
#include <gtkmm/viewport.h>

#include <algorithm>
#include <cmath>

namespace zampora::platform {
namespace {
constexpr double kAnimationSeconds = 0.3;
}  // namespace

ScrollView::ScrollView() : Glib::ObjectBase("ZMPScrollView") { build(); }

ScrollView::ScrollView(GtkScrolledWindow* cobject)
    : Glib::ObjectBase("ZMPScrollView"), Gtk::ScrolledWindow(cobject) {
  build();
}

// The tick callback captures this, so it is removed before the widget goes.
ScrollView::~ScrollView() { stopAnimation(); }

void ScrollView::build() {
  // The user's own scrolling moves the offset too (unless code is animating it).
  auto follow = [this] {
    if (tick_) return;
    offset_ = {get_hadjustment()->get_value(), get_vadjustment()->get_value()};
  };
  get_hadjustment()->signal_value_changed().connect(follow);
  get_vadjustment()->signal_value_changed().connect(follow);
}

Gtk::Widget* ScrollView::contentView() {
  Gtk::Widget* child = get_child();
  // When the child is a Viewport, the widget inside it is returned instead.
  if (auto* viewport = dynamic_cast<Gtk::Viewport*>(child)) return viewport->get_child();
  return child;
}

void ScrollView::stopAnimation() {
  if (tick_) {
    remove_tick_callback(tick_);
    tick_ = 0;
  }
}

void ScrollView::setContentOffset(Point offset, bool animated) {
  stopAnimation();
  const Point target = offset;
  // An unmapped widget gets no frame ticks, so there the offset is set at once.
  if (!animated || !get_mapped()) {
    get_hadjustment()->set_value(target.x);
    get_vadjustment()->set_value(target.y);
    offset_ = target;
    return;
  }
  from_ = {get_hadjustment()->get_value(), get_vadjustment()->get_value()};
  // Zero means the start time is not yet known; the first tick takes the frame time as the start.
  start_ = 0;
  offset_ = target;
  tick_ = add_tick_callback([this](const Glib::RefPtr<Gdk::FrameClock>& clock) {
    const gint64 now = clock->get_frame_time();
    if (start_ == 0) start_ = now;
    // Frame times are in microseconds. At 150 ms in, t = 0.5 and eased = 1 - 0.5³ = 0.875 of the
    // way.
    const double t = std::min(1.0, (now - start_) / (kAnimationSeconds * 1e6));
    const double eased = 1 - std::pow(1 - t, 3);
    get_hadjustment()->set_value(from_.x + (offset_.x - from_.x) * eased);
    get_vadjustment()->set_value(from_.y + (offset_.y - from_.y) * eased);
    if (t >= 1) {
      tick_ = 0;
      return false;
    }
    return true;
  });
}

}  // namespace zampora::platform
