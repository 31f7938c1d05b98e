/*
 * Shows a data source's rows in a GtkListBox inside the scrolled view. reloadData removes every
 * row, asks the source for sections, rows, heights and cells, and appends one list row per index
 * path, with its cell sized to that row's height. rows_ maps GTK rows back to index paths, so a
 * row activation, a repeated click and a call from code all end in selectRow. That method
 * deselects the other cells, selects the GTK row, records the path and tells the delegate. A
 * provider of the list's own removes row padding and sets the background.
 */
#include "platform/table_view.h"

#include <gtk/gtk.h>
#include <gtkmm/gestureclick.h>

#include <cmath>

#include "platform/button.h"
#include "platform/layout.h"

namespace zampora::platform {

namespace {
const RegisterLayoutClass registration([] {
  // Lets layout files declare prototype cells of class ZMPTableViewCell.
  registerWidgetClass<TableViewCell, GtkWidget>("ZMPTableViewCell");
});
}  // namespace

TableViewCell::TableViewCell() : Glib::ObjectBase("ZMPTableViewCell") {}

TableViewCell::TableViewCell(GtkWidget* cobject)
    : Glib::ObjectBase("ZMPTableViewCell"), ZMPListCell(cobject) {}

void TableViewCell::setSelected(bool selected, bool) {
  selected_ = selected;
  if (selected) {
    // With clear set to false, SELECTED is added and the widget's other state flags are kept.
    set_state_flags(Gtk::StateFlags::SELECTED, false);
  } else {
    unset_state_flags(Gtk::StateFlags::SELECTED);
  }
}

TableView::TableView() : Glib::ObjectBase("ZMPTableView") { build(); }

TableView::TableView(GtkScrolledWindow* cobject)
    : Glib::ObjectBase("ZMPTableView"), ZMPCellListView(cobject) {
  build();
}

void TableView::build() {
  setUpScrolling();
  list_ = Gtk::make_managed<Gtk::ListBox>();
  list_->set_selection_mode(Gtk::SelectionMode::SINGLE);
  list_->set_activate_on_single_click(true);
  list_->add_css_class("zmp-table");
  css_ = Gtk::CssProvider::create();
  list_->get_style_context()->add_provider(css_, GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  set_child(*list_);
  restyle();
  // A row chosen again is chosen again: activation, not a change of selection, tells
  // the delegate.
  list_->signal_row_activated().connect([this](Gtk::ListBoxRow* row) {
    for (const auto& r : rows_) {
      if (r.row == row) {
        selectRow(r.indexPath);
        return;
      }
    }
  });
  // GTK's list counts a second quick click as a double click and activates nothing for
  // it; here every click chooses its row, also the same one again. (Its grid does
  // activate every click by itself.)
  auto clicks = Gtk::GestureClick::create();
  clicks->set_button(GDK_BUTTON_PRIMARY);
  clicks->signal_released().connect([this](int presses, double, double y) {
    // A single click already chooses its row through activation, so only the second and later
    // presses of a quick series are handled here; the row is not chosen twice for one click.
    if (presses < 2) return;
    // A click below the last row finds no row and chooses nothing.
    Gtk::ListBoxRow* row = list_->get_row_at_y(static_cast<int>(y));
    for (const auto& r : rows_) {
      if (row && r.row == row) {
        selectRow(r.indexPath);
        return;
      }
    }
  });
  list_->add_controller(clicks);
}

void TableView::setBackgroundColor(std::optional<RGBA> colour) {
  background_ = colour;
  restyle();
}

void TableView::restyle() {
  // Rows are exactly as high as their cells.
  std::string css = "list.zmp-table > row { padding: 0; min-height: 0; }\n";
  if (background_) css += "list.zmp-table { background: " + cssColor(*background_) + "; }\n";
  css_->load_from_data(css);
}

void TableView::reloadData() {
  markLoaded();
  // The old rows go first, and the selection is forgotten with them. Without a data source the
  // table stays empty and reloadDone is not reached.
  for (auto& r : rows_) list_->remove(*r.row);
  rows_.clear();
  selected_.reset();
  auto* source = dataSource_.get();
  if (!source) return;
  const int sections = source->numberOfSections(*this);
  for (int section = 0; section < sections; ++section) {
    const int count = source->numberOfRows(*this, section);
    for (int row = 0; row < count; ++row) {
      const IndexPath indexPath{section, row};
      Row r;
      r.indexPath = indexPath;
      r.height = source->heightForRow(*this, indexPath);
      r.row = Gtk::make_managed<Gtk::ListBoxRow>();
      rows_.push_back(std::move(r));
      // The data source may read rows_ (cellForRow) while it makes this one.
      TableViewCell* cell = source->cellForRow(*this, indexPath);
      // Taken again from the vector because r was moved into it.
      auto& stored = rows_.back();
      if (cell) {
        stored.cell = cell;
        detach(*cell);
        // The height is rounded to whole pixels: 44.4 requests 44 and 44.5 requests 45; -1 leaves
        // the width natural.
        cell->set_size_request(-1, static_cast<int>(std::lround(stored.height)));
        stored.row->set_child(*cell);
      }
      list_->append(*stored.row);
    }
  }
  reloadDone();
}

TableViewCell* TableView::makeCell(const std::string& identifier, IndexPath) {
  return newCell<TableViewCell>(identifier);
}

TableViewCell* TableView::cellForRow(IndexPath indexPath) const {
  for (const auto& r : rows_) {
    if (r.indexPath == indexPath) return r.cell.get();
  }
  return nullptr;
}

double TableView::rowHeight(IndexPath indexPath) const {
  for (const auto& r : rows_) {
    if (r.indexPath == indexPath) return r.height;
  }
  // A path with no row has height 0.
  return 0;
}

void TableView::selectRow(IndexPath indexPath) {
  const Row* chosen = nullptr;
  for (const auto& r : rows_) {
    if (r.indexPath == indexPath) chosen = &r;
  }
  // An unknown path changes nothing, and the delegate is not told.
  if (!chosen) return;
  for (const auto& r : rows_) {
    // Other cells are cleared first, so at most one cell shows itself selected.
    if (r.cell && &r != chosen && r.cell->isSelected()) r.cell->setSelected(false, false);
  }
  list_->select_row(*chosen->row);
  // A cell already selected is not told again, but the delegate still hears of every choice, the
  // same row included.
  if (chosen->cell && !chosen->cell->isSelected()) chosen->cell->setSelected(true, false);
  selected_ = indexPath;
  if (delegate_) delegate_->didSelectRow(*this, indexPath);
}

}  // namespace zampora::platform
