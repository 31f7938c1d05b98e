// The desktop's share sheet: a popover anchored to a control that offers what a Linux
// desktop offers for the shared items: save a copy (a file chooser), copy to the
// clipboard (the picture or video, and a link as text), and open with the default
// application.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include <zampora/image.h>

#include "platform/view_controller.h"

namespace zampora::platform {

// A picture, a file (a video) or a text (a link).
using ShareItem = std::variant<Image, std::filesystem::path, std::string>;

class ShareSheet : public ViewController {
 public:
  explicit ShareSheet(std::vector<ShareItem> items);

  const std::vector<ShareItem>& items() const { return items_; }

  // What each choice does, callable directly (the sheet's buttons call them).
  // The first picture or file, written to `target` (a picture as PNG).
  bool saveCopy(const std::filesystem::path& target, std::string& error) const;
  // Puts the first picture (or file) and the texts on the clipboard.
  void copyToClipboard() const;
  // Hands the first picture (written to a file of the cache folder first) or file to
  // the desktop's default application for its type. Pictures in that folder older than
  // a day go first, and the oldest beyond the newest kSharedKeep.
  bool openWithDefaultApplication(std::string& error) const;
  static std::filesystem::path sharedPicturesFolder();
  static constexpr double kSharedMaxAgeSeconds = 24 * 3600;
  static constexpr std::size_t kSharedKeep = 20;

  // Told of each choice once it has been carried out ("save", "copy", "open"), with
  // whether it worked and the error text when not.
  std::function<void(const std::string& choice, bool ok, const std::string& error)> onChoice;

  // Set before the sheet is shown: a "Save as Template..." entry beside "Save a Copy..."
  // that closes the sheet and calls it.
  std::function<void()> onSaveTemplate;

  // The buttons, for tests.
  Button* saveButton() const { return save_; }
  Button* copyButton() const { return copy_; }
  Button* openButton() const { return open_; }

  void viewDidLoad() override;

 private:
  void chooseSaveTarget();
  void finished(const std::string& choice, bool ok, const std::string& error);
  std::vector<ShareItem> items_;
  Button* save_ = nullptr;
  Button* copy_ = nullptr;
  Button* open_ = nullptr;
  Button* template_ = nullptr;
};

// Presents a share sheet for `items` from `presenter`, anchored to `anchor`; with
// `saveTemplate`, the sheet offers "Save as Template..." too.
std::shared_ptr<ShareSheet> presentShareSheet(ViewController& presenter,
                                              std::vector<ShareItem> items, Gtk::Widget& anchor,
                                              std::function<void()> saveTemplate = {});

}  // namespace zampora::platform
