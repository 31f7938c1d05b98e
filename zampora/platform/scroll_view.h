// A scrolling view with a content offset that code can move, animated or at once,
// like the composer's horizontally scrolling tool bar. Layout files name it
// "ZMPScrollView" and give it its content as a child.
#pragma once

#include <gtkmm/scrolledwindow.h>

namespace zampora::platform {

struct Point {
  double x = 0, y = 0;
  bool operator==(const Point&) const = default;
};

class ScrollView final : public Gtk::ScrolledWindow {
 public:
  ScrollView();
  explicit ScrollView(GtkScrolledWindow* cobject);
  ~ScrollView() override;

  // The offset last asked for (by code or by the user's scrolling). What is shown
  // stays inside the content: GTK does not scroll past its ends.
  Point contentOffset() const { return offset_; }
  // Scrolls so that the content point `offset` is at the top left; animated over a
  // short ease-out, or at once.
  void setContentOffset(Point offset, bool animated);
  bool isAnimating() const { return tick_ != 0; }
  // The scrolled content itself (inside the viewport GTK may have put around it), whose
  // coordinates are content coordinates.
  Gtk::Widget* contentView();

 private:
  void build();
  void stopAnimation();
  Point offset_;
  Point from_;
  gint64 start_ = 0;
  guint tick_ = 0;
};

}  // namespace zampora::platform
