// A plain container view in the manner of the platform view the composer was
// designed with: children sit at frames of their own, or fill a container (the view
// itself or a sibling) and keep doing so as it changes size. Children paint in the
// order they were added, the last on top.
#pragma once

#include <gtkmm/widget.h>

#include <array>
#include <functional>
#include <optional>
#include <vector>

#include <zampora/image.h>

#include "platform/image_filters.h"

namespace zampora::platform {

struct Rect {
  double x = 0, y = 0, width = 0, height = 0;
  bool operator==(const Rect&) const = default;
};

class View : public Gtk::Widget {
 public:
  View();
  ~View() override;
  View(const View&) = delete;
  View& operator=(const View&) = delete;

  // Adds `child` on top of the others. The caller keeps owning the child object; a
  // child destroyed first simply leaves.
  void addSubview(Gtk::Widget& child);
  void removeSubview(Gtk::Widget& child);
  std::size_t subviewCount() const { return children_.size(); }

  // Places a child at a fixed frame (and drops any fill rule it had).
  void setFrame(Gtk::Widget& child, Rect frame);
  // Makes a child's frame equal to `container`'s (this view or a sibling) for good.
  bool fill(Gtk::Widget& child, Gtk::Widget& container);
  // The frame a child got at the last layout pass.
  std::optional<Rect> frameOf(const Gtk::Widget& child) const;

  void setBackgroundColor(std::optional<std::array<double, 4>> rgba);

  // Called after each layout pass, once the children have their frames.
  std::function<void()> onLayoutSubviews;

 protected:
  Gtk::SizeRequestMode get_request_mode_vfunc() const override;
  void measure_vfunc(Gtk::Orientation orientation, int for_size, int& minimum, int& natural,
                     int& minimum_baseline, int& natural_baseline) const override;
  void size_allocate_vfunc(int width, int height, int baseline) override;
  void snapshot_vfunc(const Glib::RefPtr<Gtk::Snapshot>& snapshot) override;

 private:
  struct Child {
    GtkWidget* widget;
    std::optional<Rect> frame;
    GtkWidget* fillContainer = nullptr;  // this view, a sibling, or none
    Rect lastFrame;
  };
  void placeChildren(int width, int height);
  void changed();
  void forget(GtkWidget* widget);
  void pruneLeftChildren();
  Child* childOf(const GtkWidget* widget);
  const Child* childOf(const GtkWidget* widget) const;
  static void childFinalized(gpointer view, GObject* child);

  std::vector<Child> children_;
  std::optional<std::array<double, 4>> background_;
  bool inLayout_ = false;
  bool changedInLayout_ = false;
};

// Pins `view` to its superview's four edges; false (nothing done) when it has no
// superview that is a View.
bool constrainToFillSuperview(Gtk::Widget& view);
// Pins `view` to `container`'s four edges: the container is its superview or a sibling
// inside the same View. False (nothing done) otherwise.
bool constrainToFillContainer(Gtk::Widget& view, Gtk::Widget& container);

// A picture of `view` and all its subviews as they are drawn, at `scale` pixels per
// point (pending layout and drawing run first). Clear where nothing is drawn. Nothing
// when the view is not in a realised window or has no size.
SurfacePtr snapshotView(Gtk::Widget& view, double scale = 1.0);

// The picture made from a view (the composed picture that is saved or shared): drawn
// at the main display's scale and wrapped at scale 1, so its size in points equals its
// size in pixels. Nothing when the view cannot be drawn.
std::optional<Image> imageWithView(Gtk::Widget& view);

}  // namespace zampora::platform
