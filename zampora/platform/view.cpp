#include "platform/view.h"

#include <gtk/gtk.h>
#include <gtkmm/snapshot.h>
#include <gtkmm/widgetpaintable.h>

#include <algorithm>
#include <chrono>
#include <cmath>

#include "platform/main_queue.h"

namespace zampora::platform {

View::View() : Glib::ObjectBase("ZMPView") { setUp(); }

View::View(GtkWidget* cobject) : Glib::ObjectBase("ZMPView"), Gtk::Widget(cobject) {
  setUp();
  adoptChildren();
}

void View::setUp() {
  set_overflow(Gtk::Overflow::HIDDEN);
  // A container lets go of its children while it is disposed; the C++ object may only
  // go later.
  signal_destroy().connect([this] { releaseChildren(); });
}

View::~View() { releaseChildren(); }

void View::releaseChildren() {
  for (auto& c : children_) {
    g_object_weak_unref(G_OBJECT(c.widget), childFinalized, this);
    if (gtk_widget_get_parent(c.widget) == GTK_WIDGET(gobj())) gtk_widget_unparent(c.widget);
  }
  children_.clear();
}

void View::childFinalized(gpointer view, GObject* child) {
  static_cast<View*>(view)->forget(GTK_WIDGET(child));
}

void View::forget(GtkWidget* widget) {
  // Children filling the one that left keep their last frame.
  for (auto& c : children_) {
    if (c.placement == Placement::fill && c.fillContainer == widget) {
      c.placement = Placement::frame;
      c.frame = c.lastFrame;
      c.fillContainer = nullptr;
    }
  }
  std::erase_if(children_, [widget](const Child& c) { return c.widget == widget; });
}

// A child's own C++ object may unparent it on its way out without telling us.
void View::pruneLeftChildren() {
  std::vector<GtkWidget*> left;
  for (auto& c : children_) {
    if (gtk_widget_get_parent(c.widget) != GTK_WIDGET(gobj())) left.push_back(c.widget);
  }
  for (auto* w : left) {
    g_object_weak_unref(G_OBJECT(w), childFinalized, this);
    forget(w);
  }
}

void View::track(GtkWidget* widget, Placement placement) {
  g_object_weak_ref(G_OBJECT(widget), childFinalized, this);
  Child c;
  c.widget = widget;
  c.placement = placement;
  if (placement == Placement::fill) c.fillContainer = GTK_WIDGET(gobj());
  children_.push_back(c);
}

void View::adoptChildren() {
  // The layout file's children, in its order (which is GTK's sibling order). They get
  // the whole view; GTK itself places a child that asks for another alignment or for
  // margins inside that.
  for (GtkWidget* w = gtk_widget_get_first_child(GTK_WIDGET(gobj())); w;
       w = gtk_widget_get_next_sibling(w)) {
    track(w, Placement::fill);
  }
}

void View::addSubview(Gtk::Widget& child) {
  if (child.get_parent() == this) {
    bringSubviewToFront(child);
    return;
  }
  if (auto* other = dynamic_cast<View*>(child.get_parent())) other->removeSubview(child);
  if (child.get_parent()) return;  // belongs to a container that is not a View
  // The last sibling: painted last, and first to get the pointer.
  gtk_widget_insert_before(child.gobj(), GTK_WIDGET(gobj()), nullptr);
  track(child.gobj(), Placement::frame);
  changed();
}

void View::removeSubview(Gtk::Widget& child) {
  if (!childOf(child.gobj())) return;
  g_object_weak_unref(G_OBJECT(child.gobj()), childFinalized, this);
  forget(child.gobj());
  if (child.get_parent() == this) child.unparent();
  changed();
}

void View::insertSubview(Gtk::Widget& child, std::size_t index) {
  if (!childOf(child.gobj())) addSubview(child);
  auto* c = childOf(child.gobj());
  if (!c) return;
  const Child moved = *c;
  std::erase_if(children_, [&](const Child& x) { return x.widget == moved.widget; });
  index = std::min(index, children_.size());
  // GTK's sibling order decides which child the pointer reaches, so it moves too.
  GtkWidget* next = index < children_.size() ? children_[index].widget : nullptr;
  gtk_widget_insert_before(moved.widget, GTK_WIDGET(gobj()), next);
  children_.insert(children_.begin() + static_cast<std::ptrdiff_t>(index), moved);
  queue_draw();
}

void View::bringSubviewToFront(Gtk::Widget& child) {
  if (childOf(child.gobj())) insertSubview(child, children_.size());
}

void View::sendSubviewToBack(Gtk::Widget& child) {
  if (childOf(child.gobj())) insertSubview(child, 0);
}

std::vector<Gtk::Widget*> View::subviews() const {
  std::vector<Gtk::Widget*> out;
  for (const auto& c : children_) {
    if (gtk_widget_get_parent(c.widget) == GTK_WIDGET(gobj())) {
      out.push_back(Glib::wrap(c.widget));
    }
  }
  return out;
}

View::Child* View::childOf(const GtkWidget* widget) {
  for (auto& c : children_) {
    if (c.widget == widget) return &c;
  }
  return nullptr;
}

const View::Child* View::childOf(const GtkWidget* widget) const {
  return const_cast<View*>(this)->childOf(widget);
}

void View::setFrame(Gtk::Widget& child, Rect frame) {
  if (auto* c = childOf(child.gobj())) {
    // Asking again for what holds already must not queue a new allocation: done from a
    // layout pass, that would leave the child unallocated while its parent is drawn.
    if (c->placement == Placement::frame && c->frame == frame) return;
    c->placement = Placement::frame;
    c->frame = frame;
    c->fillContainer = nullptr;
    changed();
  }
}

bool View::fill(Gtk::Widget& child, Gtk::Widget& container) {
  auto* c = childOf(child.gobj());
  if (!c || &container == &child) return false;
  if (&container != this && !childOf(container.gobj())) return false;
  if (c->placement == Placement::fill && c->fillContainer == container.gobj()) return true;
  c->placement = Placement::fill;
  c->fillContainer = container.gobj();
  changed();
  return true;
}

std::optional<Rect> View::frameOf(const Gtk::Widget& child) const {
  if (const auto* c = childOf(child.gobj())) return c->lastFrame;
  return std::nullopt;
}

void View::setBackgroundColor(std::optional<std::array<double, 4>> rgba) {
  background_ = rgba;
  queue_draw();
}

void View::setNeedsLayout() {
  needsLayout_ = true;
  queue_allocate();
}

Gtk::SizeRequestMode View::get_request_mode_vfunc() const {
  return Gtk::SizeRequestMode::CONSTANT_SIZE;
}

void View::measure_vfunc(Gtk::Orientation orientation, int, int& minimum, int& natural,
                         int& minimum_baseline, int& natural_baseline) const {
  // Like a free-form view: it asks for nothing and takes the size it is given, but
  // a fixed-frame child it holds is worth showing whole.
  minimum = 0;
  natural = 0;
  for (const auto& c : children_) {
    if (c.placement == Placement::frame) {
      const Rect& f = c.frame;
      const double end =
          orientation == Gtk::Orientation::HORIZONTAL ? f.x + f.width : f.y + f.height;
      natural = std::max(natural, static_cast<int>(std::ceil(end)));
    }
  }
  minimum_baseline = -1;
  natural_baseline = -1;
}

void View::changed() {
  // Frames set while the layout callback runs are placed in the same pass.
  if (inLayout_) {
    changedInLayout_ = true;
  } else {
    queue_allocate();
  }
}

void View::layoutSubviews() {
  if (onLayoutSubviews) onLayoutSubviews();
}

void View::size_allocate_vfunc(int width, int height, int) {
  placeChildren(width, height);
  const Size size{static_cast<double>(width), static_cast<double>(height)};
  // Only a new size (or an explicit request) is a layout pass; children asking for a
  // new allocation because their look changed are just placed again.
  if (size == lastSize_ && !needsLayout_) return;
  lastSize_ = size;
  needsLayout_ = false;
  inLayout_ = true;
  changedInLayout_ = false;
  layoutSubviews();
  inLayout_ = false;
  if (changedInLayout_) placeChildren(width, height);
}

void View::placeChildren(int width, int height) {
  pruneLeftChildren();
  const Rect bounds{0, 0, static_cast<double>(width), static_cast<double>(height)};
  GtkWidget* self = GTK_WIDGET(gobj());
  // Fixed frames and fills of the view itself first, then fills of siblings, which
  // may chain; a few rounds settle any order.
  for (int round = 0; round < 4; ++round) {
    for (auto& c : children_) {
      if (c.placement == Placement::frame) {
        c.lastFrame = c.frame;
      } else if (c.placement == Placement::fill && c.fillContainer == self) {
        c.lastFrame = bounds;
      } else if (const auto* container = c.placement == Placement::fill && c.fillContainer
                                             ? childOf(c.fillContainer)
                                             : nullptr) {
        c.lastFrame = container->lastFrame;
      }
    }
  }
  for (auto& c : children_) {
    if (!gtk_widget_get_visible(c.widget)) continue;
    int minW = 0, natW = 0, minH = 0, natH = 0;
    gtk_widget_measure(c.widget, GTK_ORIENTATION_HORIZONTAL, -1, &minW, &natW, nullptr, nullptr);
    gtk_widget_measure(c.widget, GTK_ORIENTATION_VERTICAL, -1, &minH, &natH, nullptr, nullptr);
    const Rect& f = c.lastFrame;
    GtkAllocation a{static_cast<int>(std::lround(f.x)), static_cast<int>(std::lround(f.y)),
                    std::max(minW, static_cast<int>(std::lround(f.width))),
                    std::max(minH, static_cast<int>(std::lround(f.height)))};
    gtk_widget_size_allocate(c.widget, &a, -1);
  }
}

void View::snapshot_vfunc(const Glib::RefPtr<Gtk::Snapshot>& snapshot) {
  if (background_) {
    const GdkRGBA c{static_cast<float>((*background_)[0]), static_cast<float>((*background_)[1]),
                    static_cast<float>((*background_)[2]), static_cast<float>((*background_)[3])};
    const graphene_rect_t r =
        GRAPHENE_RECT_INIT(0, 0, static_cast<float>(get_width()), static_cast<float>(get_height()));
    gtk_snapshot_append_color(snapshot->gobj(), &c, &r);
  }
  for (const auto& c : children_) {
    if (gtk_widget_get_parent(c.widget) == GTK_WIDGET(gobj())) {
      gtk_widget_snapshot_child(GTK_WIDGET(gobj()), c.widget, snapshot->gobj());
    }
  }
}

bool constrainToFillSuperview(Gtk::Widget& view) {
  auto* parent = dynamic_cast<View*>(view.get_parent());
  return parent && parent->fill(view, *parent);
}

bool constrainToFillContainer(Gtk::Widget& view, Gtk::Widget& container) {
  auto* parent = dynamic_cast<View*>(view.get_parent());
  return parent && parent->fill(view, container);
}

SurfacePtr snapshotView(Gtk::Widget& view, double scale) {
  if (!(scale > 0) || !std::isfinite(scale)) scale = 1.0;
  // The picture is taken from what the window last drew: a change not drawn yet would
  // leave a hole. So the view is drawn anew and its next frame awaited first.
  if (GdkFrameClock* clock = gtk_widget_get_frame_clock(view.gobj())) {
    bool painted = false;
    const gulong handler = g_signal_connect(
        clock, "after-paint",
        G_CALLBACK(+[](GdkFrameClock*, gpointer done) { *static_cast<bool*>(done) = true; }),
        &painted);
    view.queue_draw();
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(500);
    while (!painted && std::chrono::steady_clock::now() < until) runMainLoopOnce(until);
    g_signal_handler_disconnect(clock, handler);
  }
  // Then whatever else is pending (a page's own drawing, for one).
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(50);
  while (g_main_context_pending(nullptr) && std::chrono::steady_clock::now() < until) {
    g_main_context_iteration(nullptr, FALSE);
  }
  GtkNative* native = gtk_widget_get_native(view.gobj());
  const int width = view.get_width();
  const int height = view.get_height();
  if (!native || width <= 0 || height <= 0) return nullptr;
  // Cairo draws the picture on the CPU whatever the window uses, so it looks the same
  // with or without a GPU.
  GskRenderer* renderer = gsk_cairo_renderer_new();
  if (!gsk_renderer_realize(renderer, nullptr, nullptr)) {
    g_object_unref(renderer);
    return nullptr;
  }

  const int pixelWidth = static_cast<int>(std::lround(width * scale));
  const int pixelHeight = static_cast<int>(std::lround(height * scale));
  GdkPaintable* paintable = gtk_widget_paintable_new(view.gobj());
  GtkSnapshot* snapshot = gtk_snapshot_new();
  gdk_paintable_snapshot(paintable, GDK_SNAPSHOT(snapshot), pixelWidth, pixelHeight);
  GskRenderNode* node = gtk_snapshot_free_to_node(snapshot);
  g_object_unref(paintable);

  SurfacePtr out(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, pixelWidth, pixelHeight));
  if (node) {
    const graphene_rect_t viewport =
        GRAPHENE_RECT_INIT(0, 0, static_cast<float>(pixelWidth), static_cast<float>(pixelHeight));
    GdkTexture* texture = gsk_renderer_render_texture(renderer, node, &viewport);
    gsk_render_node_unref(node);
    if (texture) {
      cairo_surface_flush(out.get());
      // The default memory format is cairo's premultiplied ARGB32 in native order.
      gdk_texture_download(texture, cairo_image_surface_get_data(out.get()),
                           static_cast<gsize>(cairo_image_surface_get_stride(out.get())));
      cairo_surface_mark_dirty(out.get());
      g_object_unref(texture);
    }
  }
  gsk_renderer_unrealize(renderer);
  g_object_unref(renderer);
  return out;
}

std::optional<Image> imageWithView(Gtk::Widget& view) {
  auto surface = snapshotView(view, mainDisplayScale());
  if (!surface) return std::nullopt;
  return Image::fromSurface(surface.get(), 1.0);
}

std::optional<Image> captureView(Gtk::Widget& view) {
  const int scale = std::max(1, view.get_scale_factor());
  auto surface = snapshotView(view, scale);
  if (!surface) return std::nullopt;
  return Image::fromSurface(surface.get(), scale);
}

}  // namespace zampora::platform
