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
#include "platform/cell_list.h"
#include "platform/life.h"
#include "platform/object_ref.h"
#include "platform/view.h"

namespace zampora::platform {

class TableView;

class TableViewCell : public ZMPListCell {
 public:
  TableViewCell();
  explicit TableViewCell(GtkWidget* cobject);

  bool isSelected() const { return selected_; }
  // The platform's own handling marks the state; subclasses add theirs after it.
  virtual void setSelected(bool selected, bool animated);
  // No accessory mark: the only kind this table draws.
  void setAccessoryNone() {}

 private:
  bool selected_ = false;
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

class TableView final : public ZMPCellListView {
 public:
  TableView();
  explicit TableView(GtkScrolledWindow* cobject);

  // Neither is owned: one that goes is no longer asked.
  void setDataSource(DelegateRef<TableViewDataSource> dataSource) { dataSource_ = dataSource; }
  void setDelegate(DelegateRef<TableViewDelegate> delegate) { delegate_ = delegate; }

  void reloadData() override;
  int numberOfRows() const { return static_cast<int>(rows_.size()); }

  // A new cell from the prototype with `identifier` (a plain cell when there is none).
  TableViewCell* makeCell(const std::string& identifier, IndexPath indexPath);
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
  DelegateRef<TableViewDataSource> dataSource_;
  DelegateRef<TableViewDelegate> delegate_;
  std::vector<Row> rows_;
  std::optional<IndexPath> selected_;
  Glib::RefPtr<Gtk::CssProvider> css_;
};

}  // namespace zampora::platform
