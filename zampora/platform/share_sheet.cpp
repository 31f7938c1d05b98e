/*
 * A popover sheet that offers to save, copy or open the shared items, and to save as a template
 * when a template callback is set. Only the first picture, else the first file, is saved or
 * opened; text items are joined for the clipboard. Each button action checks the sheet's life
 * token before touching the sheet. Save, copy and open end in finished(), which logs failures,
 * reports to onChoice, shows an alert for copy or open failures and dismisses the sheet.
 */
#include "platform/share_sheet.h"

#include <cairo.h>
#include <fcntl.h>
#include <gdk/gdk.h>
#include <gio/gio.h>
#include <gtk/gtk.h>
#include <gtkmm/dialog.h>
#include <gtkmm/filechoosernative.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "picture/file_writer.h"
#include "picture/image_filters.h"
#include "platform/photo_album.h"
#include "platform/system_log.h"

namespace zampora::platform {
namespace {

// This error text means the user backed out, so finished() logs no warning for it.
constexpr const char* kCancelled = "cancelled";

const Image* firstImage(const std::vector<ShareItem>& items) {
  for (const auto& item : items) {
    if (const auto* image = std::get_if<Image>(&item)) return image;
  }
  return nullptr;
}

const std::filesystem::path* firstFile(const std::vector<ShareItem>& items) {
  for (const auto& item : items) {
    if (const auto* file = std::get_if<std::filesystem::path>(&item)) return file;
  }
  return nullptr;
}

// A GdkTexture of the picture's pixels (premultiplied ARGB32 in native order).
GdkTexture* textureOf(const Image& image) {
  // Opaque pictures carry an undefined fourth byte: copied to ARGB32 it becomes opaque.
  SurfacePtr argb = copyToARGB32(image.surface());
  cairo_surface_t* surface = argb.get();
  cairo_surface_flush(surface);
  const int width = cairo_image_surface_get_width(surface);
  const int height = cairo_image_surface_get_height(surface);
  const int stride = cairo_image_surface_get_stride(surface);
  // g_bytes_new copies the pixel rows (stride × height, padding included), so the texture does not
  // depend on the surface once this returns.
  GBytes* bytes = g_bytes_new(cairo_image_surface_get_data(surface),
                              static_cast<gsize>(stride) * static_cast<gsize>(height));
  // GDK_MEMORY_DEFAULT is the premultiplied, native-order layout of cairo's ARGB32, so the bytes
  // need no conversion.
  GdkTexture* texture = gdk_memory_texture_new(width, height, GDK_MEMORY_DEFAULT, bytes, stride);
  g_bytes_unref(bytes);
  return texture;
}

// Copies the bytes of `from` into `fd`; a fault of the reading side is told in `why`.
std::error_code copyBytes(const std::filesystem::path& from, int fd, std::string& why) {
  // Read errors set `why`; write errors only return their code, and the caller words them as a
  // failure to write the target.
  auto unreadable = [&] {
    const std::error_code error(errno, std::generic_category());
    why = "cannot read " + from.string() + ": " + error.message();
    return error;
  };
  const int in = open(from.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) return unreadable();
  char buf[1 << 16];
  for (;;) {
    const ssize_t n = read(in, buf, sizeof buf);
    if (n == 0) break;
    if (n < 0) {
      if (errno == EINTR) continue;
      const std::error_code error = unreadable();
      close(in);
      return error;
    }
    for (ssize_t done = 0; done < n;) {
      const ssize_t w = write(fd, buf + done, static_cast<size_t>(n - done));
      if (w < 0) {
        if (errno == EINTR) continue;
        const std::error_code error(errno, std::generic_category());
        close(in);
        return error;
      }
      done += w;
    }
  }
  close(in);
  return {};
}

}  // namespace

ShareSheet::ShareSheet(std::vector<ShareItem> items) : items_(std::move(items)) {}

void ShareSheet::viewDidLoad() {
  auto* box = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 4);
  box->set_margin(8);
  auto add = [&](const char* title) {
    auto* button = Gtk::make_managed<Button>(title);
    button->set_has_frame(false);
    box->append(*button);
    return button;
  };
  save_ = add("Save a Copy\u2026");
  // The template button exists only when onSaveTemplate was set before the view loads, as
  // presentShareSheet does.
  if (onSaveTemplate) template_ = add("Save as Template\u2026");
  copy_ = add("Copy");
  open_ = add("Open With Default App");
  // With only text items, saving and opening are disabled; copying still puts the text on the
  // clipboard.
  const bool hasContent = firstImage(items_) || firstFile(items_);
  save_->set_sensitive(hasContent);
  open_->set_sensitive(hasContent);
  // Actions capture the sheet's life token beside this, so a click that arrives after the sheet
  // has gone does nothing.
  auto weak = life();
  save_->action = [this, weak](Button&) {
    if (!weak.expired()) chooseSaveTarget();
  };
  if (template_) {
    template_->action = [this, weak](Button&) {
      if (weak.expired()) return;
      // The callback is copied before dismiss(true), so calling it afterwards does not go through
      // the sheet's members.
      auto then = onSaveTemplate;
      dismiss(true);
      if (then) then();
    };
  }
  copy_->action = [this, weak](Button&) {
    if (weak.expired()) return;
    copyToClipboard();
    finished("copy", true, {});
  };
  open_->action = [this, weak](Button&) {
    if (weak.expired()) return;
    std::string error;
    const bool ok = openWithDefaultApplication(error);
    finished("open", ok, error);
  };
  view().addSubview(*box);
  constrainToFillSuperview(*box);
}

void ShareSheet::finished(const std::string& choice, bool ok, const std::string& error) {
  if (!ok && error != kCancelled) systemWarning("Share " + choice + " failed: " + error);
  // Holds the sheet for the rest of this call, even if onChoice or dismiss() drops the other
  // references.
  auto keep = shared_from_this();
  if (onChoice) onChoice(choice, ok, error);
  // Save failures get no alert here: chooseSaveTarget alerts a failed write itself, and a cancel
  // needs none.
  if (!ok && choice != "save") {
    presentAlert("Cannot share", error, {{"OK", AlertActionStyle::defaultStyle, nullptr}});
  }
  dismiss(true);
}

bool ShareSheet::saveCopy(const std::filesystem::path& target, std::string& error) const {
  // An existing file is replaced only by a rename of the complete new one: a write that
  // fails midway leaves the user's old file as it was.
  std::string why;
  std::error_code ec;
  if (const auto* image = firstImage(items_)) {
    // io_error only marks the failure; the PNG writer's own text is in why.
    ec = replaceFile(target, [&](int fd) -> std::error_code {
      if (writePNG(*image, fd, why)) return {};
      return std::make_error_code(std::errc::io_error);
    });
  } else if (const auto* file = firstFile(items_)) {
    ec = replaceFile(target, [&](int fd) { return copyBytes(*file, fd, why); });
  } else {
    error = "There is nothing to save";
    return false;
  }
  if (!ec) return true;
  // why holds the cause for PNG and read failures; write failures fall back to the message of the
  // error code.
  error = why.empty() ? "Cannot write " + target.string() + ": " + ec.message()
                      : "Cannot write " + target.string() + ": " + why;
  return false;
}

void ShareSheet::copyToClipboard() const {
  GdkDisplay* display = gdk_display_get_default();
  if (!display) return;
  std::vector<GdkContentProvider*> providers;
  if (const auto* image = firstImage(items_)) {
    GdkTexture* texture = textureOf(*image);
    // The provider holds the texture in its own value, so this reference is released at once.
    providers.push_back(gdk_content_provider_new_typed(GDK_TYPE_TEXTURE, texture));
    g_object_unref(texture);
  } else if (const auto* file = firstFile(items_)) {
    GFile* gfile = g_file_new_for_path(file->c_str());
    providers.push_back(gdk_content_provider_new_typed(G_TYPE_FILE, gfile));
    g_object_unref(gfile);
  }
  std::string text;
  for (const auto& item : items_) {
    // Text items are joined one per line: "a" and "b" give "a\nb".
    if (const auto* s = std::get_if<std::string>(&item)) text += (text.empty() ? "" : "\n") + *s;
  }
  if (!text.empty())
    providers.push_back(gdk_content_provider_new_typed(G_TYPE_STRING, text.c_str()));
  if (providers.empty()) return;
  // A single provider is used as it is. Several become a union, so a paste can take the picture or
  // file, or the text. The union takes over their references, so the one unref below releases them
  // all.
  GdkContentProvider* content =
      providers.size() == 1 ? providers.front()
                            : gdk_content_provider_new_union(providers.data(), providers.size());
  gdk_clipboard_set_content(gdk_display_get_clipboard(display), content);
  g_object_unref(content);
}

std::filesystem::path ShareSheet::sharedPicturesFolder() {
  return std::filesystem::path(g_get_user_cache_dir()) / "zampora" / "shared";
}

bool ShareSheet::openWithDefaultApplication(std::string& error) const {
  std::filesystem::path file;
  if (const auto* image = firstImage(items_)) {
    const std::filesystem::path folder = sharedPicturesFolder();
    // The default application reads the file when it opens, so a day-old one is done
    // with; a few dozen recent ones stay for a viewer that is slow to start.
    pruneFolder(folder, "Zampora", kSharedMaxAgeSeconds, kSharedKeep);
    // Each open writes a new numbered file, so a viewer still reading an earlier one never has it
    // overwritten.
    auto saved = writeNewFile(folder, "Zampora", "png",
                              [&](int fd, std::string& why) { return writePNG(*image, fd, why); });
    if (!saved.ok()) {
      error = saved.error;
      return false;
    }
    file = *saved.path;
  } else if (const auto* path = firstFile(items_)) {
    file = *path;
  } else {
    error = "There is nothing to open";
    return false;
  }
  // When g_filename_to_uri fails and returns null, the launch is skipped and the failure is
  // reported without GError text.
  char* uri = g_filename_to_uri(file.c_str(), nullptr, nullptr);
  GError* gerror = nullptr;
  const bool ok = uri && g_app_info_launch_default_for_uri(uri, nullptr, &gerror);
  if (!ok) {
    error = "No application opens " + file.string() +
            (gerror ? std::string(": ") + gerror->message : std::string());
  }
  if (gerror) g_error_free(gerror);
  g_free(uri);
  return ok;
}

void ShareSheet::chooseSaveTarget() {
  Gtk::Window* parent = hostWindow();
  auto chooser = Gtk::FileChooserNative::create("Save a Copy", Gtk::FileChooser::Action::SAVE,
                                                "_Save", "_Cancel");
  if (parent) chooser->set_transient_for(*parent);
  chooser->set_modal(true);
  const bool picture = firstImage(items_) != nullptr;
  // A picture is saved as PNG. A file keeps its own extension, which is empty when it has none.
  std::string extension = ".png";
  if (!picture) {
    if (const auto* file = firstFile(items_)) extension = file->extension().string();
  }
  chooser->set_current_name("Zampora" + extension);
  auto weak = life();
  // The response handler holds the chooser through this shared slot, which keeps the chooser alive
  // while it is shown. The handler clears the slot when it runs, which breaks the cycle.
  auto keep = std::make_shared<Glib::RefPtr<Gtk::FileChooserNative>>(chooser);
  chooser->signal_response().connect([this, weak, keep](int response) {
    // This local copy keeps the chooser alive for the rest of the handler once the slot is
    // cleared.
    auto chooserHeld = *keep;
    keep->reset();
    // The slot is cleared before this check, so a chooser answered after the sheet has gone is
    // still freed.
    if (weak.expired()) return;
    if (response != static_cast<int>(Gtk::ResponseType::ACCEPT)) {
      finished("save", false, kCancelled);
      return;
    }
    const auto file = chooserHeld->get_file();
    // A chosen location with no local path cannot be written through replaceFile.
    if (!file || file->get_path().empty()) {
      finished("save", false, "no file was chosen");
      return;
    }
    std::string error;
    const bool ok = saveCopy(file->get_path(), error);
    if (!ok) {
      presentAlert("Save error", error, {{"OK", AlertActionStyle::defaultStyle, nullptr}});
    }
    finished("save", ok, error);
  });
  chooser->show();
}

std::shared_ptr<ShareSheet> presentShareSheet(ViewController& presenter,
                                              std::vector<ShareItem> items, Gtk::Widget& anchor,
                                              std::function<void()> saveTemplate) {
  auto sheet = std::make_shared<ShareSheet>(std::move(items));
  sheet->onSaveTemplate = std::move(saveTemplate);
  // The popover is 240 wide; it is 190 high with the fourth (template) button, else 150.
  presenter.presentPopover(sheet, anchor, {240, sheet->onSaveTemplate ? 190.0 : 150.0}, true);
  return sheet;
}

}  // namespace zampora::platform
