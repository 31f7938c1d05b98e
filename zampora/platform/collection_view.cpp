/*
 * Builds the grid on a GTK flow box. reloadData clears it, asks the data source section by section
 * for counts and cells, and wraps each cell in its own flow-box child. Each item in items_ keeps
 * its index path, cell and child together. An activated child is matched back to its item by
 * pointer and reported through selectItem. The registration object lets layout files name the cell
 * class "ZMPCollectionViewCell".
 */
#include "platform/collection_view.h"

#include <gtk/gtk.h>

#include "platform/button.h"
#include "platform/layout.h"

namespace zampora::platform {

namespace {
const RegisterLayoutClass registration([] {
  registerWidgetClass<CollectionViewCell, GtkWidget>("ZMPCollectionViewCell");
});
}  // namespace

CollectionViewCell::CollectionViewCell() : Glib::ObjectBase("ZMPCollectionViewCell") {}

CollectionViewCell::CollectionViewCell(GtkWidget* cobject)
    : Glib::ObjectBase("ZMPCollectionViewCell"), ZMPListCell(cobject) {}

CollectionView::CollectionView() : Glib::ObjectBase("ZMPCollectionView") { build(); }

CollectionView::CollectionView(GtkScrolledWindow* cobject)
    : Glib::ObjectBase("ZMPCollectionView"), ZMPCellListView(cobject) {
  build();
}

void CollectionView::build() {
  setUpScrolling();
  flow_ = Gtk::make_managed<Gtk::FlowBox>();
  flow_->set_selection_mode(Gtk::SelectionMode::NONE);
  flow_->set_activate_on_single_click(true);
  flow_->set_homogeneous(true);
  flow_->set_valign(Gtk::Align::START);
  flow_->set_column_spacing(6);
  flow_->set_row_spacing(6);
  // Homogeneous children, at most 12 to a line, so cells of one grid share a size.
  flow_->set_max_children_per_line(12);
  flow_->add_css_class("zmp-grid");
  css_ = Gtk::CssProvider::create();
  flow_->get_style_context()->add_provider(css_, GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  set_child(*flow_);
  flow_->signal_child_activated().connect([this](Gtk::FlowBoxChild* child) {
    for (const auto& item : items_) {
      if (item.child == child) {
        selectItem(item.indexPath);
        return;
      }
    }
  });
}

void CollectionView::setBackgroundColor(std::optional<RGBA> colour) {
  css_->load_from_data(colour ? "flowbox.zmp-grid { background: " + cssColor(*colour) + "; }" : "");
}

void CollectionView::reloadData() {
  // Marked loaded first, so showing the list later does not reload again, even with no data
  // source.
  markLoaded();
  for (auto& item : items_) flow_->remove(*item.child);
  items_.clear();
  auto* source = dataSource_.get();
  if (!source) return;
  const int sections = source->numberOfSections(*this);
  for (int section = 0; section < sections; ++section) {
    const int count = source->numberOfItems(*this, section);
    for (int index = 0; index < count; ++index) {
      Item item;
      item.indexPath = {section, index};
      item.child = Gtk::make_managed<Gtk::FlowBoxChild>();
      // item has been moved into items_, so the stored item is reached through back().
      items_.push_back(std::move(item));
      CollectionViewCell* cell = source->cellForItem(*this, {section, index});
      auto& stored = items_.back();
      // A null cell still leaves an empty child, keeping item positions in step with the source's
      // counts.
      if (cell) {
        stored.cell = cell;
        // A widget has only one parent, so the cell leaves any view holding it before the child
        // adopts it.
        detach(*cell);
        stored.child->set_child(*cell);
      }
      flow_->append(*stored.child);
    }
  }
  // Items now hold their cells, so the holds taken while making them can go.
  reloadDone();
}

CollectionViewCell* CollectionView::makeCell(const std::string& identifier, IndexPath) {
  return newCell<CollectionViewCell>(
      identifier, [](CollectionViewCell& plain) { plain.set_size_request(80, 80); });
}

// Null for a path outside the grid, or for an item whose source gave no cell.
CollectionViewCell* CollectionView::cellForItem(IndexPath indexPath) const {
  for (const auto& item : items_) {
    if (item.indexPath == indexPath) return item.cell.get();
  }
  return nullptr;
}

void CollectionView::selectItem(IndexPath indexPath) {
  for (const auto& item : items_) {
    // Only existing paths reach the delegate. In a grid of 3 items, {0, 5} is ignored.
    if (item.indexPath == indexPath) {
      if (delegate_) delegate_->didSelectItem(*this, indexPath);
      return;
    }
  }
}

}  // namespace zampora::platform
