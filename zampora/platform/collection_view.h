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

#include "platform/object_ref.h"
#include "platform/table_view.h"
#include "platform/view.h"

namespace zampora::platform {

class CollectionView;

class CollectionViewCell : public View {
 public:
  CollectionViewCell();
  explicit CollectionViewCell(GtkWidget* cobject);
  const std::string& reuseIdentifier() const { return reuseIdentifier_; }
  void setTintColor(std::optional<RGBA> colour);
  const std::optional<RGBA>& tintColor() const { return tint_; }

 private:
  friend class CollectionView;
  std::string reuseIdentifier_;
  std::optional<RGBA> tint_;
  Glib::RefPtr<Gtk::CssProvider> css_;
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

class CollectionView final : public Gtk::ScrolledWindow {
 public:
  CollectionView();
  explicit CollectionView(GtkScrolledWindow* cobject);

  void setDataSource(CollectionViewDataSource* dataSource) { dataSource_ = dataSource; }
  void setDelegate(CollectionViewDelegate* delegate) { delegate_ = delegate; }
  void setPrototypes(std::shared_ptr<Storyboard> storyboard) {
    prototypes_ = std::move(storyboard);
  }

  // Asks the data source again; a grid never loaded loads when first shown.
  void reloadData();
  bool hasLoaded() const { return loaded_; }
  int numberOfItems() const { return static_cast<int>(items_.size()); }

  CollectionViewCell* dequeueReusableCell(const std::string& identifier, IndexPath indexPath);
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
  CollectionViewDataSource* dataSource_ = nullptr;
  CollectionViewDelegate* delegate_ = nullptr;
  std::shared_ptr<Storyboard> prototypes_;
  std::vector<Item> items_;
  std::vector<Strong<CollectionViewCell>> dequeued_;
  bool loaded_ = false;
  Glib::RefPtr<Gtk::CssProvider> css_;
};

}  // namespace zampora::platform
