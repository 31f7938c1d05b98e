// The small list that asks whether to share or save a picture or a video: two rows
// from the locale's texts with the bundle's "ic_image" and "ic_video" pictures; the
// choice goes to the composer screen and the list closes.
#pragma once

#include <gtkmm/label.h>

#include "kit/protocols.h"
#include "platform/image_view.h"
#include "platform/layout.h"
#include "platform/life.h"
#include "platform/table_view.h"
#include "platform/view_controller.h"

namespace zampora {

class ShareTypeTableViewCell : public platform::TableViewCell, public platform::LayoutOwner {
 public:
  ShareTypeTableViewCell();
  explicit ShareTypeTableViewCell(GtkWidget* cobject);
  void connectOutlets(platform::Outlets& outlets) override;

  platform::Weak<Gtk::Label> sourceLabel;
  platform::Weak<platform::ImageView> sourceImage;
};

class ShareTypeTableViewController : public platform::ViewController,
                                     public platform::TableViewDataSource,
                                     public platform::TableViewDelegate {
 public:
  bool shareOperation = true;
  platform::DelegateRef<ZMPShareDelegate> shareDelegate;
  platform::Weak<platform::TableView> tableView;

  void connectOutlets(platform::Outlets& outlets) override;
  void viewDidLoad() override;

  int numberOfRows(platform::TableView& table, int section) override;
  platform::TableViewCell* cellForRow(platform::TableView& table,
                                      platform::IndexPath indexPath) override;
  double heightForRow(platform::TableView&, platform::IndexPath) override { return 50; }
  void didSelectRow(platform::TableView& table, platform::IndexPath indexPath) override;
};

}  // namespace zampora
