/*
 * Builds the picture chooser's grid and turns a tap into a choice in the shared configuration.
 * Item 0 is always the photo-library cell and item n is configured picture n−1, so numberOfItems,
 * cellForItem and didSelectItem all apply the same offset of one. A configured picture is stored
 * in selectedZMPImage and a picker result in selectedImage; each path clears the other field
 * before setting its own and then calls the selection delegate, so only one choice is ever in use.
 * Picker answers arrive later through a callback and are dropped if the panel's life has ended.
 */
#include "panels/image_select_panel.h"

#include <zampora/config.h>

#include "kit/theme_style.h"
#include "platform/system_log.h"

namespace zampora {

using platform::CollectionView;
using platform::CollectionViewCell;
using platform::IndexPath;

namespace {
// Runs once at load so that layout files can create ZMPImageCell widgets and the storyboard can
// build this panel from its scene identifier.
const platform::RegisterLayoutClass registration([] {
  platform::registerWidgetClass<ZMPImageCell, GtkWidget>("ZMPImageCell");
  platform::registerViewControllerClass(ZMPImageSelectPanel::kSceneIdentifier,
                                        [] { return std::make_shared<ZMPImageSelectPanel>(); });
});
}  // namespace

// --- cells --------------------------------------------------------------------------------

ZMPImageCell::ZMPImageCell() : Glib::ObjectBase("ZMPImageCell") {}

ZMPImageCell::ZMPImageCell(GtkWidget* cobject)
    : Glib::ObjectBase("ZMPImageCell"), platform::CollectionViewCell(cobject) {}

void ZMPImageCell::connectOutlets(platform::Outlets& outlets) {
  outlets.outlet("imageView", imageView);
  // Applied only after the outlet is connected, because before that there is no view to set.
  // Aspect fill crops pictures to fill their cells.
  if (imageView) imageView->setContentMode(platform::ContentMode::scaleAspectFill);
}

// --- the panel ------------------------------------------------------------------------------

ZMPImageSelectPanel::ZMPImageSelectPanel() : picker(std::make_shared<DesktopPhotoPicker>()) {}

void ZMPImageSelectPanel::connectOutlets(platform::Outlets& outlets) {
  outlets.outlet("imageCollection", imageCollection);
}

void ZMPImageSelectPanel::viewDidLoad() {
  ViewController::viewDidLoad();
  const auto background = rgbaOf(ZMPConfig::instance().theme.backgroundColor);
  // The grid's ground covers its rows only; the panel shows the same colour below them.
  view().setBackgroundColor(background);
  if (!imageCollection) return;
  // The grid holds this panel only together with its life token, so it does not reach the panel
  // after the panel is gone.
  imageCollection->setDataSource({this, life()});
  imageCollection->setDelegate({this, life()});
  imageCollection->setBackgroundColor(background);
}

void ZMPImageSelectPanel::viewWillAppear(bool animated) {
  ViewController::viewWillAppear(animated);
  platform::systemLog(kWillAppearMessage);
}

int ZMPImageSelectPanel::numberOfItems(CollectionView&, int) {
  // The extra item is the library cell, so a configuration with no pictures still shows one cell,
  // and three pictures give four items.
  return static_cast<int>(ZMPConfig::instance().images.size()) + 1;
}

CollectionViewCell* ZMPImageSelectPanel::cellForItem(CollectionView& grid, IndexPath indexPath) {
  const auto& config = ZMPConfig::instance();
  if (indexPath.row == 0) {
    CollectionViewCell* cell = grid.makeCell(kLibraryCellIdentifier, indexPath);
    const auto tint = rgbaOf(config.theme.contrastColor);
    cell->setTintColor(tint);
    // The cell's icon is a template picture: it takes the cell's tint.
    platform::forEachWidget(*cell, [&](Gtk::Widget& widget) {
      if (auto* icon = dynamic_cast<platform::Button*>(&widget)) icon->setTintColor(tint);
    });
    return cell;
  }
  CollectionViewCell* cell = grid.makeCell(kImageCellIdentifier, indexPath);
  // Row 1 maps to images[0] and row 3 to images[2].
  const auto index = static_cast<std::size_t>(indexPath.row - 1);
  // The index check leaves the cell blank if the configured pictures shrank after the grid counted
  // them.
  if (auto* pictureCell = dynamic_cast<ZMPImageCell*>(cell);
      pictureCell && pictureCell->imageView && index < config.images.size()) {
    pictureCell->imageView->setImageCache(config.imageCache);
    pictureCell->imageView->setImageURL(config.images[index].imageURL);
  }
  return cell;
}

void ZMPImageSelectPanel::didSelectItem(CollectionView&, IndexPath indexPath) {
  if (indexPath.row == 0) {
    openPhotoLibrary();
  } else if (indexPath.row > 0) {
    chooseConfiguredImage(static_cast<std::size_t>(indexPath.row - 1));
  }
}

void ZMPImageSelectPanel::chooseConfiguredImage(std::size_t index) {
  auto& config = ZMPConfig::instance();
  // The host may have changed its pictures since the grid was filled.
  if (index >= config.images.size()) return;
  // Clearing the picker's picture first keeps exactly one source of the chosen picture for the
  // delegate to rebuild from.
  config.selectedImage.reset();
  config.selectedZMPImage = config.images[index];
  if (auto* d = selectImageDelegate.get()) d->changeSelectedImage();
}

void ZMPImageSelectPanel::openPhotoLibrary() {
  // With no picker or no library source, a tap does nothing.
  if (!picker || !picker->isSourceAvailable()) return;
  // The desktop's picker is a modal dialog over the window, not a popover: it has no
  // use for the screen's anchor button.
  auto weak = life();
  picker->present(hostWindow(), [this, weak](std::optional<Image> edited) {
    // The dialog can answer after the panel was destroyed, and then `this` must not be touched.
    if (weak.expired()) return;
    if (edited) {
      imagePickerDidFinish(std::move(edited));
    } else {
      imagePickerDidCancel();
    }
  });
}

void ZMPImageSelectPanel::imagePickerDidFinish(std::optional<Image> edited) {
  // An empty result is treated like a cancel and leaves the configuration unchanged.
  if (!edited) return;
  auto& config = ZMPConfig::instance();
  config.selectedZMPImage.reset();
  config.selectedImage = std::move(edited);
  if (auto* d = selectImageDelegate.get()) d->changeSelectedImage();
}

}  // namespace zampora
