// The picture chooser: a grid whose first cell opens the photo picker and whose other
// cells show the pictures the host configured. A choice goes into the configuration
// and is announced to the composer screen, which rebuilds its picture.
//
// Made from the storyboard "ZMPImageSelectPanel", scene "ZMPImageSelectPanel".
#pragma once

#include <cstddef>
#include <memory>
#include <optional>

#include <zampora/image.h>

#include "kit/protocols.h"
#include "panels/photo_picker.h"
#include "platform/collection_view.h"
#include "platform/layout.h"
#include "platform/life.h"
#include "platform/object_ref.h"
#include "platform/view_controller.h"
#include "views/cached_image_view.h"

namespace zampora {

// A grid cell showing one configured picture, loaded through the shared picture cache.
class ZMPImageCell : public platform::CollectionViewCell, public platform::LayoutOwner {
 public:
  ZMPImageCell();
  // Adopts a cell made by a layout file ("ZMPImageCell").
  explicit ZMPImageCell(GtkWidget* cobject);

  platform::Weak<CachedImageView> imageView;

  void connectOutlets(platform::Outlets& outlets) override;
};

class ZMPImageSelectPanel : public platform::ViewController,
                            public platform::CollectionViewDataSource,
                            public platform::CollectionViewDelegate {
 public:
  static constexpr const char* kStoryboardName = "ZMPImageSelectPanel";
  static constexpr const char* kSceneIdentifier = "ZMPImageSelectPanel";
  static constexpr const char* kLibraryCellIdentifier = "ZMPImagesCell";
  static constexpr const char* kImageCellIdentifier = "ZMPImageCell2";
  static constexpr const char* kWillAppearMessage = "ImageSelectPanel viewWillAppear";

  ZMPImageSelectPanel();

  platform::Weak<platform::CollectionView> imageCollection;
  // The composer screen.
  platform::DelegateRef<ZMPImageSelectionDelegate> selectImageDelegate;
  // Made with the panel and used for every opening of the photo library.
  std::shared_ptr<PhotoPicker> picker;

  void connectOutlets(platform::Outlets& outlets) override;
  void viewDidLoad() override;
  void viewWillAppear(bool animated) override;

  // The grid: the photo-library cell, then one cell per configured picture.
  int numberOfItems(platform::CollectionView& grid, int section) override;
  platform::CollectionViewCell* cellForItem(platform::CollectionView& grid,
                                            platform::IndexPath indexPath) override;
  void didSelectItem(platform::CollectionView& grid, platform::IndexPath indexPath) override;

  // Makes entry `index` of the configured pictures the one in use.
  void chooseConfiguredImage(std::size_t index);
  // Shows the photo picker (nothing when there is no photo library).
  void openPhotoLibrary();
  // The picker's answers: an edited picture becomes the one in use; a cancel (or a
  // result without an edited picture) changes nothing.
  void imagePickerDidFinish(std::optional<Image> edited);
  void imagePickerDidCancel() {}
};

}  // namespace zampora
