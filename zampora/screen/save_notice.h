// The short notice after a picture was saved: where the file went, and a button that
// opens its folder. It hangs under the save button without taking the pointer or the
// keyboard, and goes away by itself.
#pragma once

#include <gtkmm/button.h>
#include <gtkmm/label.h>
#include <gtkmm/popover.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace zampora {

class SaveNotice {
 public:
  // How long the notice shows.
  static constexpr unsigned kSeconds = 6;

  SaveNotice();
  ~SaveNotice();
  SaveNotice(const SaveNotice&) = delete;
  SaveNotice& operator=(const SaveNotice&) = delete;

  // Shows the notice for `file` under `anchor` (again: a new text, a new time).
  void show(Gtk::Widget& anchor, const std::filesystem::path& file);
  void hide();
  bool isShown() const;
  const std::string& text() const { return text_; }

  // The notice's text for `file`: its name and its folder, the home folder written "~".
  static std::string describe(const std::filesystem::path& file);
  // Opens `folder` with the desktop's file manager; the error text when it cannot.
  static std::optional<std::string> openFolder(const std::filesystem::path& folder);

  // Called with the error when the folder could not be opened.
  std::function<void(const std::string&)> onOpenFailed;

 private:
  Gtk::Popover popover_;
  Gtk::Label label_;
  Gtk::Button openButton_;
  std::filesystem::path folder_;
  std::string text_;
  sigc::connection timer_;
};

}  // namespace zampora
