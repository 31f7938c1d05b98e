// A plain container view in the manner of the platform view the composer was
// designed with: children sit at frames of their own, or fill a container (the view
// itself or a sibling) and keep doing so as it changes size. Children paint in
// z-order, the last on top, and the topmost child under the pointer gets the input:
// bringing a child to the front or sending it to the back changes both at once.
#pragma once

#include <gtkmm/widget.h>

#include <array>
#include <functional>
#include <optional>
#include <vector>

#include <zampora/image.h>

#include "picture/image_filters.h"

namespace zampora::platform {

struct Rect {
  double x = 0, y = 0, width = 0, height = 0;
  bool operator==(const Rect&) const = default;
};

struct Size {
  double width = 0, height = 0;
  bool operator==(const Size&) const = default;
};

class View : public Gtk::Widget {
 public:
  View();
  // Adopts a view made by a layout file; the children the file gave it fill it (GTK
  // applies their alignment and margins inside it).
  explicit View(GtkWidget* cobject);
  ~View() override;
  View(const View&) = delete;
  View& operator=(const View&) = delete;

  // Adds `child` on top of the others; a child already here moves to the top. A child
  // of another View leaves that one first. The caller keeps owning the child object;
  // a child destroyed first simply leaves.
  void addSubview(Gtk::Widget& child);
  void removeSubview(Gtk::Widget& child);
  // Inserts (or moves) `child` at `index` of the z-order, 0 being the back.
  void insertSubview(Gtk::Widget& child, std::size_t index);
  void bringSubviewToFront(Gtk::Widget& child);
  void sendSubviewToBack(Gtk::Widget& child);
  // The children back to front.
  std::vector<Gtk::Widget*> subviews() const;
  std::size_t subviewCount() const { return children_.size(); }

  // Places a child at a fixed frame (and drops any fill rule it had).
  void setFrame(Gtk::Widget& child, Rect frame);
  // Makes a child's frame equal to `container`'s (this view or a sibling) for good.
  bool fill(Gtk::Widget& child, Gtk::Widget& container);
  // The frame a child got at the last layout pass.
  std::optional<Rect> frameOf(const Gtk::Widget& child) const;

  void setBackgroundColor(std::optional<std::array<double, 4>> rgba);
  const std::optional<std::array<double, 4>>& backgroundColor() const { return background_; }

  // The next layout pass runs layoutSubviews even if the size stays the same.
  void setNeedsLayout();
  // The size of the last layout pass.
  Size bounds() const { return lastSize_; }

  // Called by layoutSubviews (after the children have their frames). Layout passes run
  // when the view's size changes (the first one included) or after setNeedsLayout;
  // a control inside changing its look does not run one.
  std::function<void()> onLayoutSubviews;

 protected:
  // Runs after the platform's own layout of the children; the default calls
  // onLayoutSubviews.
  virtual void layoutSubviews();

  Gtk::SizeRequestMode get_request_mode_vfunc() const override;
  void measure_vfunc(Gtk::Orientation orientation, int for_size, int& minimum, int& natural,
                     int& minimum_baseline, int& natural_baseline) const override;
  void size_allocate_vfunc(int width, int height, int baseline) override;
  void snapshot_vfunc(const Glib::RefPtr<Gtk::Snapshot>& snapshot) override;

 private:
  enum class Placement { frame, fill };
  struct Child {
    GtkWidget* widget = nullptr;
    Placement placement = Placement::frame;
    Rect frame;
    GtkWidget* fillContainer = nullptr;  // this view or a sibling
    Rect lastFrame;
  };
  void setUp();
  void releaseChildren();
  void track(GtkWidget* widget, Placement placement);
  void adoptChildren();
  void placeChildren(int width, int height);
  void changed();
  void forget(GtkWidget* widget);
  void pruneLeftChildren();
  Child* childOf(const GtkWidget* widget);
  const Child* childOf(const GtkWidget* widget) const;
  static void childFinalized(gpointer view, GObject* child);

  std::vector<Child> children_;  // z-order, back to front: the GTK sibling order too
  std::optional<std::array<double, 4>> background_;
  bool inLayout_ = false;
  bool changedInLayout_ = false;
  bool needsLayout_ = true;
  Size lastSize_{-1, -1};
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

// The composite area as the user sees it: drawn after pending updates at the scale of
// the monitor showing it (2 pixels per point on a HiDPI screen), as a picture of that
// scale whose size in points is the view's.
std::optional<Image> captureView(Gtk::Widget& view);

}  // namespace zampora::platform
