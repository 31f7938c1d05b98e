/*
 * Shared pieces of lists and grids: cell tint through a per-cell CSS provider, loading on first
 * show, and holding of the cells made during a reload.
 */
#include "platform/cell_list.h"

#include <gtk/gtk.h>

namespace zampora::platform {

void ZMPListCell::setTintColor(std::optional<RGBA> colour) {
  tint_ = colour;
  // The provider is made on the first tint and reused. An unset colour loads an empty sheet, which
  // drops the colour.
  if (!css_) {
    css_ = Gtk::CssProvider::create();
    get_style_context()->add_provider(css_, GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  }
  css_->load_from_data(colour ? "* { color: " + cssColor(*colour) + "; }" : "");
  queue_draw();
}

void ZMPCellListView::setUpScrolling() {
  set_policy(Gtk::PolicyType::NEVER, Gtk::PolicyType::AUTOMATIC);
  signal_map().connect([this] {
    if (!loaded_) reloadData();
  });
}

void ZMPCellListView::detach(Gtk::Widget& cell) {
  if (auto* view = dynamic_cast<View*>(cell.get_parent())) view->removeSubview(cell);
}

void ZMPCellListView::keep(ZMPListCell& cell, const std::string& identifier) {
  cell.reuseIdentifier_ = identifier;
  made_.emplace_back(&cell);
}

}  // namespace zampora::platform
