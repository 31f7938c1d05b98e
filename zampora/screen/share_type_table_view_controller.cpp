/*
 * Registers the share-type list's cell and controller under their layout names, then runs the
 * list. viewDidLoad makes the controller its table's data source and delegate; cellForRow fills
 * the two rows from the theme, the locale and the bundle; didSelectRow passes the chosen output
 * type to the share delegate and closes the list. shareOperation is read in both cellForRow and
 * didSelectRow, so it decides whether the texts and the call mean sharing or saving.
 */
#include "screen/share_type_table_view_controller.h"

#include <zampora/config.h>

#include "kit/theme_style.h"
#include "platform/bundle.h"

namespace zampora {

namespace {
// Runs while the program's statics are set up, so both names can be looked up before any layout
// that uses them is loaded; the controller factory makes a new shared instance each time.
const platform::RegisterLayoutClass registration([] {
  platform::registerWidgetClass<ShareTypeTableViewCell, GtkWidget>("ShareTypeTableViewCell");
  platform::registerViewControllerClass("ShareTypeTableViewController", [] {
    return std::make_shared<ShareTypeTableViewController>();
  });
});
}  // namespace

ShareTypeTableViewCell::ShareTypeTableViewCell() : Glib::ObjectBase("ShareTypeTableViewCell") {}

// Wraps a widget the layout has already built, under the same type name as the default
// constructor.
ShareTypeTableViewCell::ShareTypeTableViewCell(GtkWidget* cobject)
    : Glib::ObjectBase("ShareTypeTableViewCell"), TableViewCell(cobject) {}

// The outlets are weak, so a layout without one of these names leaves it empty and cellForRow
// skips that part.
void ShareTypeTableViewCell::connectOutlets(platform::Outlets& outlets) {
  outlets.outlet("sourceLabel", sourceLabel);
  outlets.outlet("sourceImage", sourceImage);
}

void ShareTypeTableViewController::connectOutlets(platform::Outlets& outlets) {
  outlets.outlet("tableView", tableView);
}

void ShareTypeTableViewController::viewDidLoad() {
  view().setBackgroundColor(rgbaOf(ZMPConfig::instance().theme.viewBackgroundColor));
  if (tableView) {
    // Each registration is passed together with the controller's life, not as a bare pointer.
    tableView->setDataSource({this, life()});
    tableView->setDelegate({this, life()});
  }
}

// Two rows, whatever the section: row 0 is the picture and row 1 is the video.
int ShareTypeTableViewController::numberOfRows(platform::TableView&, int) { return 2; }

platform::TableViewCell* ShareTypeTableViewController::cellForRow(platform::TableView& table,
                                                                  platform::IndexPath indexPath) {
  auto* cell = table.makeCell("ShareTypeCell", indexPath);
  const auto& config = ZMPConfig::instance();
  const auto& theme = config.theme;
  cell->setBackgroundColor(rgbaOf(theme.viewBackgroundColor));
  cell->setTintColor(rgbaOf(theme.tintColor));
  // A cell of another class, or a row past 1, keeps only its theme colours and gets no text or
  // icon.
  auto* typed = dynamic_cast<ShareTypeTableViewCell*>(cell);
  if (!typed || indexPath.row > 1) return cell;
  if (typed->sourceLabel) {
    // rgbaOf gives nothing for a theme colour it cannot read, and then the label keeps its own
    // colour.
    if (const auto tint = rgbaOf(theme.tintColor)) {
      auto css = Gtk::CssProvider::create();
      css->load_from_data("label { color: " + platform::cssColor(*tint) + "; }");
      typed->sourceLabel->get_style_context()->add_provider(
          css, GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
    }
    const auto& locale = config.locale;
    // For example, with shareOperation false, row 1 takes locale.saveVideo, and a text the locale
    // lacks shows as an empty label.
    const std::optional<std::string>& text =
        indexPath.row == 0 ? (shareOperation ? locale.shareImage : locale.saveImage)
                           : (shareOperation ? locale.shareVideo : locale.saveVideo);
    typed->sourceLabel->set_text(text.value_or(""));
  }
  if (typed->sourceImage) {
    typed->sourceImage->setContentMode(platform::ContentMode::scaleAspectFit);
    typed->sourceImage->setImage(
        platform::bundleImage(config.bundle(), indexPath.row == 0 ? "ic_image" : "ic_video"));
  }
  return cell;
}

void ShareTypeTableViewController::didSelectRow(platform::TableView&,
                                                platform::IndexPath indexPath) {
  // Any row other than 0 counts as video, matching the two rows numberOfRows reports.
  const auto type = indexPath.row == 0 ? ZMPShareOutputType::image : ZMPShareOutputType::video;
  // Choosing may close the composer's screens: keep this list alive to the end.
  auto keep = shared_from_this();
  if (auto* delegate = shareDelegate.get()) {
    if (shareOperation) {
      delegate->share(type);
    } else {
      delegate->save(type);
    }
  }
  // The list closes even when there is no delegate to receive the choice.
  dismiss(true);
}

}  // namespace zampora
