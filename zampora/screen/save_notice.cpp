/*
 * Shows a popover under a save button that names where a file was saved and offers to open its
 * folder. show() fills the label from describe(), moves the popover to a new anchor when needed,
 * and restarts a kSeconds timer that calls hide(). The Open Folder button hides the notice, then
 * opens the folder through openFolder and reports a failure to onOpenFailed. The destructor
 * disconnects the timer and unparents the popover, so neither outlives the object.
 */
#include "screen/save_notice.h"

#include <gio/gio.h>
#include <glib.h>
#include <glibmm/main.h>
#include <gtkmm/box.h>

#include <optional>

namespace zampora {

namespace fs = std::filesystem;

SaveNotice::SaveNotice() {
  auto* box = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 6);
  box->set_margin(6);
  label_.set_wrap(true);
  label_.set_max_width_chars(34);
  label_.set_xalign(0);
  box->append(label_);
  openButton_.set_label("Open Folder");
  openButton_.set_halign(Gtk::Align::END);
  openButton_.signal_clicked().connect([this] {
    // The folder is taken before the notice hides. An error reaches onOpenFailed only when a
    // handler is set.
    const fs::path folder = folder_;
    hide();
    if (auto error = openFolder(folder); error && onOpenFailed) onOpenFailed(*error);
  });
  box->append(openButton_);
  popover_.set_child(*box);
  // Not modal: the user goes on working while it shows.
  popover_.set_autohide(false);
  popover_.set_can_focus(false);
  popover_.set_position(Gtk::PositionType::BOTTOM);
  popover_.add_css_class("zmp-save-notice");
}

SaveNotice::~SaveNotice() {
  timer_.disconnect();
  // A GTK popover with a parent has to be unparented before it goes.
  if (popover_.get_parent()) popover_.unparent();
}

std::string SaveNotice::describe(const fs::path& file) {
  std::string folder = file.parent_path().string();
  const std::string home = g_get_home_dir();
  // Matches a prefix with a trailing slash. For a home of /home/u, /home/u/Pictures becomes
  // ~/Pictures and /home/u becomes ~, while /home/user2 stays as it is.
  if (!home.empty() && (folder == home || folder.rfind(home + "/", 0) == 0)) {
    folder = "~" + folder.substr(home.size());
  }
  return "Saved \u201C" + file.filename().string() + "\u201D in " + folder;
}

std::optional<std::string> SaveNotice::openFolder(const fs::path& folder) {
  char* uri = g_filename_to_uri(folder.c_str(), nullptr, nullptr);
  GError* error = nullptr;
  // A null URI skips the launch, so ok stays false and the message carries no GError text.
  const bool ok = uri && g_app_info_launch_default_for_uri(uri, nullptr, &error);
  std::optional<std::string> out;
  if (!ok) {
    out = "No application opens the folder " + folder.string() +
          (error ? std::string(": ") + error->message : std::string());
  }
  if (error) g_error_free(error);
  g_free(uri);
  return out;
}

void SaveNotice::show(Gtk::Widget& anchor, const fs::path& file) {
  folder_ = file.parent_path();
  text_ = describe(file);
  label_.set_text(text_);
  // A popover has one parent, so moving it to another anchor first closes it and detaches it from
  // the old one.
  if (popover_.get_parent() != &anchor) {
    if (popover_.get_parent()) {
      popover_.popdown();
      popover_.unparent();
    }
    popover_.set_parent(anchor);
  }
  popover_.popup();
  // Each show restarts the count, so a second save keeps the notice for a full kSeconds.
  timer_.disconnect();
  timer_ = Glib::signal_timeout().connect_seconds(
      [this] {
        hide();
        // Returning false ends the timeout source after one firing.
        return false;
      },
      kSeconds);
}

void SaveNotice::hide() {
  timer_.disconnect();
  popover_.popdown();
}

bool SaveNotice::isShown() const { return popover_.get_visible(); }

}  // namespace zampora
