// A list of rows in the manner of the platform table the composer was designed with:
// a data source gives the number of rows, their heights and their cells (made from
// the storyboard's prototype cells by reuse identifier), a delegate hears which row
// the user chose, and the chosen row's cell shows itself selected. Layout files name
// it "ZMPTableView"; prototype cells are top-level "ZMPTableViewCell" objects (or of a
// subclass) whose id is their reuse identifier.
#pragma once

#include <gtkmm/cssprovider.h>
#include <gtkmm/listbox.h>
#include <gtkmm/scrolledwindow.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/button.h"
#include "platform/object_ref.h"
#include "platform/view.h"

namespace zampora::platform {

class Storyboard;
class TableView;

struct IndexPath {
  int section = 0;
  int row = 0;  // the item, in a grid
  bool operator==(const IndexPath&) const = default;
};

class TableViewCell : public View {
 public:
  TableViewCell();
  explicit TableViewCell(GtkWidget* cobject);

  const std::string& reuseIdentifier() const { return reuseIdentifier_; }
  bool isSelected() const { return selected_; }
  // The platform's own handling marks the state; subclasses add theirs after it.
  virtual void setSelected(bool selected, bool animated);
  // The colour of text and template pictures inside the cell.
  void setTintColor(std::optional<RGBA> colour);
  const std::optional<RGBA>& tintColor() const { return tint_; }
  // No accessory mark: the only kind this table draws.
  void setAccessoryNone() {}

 private:
  friend class TableView;
  std::string reuseIdentifier_;
  bool selected_ = false;
  std::optional<RGBA> tint_;
  Glib::RefPtr<Gtk::CssProvider> css_;
};

class TableViewDataSource {
 public:
  virtual ~TableViewDataSource() = default;
  virtual int numberOfSections(TableView&) { return 1; }
  virtual int numberOfRows(TableView& table, int section) = 0;
  virtual TableViewCell* cellForRow(TableView& table, IndexPath indexPath) = 0;
  virtual double heightForRow(TableView&, IndexPath) { return 44; }
};

class TableViewDelegate {
 public:
  virtual ~TableViewDelegate() = default;
  virtual void didSelectRow(TableView& table, IndexPath indexPath) {
    (void)table;
    (void)indexPath;
  }
};

class TableView final : public Gtk::ScrolledWindow {
 public:
  TableView();
  explicit TableView(GtkScrolledWindow* cobject);

  // Neither is owned; both must outlive the table or be reset.
  void setDataSource(TableViewDataSource* dataSource) { dataSource_ = dataSource; }
  void setDelegate(TableViewDelegate* delegate) { delegate_ = delegate; }
  void setPrototypes(std::shared_ptr<Storyboard> storyboard) {
    prototypes_ = std::move(storyboard);
  }

  // Asks the data source again for everything. A table that was never loaded loads
  // itself when it is first shown.
  void reloadData();
  bool hasLoaded() const { return loaded_; }
  int numberOfRows() const { return static_cast<int>(rows_.size()); }

  // A cell from the prototype with `identifier` (a plain cell when there is none).
  TableViewCell* dequeueReusableCell(const std::string& identifier, IndexPath indexPath);
  // The cell shown at that row, if any.
  TableViewCell* cellForRow(IndexPath indexPath) const;
  double rowHeight(IndexPath indexPath) const;

  // Selects a row as a tap would (the delegate hears of it).
  void selectRow(IndexPath indexPath);
  std::optional<IndexPath> indexPathForSelectedRow() const { return selected_; }

  void setBackgroundColor(std::optional<RGBA> colour);

 private:
  void build();
  void restyle();
  std::optional<RGBA> background_;
  struct Row {
    IndexPath indexPath;
    Strong<TableViewCell> cell;
    Gtk::ListBoxRow* row = nullptr;
    double height = 44;
  };
  Gtk::ListBox* list_ = nullptr;
  TableViewDataSource* dataSource_ = nullptr;
  TableViewDelegate* delegate_ = nullptr;
  std::shared_ptr<Storyboard> prototypes_;
  std::vector<Row> rows_;
  std::vector<Strong<TableViewCell>> dequeued_;
  std::optional<IndexPath> selected_;
  bool loaded_ = false;
  Glib::RefPtr<Gtk::CssProvider> css_;
};

}  // namespace zampora::platform
