// A scrolling grid in the manner of the platform's collection view: a data source
// gives the number of items and their cells (made from the storyboard's prototype
// cells by reuse identifier), a delegate hears which item the user chose. Layout
// files name it "ZMPCollectionView"; prototype cells are top-level
// "ZMPCollectionViewCell" objects (or of a subclass) whose id is their reuse
// identifier, sized by their width and height requests.
#pragma once

#include <gtkmm/flowbox.h>
#include <gtkmm/scrolledwindow.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/cell_list.h"
#include "platform/life.h"
#include "platform/object_ref.h"
#include "platform/view.h"

namespace zampora::platform {

class CollectionView;

class CollectionViewCell : public ZMPListCell {
 public:
  CollectionViewCell();
  explicit CollectionViewCell(GtkWidget* cobject);
};

class CollectionViewDataSource {
 public:
  virtual ~CollectionViewDataSource() = default;
  virtual int numberOfSections(CollectionView&) { return 1; }
  virtual int numberOfItems(CollectionView& grid, int section) = 0;
  virtual CollectionViewCell* cellForItem(CollectionView& grid, IndexPath indexPath) = 0;
};

class CollectionViewDelegate {
 public:
  virtual ~CollectionViewDelegate() = default;
  virtual void didSelectItem(CollectionView& grid, IndexPath indexPath) {
    (void)grid;
    (void)indexPath;
  }
};

class CollectionView final : public ZMPCellListView {
 public:
  CollectionView();
  explicit CollectionView(GtkScrolledWindow* cobject);

  void setDataSource(DelegateRef<CollectionViewDataSource> dataSource) { dataSource_ = dataSource; }
  void setDelegate(DelegateRef<CollectionViewDelegate> delegate) { delegate_ = delegate; }

  void reloadData() override;
  int numberOfItems() const { return static_cast<int>(items_.size()); }

  // A new cell from the prototype with `identifier` (a plain 80 x 80 cell when there is
  // none).
  CollectionViewCell* makeCell(const std::string& identifier, IndexPath indexPath);
  CollectionViewCell* cellForItem(IndexPath indexPath) const;
  // Chooses an item as a tap would (the delegate hears of it).
  void selectItem(IndexPath indexPath);

  void setBackgroundColor(std::optional<RGBA> colour);

 private:
  void build();
  struct Item {
    IndexPath indexPath;
    Strong<CollectionViewCell> cell;
    Gtk::FlowBoxChild* child = nullptr;
  };
  Gtk::FlowBox* flow_ = nullptr;
  DelegateRef<CollectionViewDataSource> dataSource_;
  DelegateRef<CollectionViewDelegate> delegate_;
  std::vector<Item> items_;
  Glib::RefPtr<Gtk::CssProvider> css_;
};

}  // namespace zampora::platform
