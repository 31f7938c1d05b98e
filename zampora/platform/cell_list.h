// What tables and grids share: their cells, made from the storyboard's prototype cells
// by reuse identifier, and the scrolling list that asks its data source for them.
// Cells are made new for every reload and never reused: the lists are short (a few
// rows of fonts, choices or pictures) and reloaded whole.
#pragma once

#include <gtkmm/cssprovider.h>
#include <gtkmm/scrolledwindow.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/button.h"
#include "platform/layout.h"
#include "platform/object_ref.h"
#include "platform/view.h"

namespace zampora::platform {

struct IndexPath {
  int section = 0;
  int row = 0;  // the item, in a grid
  bool operator==(const IndexPath&) const = default;
};

class ZMPListCell : public View {
 public:
  const std::string& reuseIdentifier() const { return reuseIdentifier_; }
  // The colour of text and template pictures inside the cell.
  void setTintColor(std::optional<RGBA> colour);
  const std::optional<RGBA>& tintColor() const { return tint_; }

 protected:
  ZMPListCell() = default;
  explicit ZMPListCell(GtkWidget* cobject) : View(cobject) {}

 private:
  friend class ZMPCellListView;
  std::string reuseIdentifier_;
  std::optional<RGBA> tint_;
  Glib::RefPtr<Gtk::CssProvider> css_;
};

class ZMPCellListView : public Gtk::ScrolledWindow {
 public:
  void setPrototypes(std::shared_ptr<Storyboard> storyboard) {
    prototypes_ = std::move(storyboard);
  }

  // Asks the data source again for everything. A list that was never loaded loads
  // itself when it is first shown.
  virtual void reloadData() = 0;
  bool hasLoaded() const { return loaded_; }

 protected:
  ZMPCellListView() = default;
  explicit ZMPCellListView(GtkScrolledWindow* cobject) : Gtk::ScrolledWindow(cobject) {}

  // Scrolls vertically only and loads when first shown.
  void setUpScrolling();

  // A new cell of the prototype `identifier`; a plain Cell, as `setUpPlain` leaves it,
  // when the storyboard has no such prototype of that class. It is held until the
  // reload it is made for is over (then its row holds it).
  template <class Cell>
  Cell* newCell(const std::string& identifier,
                const std::function<void(Cell&)>& setUpPlain = nullptr) {
    Strong<Gtk::Widget> made;
    Cell* cell = nullptr;
    if (prototypes_) {
      made = prototypes_->instantiatePrototype(identifier);
      cell = dynamic_cast<Cell*>(made.get());
    }
    if (!cell) {
      cell = Gtk::make_managed<Cell>();
      if (setUpPlain) setUpPlain(*cell);
    }
    keep(*cell, identifier);
    return cell;
  }

  // Takes a cell out of the view it may still be in, for a row to show it.
  static void detach(Gtk::Widget& cell);
  // Lets go of the cells made during a reload (their rows hold them now).
  void reloadDone() { made_.clear(); }
  void markLoaded() { loaded_ = true; }

 private:
  void keep(ZMPListCell& cell, const std::string& identifier);
  std::shared_ptr<Storyboard> prototypes_;
  std::vector<Strong<ZMPListCell>> made_;
  bool loaded_ = false;
};

}  // namespace zampora::platform
