#include "platform/view.h"

#include <gtk/gtk.h>
#include <gtkmm/snapshot.h>
#include <gtkmm/widgetpaintable.h>

#include <algorithm>
#include <chrono>
#include <cmath>

#include "platform/main_queue.h"

namespace zampora::platform {

View::View() : Glib::ObjectBase("ZamporaView") { set_overflow(Gtk::Overflow::HIDDEN); }

View::~View() {
  for (auto* child : children_) child->unparent();
}

void View::addSubview(Gtk::Widget& child) {
  if (child.get_parent() == this) return;
  child.set_parent(*this);
  children_.push_back(&child);
  placements_.push_back(Placement{Rect{}, nullptr, Rect{}});
  queue_allocate();
}

void View::removeSubview(Gtk::Widget& child) {
  auto it = std::find(children_.begin(), children_.end(), &child);
  if (it == children_.end()) return;
  const auto index = static_cast<std::size_t>(it - children_.begin());
  // Children filling the removed one keep their last frame.
  for (auto& p : placements_) {
    if (p.fillContainer == &child) {
      p.frame = p.lastFrame;
      p.fillContainer = nullptr;
    }
  }
  children_.erase(it);
  placements_.erase(placements_.begin() + static_cast<std::ptrdiff_t>(index));
  child.unparent();
  queue_allocate();
}

View::Placement* View::placementOf(const Gtk::Widget& child) {
  auto it = std::find(children_.begin(), children_.end(), &child);
  if (it == children_.end()) return nullptr;
  return &placements_[static_cast<std::size_t>(it - children_.begin())];
}

const View::Placement* View::placementOf(const Gtk::Widget& child) const {
  return const_cast<View*>(this)->placementOf(child);
}

void View::setFrame(Gtk::Widget& child, Rect frame) {
  if (auto* p = placementOf(child)) {
    p->frame = frame;
    p->fillContainer = nullptr;
    queue_allocate();
  }
}

bool View::fill(Gtk::Widget& child, Gtk::Widget& container) {
  auto* p = placementOf(child);
  if (!p || &container == &child) return false;
  if (&container != this && !placementOf(container)) return false;
  p->fillContainer = &container;
  p->frame.reset();
  queue_allocate();
  return true;
}

std::optional<Rect> View::frameOf(const Gtk::Widget& child) const {
  if (const auto* p = placementOf(child)) return p->lastFrame;
  return std::nullopt;
}

void View::setBackgroundColor(std::optional<std::array<double, 4>> rgba) {
  background_ = rgba;
  queue_draw();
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
  for (std::size_t i = 0; i < children_.size(); ++i) {
    if (const auto& f = placements_[i].frame) {
      const double end =
          orientation == Gtk::Orientation::HORIZONTAL ? f->x + f->width : f->y + f->height;
      natural = std::max(natural, static_cast<int>(std::ceil(end)));
    }
  }
  minimum_baseline = -1;
  natural_baseline = -1;
}

void View::size_allocate_vfunc(int width, int height, int) {
  const Rect bounds{0, 0, static_cast<double>(width), static_cast<double>(height)};
  // Fixed frames and fills of the view itself first, then fills of siblings, which
  // may chain; a few rounds settle any order.
  for (int round = 0; round < 4; ++round) {
    for (std::size_t i = 0; i < children_.size(); ++i) {
      auto& p = placements_[i];
      if (p.frame) {
        p.lastFrame = *p.frame;
      } else if (p.fillContainer == this || !p.fillContainer) {
        p.lastFrame = p.fillContainer ? bounds : p.lastFrame;
      } else if (const auto* c = placementOf(*p.fillContainer)) {
        p.lastFrame = c->lastFrame;
      }
    }
  }
  for (std::size_t i = 0; i < children_.size(); ++i) {
    const Rect& f = placements_[i].lastFrame;
    auto* child = children_[i];
    if (!child->get_visible()) continue;
    int minW = 0, natW = 0, minH = 0, natH = 0, b1 = 0, b2 = 0;
    child->measure(Gtk::Orientation::HORIZONTAL, -1, minW, natW, b1, b2);
    child->measure(Gtk::Orientation::VERTICAL, -1, minH, natH, b1, b2);
    GtkAllocation a{static_cast<int>(std::lround(f.x)), static_cast<int>(std::lround(f.y)),
                    std::max(minW, static_cast<int>(std::lround(f.width))),
                    std::max(minH, static_cast<int>(std::lround(f.height)))};
    gtk_widget_size_allocate(child->gobj(), &a, -1);
  }
  if (onLayoutSubviews) onLayoutSubviews();
}

void View::snapshot_vfunc(const Glib::RefPtr<Gtk::Snapshot>& snapshot) {
  if (background_) {
    const GdkRGBA c{static_cast<float>((*background_)[0]), static_cast<float>((*background_)[1]),
                    static_cast<float>((*background_)[2]), static_cast<float>((*background_)[3])};
    const graphene_rect_t r =
        GRAPHENE_RECT_INIT(0, 0, static_cast<float>(get_width()), static_cast<float>(get_height()));
    gtk_snapshot_append_color(snapshot->gobj(), &c, &r);
  }
  for (auto* child : children_) snapshot_child(*child, snapshot);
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
  // Let pending layout and drawing happen first.
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(50);
  while (g_main_context_pending(nullptr) && std::chrono::steady_clock::now() < until) {
    g_main_context_iteration(nullptr, FALSE);
  }
  GtkNative* native = gtk_widget_get_native(view.gobj());
  GskRenderer* renderer = native ? gtk_native_get_renderer(native) : nullptr;
  const int width = view.get_width();
  const int height = view.get_height();
  if (!renderer || width <= 0 || height <= 0) return nullptr;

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
  return out;
}

}  // namespace zampora::platform
