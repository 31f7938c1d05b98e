// What a desktop user expects of the composer beyond its buttons: keyboard shortcuts
// (with a window that lists them), the clipboard, and pictures dropped on the window
// from a file manager.
#include <gdk/gdk.h>
#include <gtk/gtk.h>
#include <gtkmm/droptarget.h>
#include <gtkmm/shortcutcontroller.h>

#include <memory>
#include <string>
#include <vector>

#include <zampora/config.h>

#include "kit/base_panel_view.h"
#include "panels/image_select_panel.h"
#include "panels/photo_picker.h"
#include "platform/main_queue.h"
#include "platform/share_sheet.h"
#include "screen/customize_view_controller.h"

namespace zampora {

namespace {

// One row of the shortcut table. Each string in `triggers` is parsed as a GTK shortcut trigger and
// installed as its own shortcut. `label` is the accelerator text the shortcuts window shows, and
// can name several triggers separated by a space. `run` returns whether the key was used.
struct ShortcutEntry {
  std::vector<const char*> triggers;
  const char* label;  // the one shown in the shortcuts window
  const char* title;
  // Returning false reports the key as unused, so GTK lets the event go on to other handlers.
  bool (*run)(ZMPCustomizeViewController& screen);
  // Also while the text editing screen is shown.
  bool everywhere = false;
};

// A function-local static is built on the first call and lasts for the program. Both
// installDesktopInput and showShortcutsWindow read these same entries, and the shortcut callbacks
// can keep references into the table.
const std::vector<ShortcutEntry>& shortcutTable() {
  using Screen = ZMPCustomizeViewController;
  static const std::vector<ShortcutEntry> table = {
      {{"<Control>z"}, "<Control>z", "Undo", [](Screen& s) { return s.undo(), true; }},
      {{"<Control><Shift>z", "<Control>y"},
       "<Control><Shift>z <Control>y",
       "Redo",
       [](Screen& s) { return s.redo(), true; }},
      {{"<Control>s"},
       "<Control>s",
       "Save the picture",
       [](Screen& s) {
         s.save(ZMPShareOutputType::image);
         return true;
       }},
      {{"<Control><Shift>s"},
       "<Control><Shift>s",
       "Share the picture",
       [](Screen& s) {
         s.share(ZMPShareOutputType::image);
         return true;
       }},
      {{"<Control>e"},
       "<Control>e",
       "Save the composition as a template",
       [](Screen& s) {
         s.saveAsTemplate();
         return true;
       }},
      {{"<Control>c"},
       "<Control>c",
       "Copy the composition",
       [](Screen& s) {
         s.copyComposition();
         return true;
       }},
      {{"<Control>v"},
       "<Control>v",
       "Paste a picture as the background",
       [](Screen& s) {
         s.pasteBackground();
         return true;
       }},
      {{"<Control>o"},
       "<Control>o",
       "Choose a picture",
       [](Screen& s) {
         // Without an image select controller nothing opens, but the key still counts as used and
         // is consumed.
         if (s.imageSelectController) s.imageSelectController->openPhotoLibrary();
         return true;
       }},
      {{"Escape"},
       "Escape",
       "Close the open panel or the text editor",
       [](Screen& s) { return s.closeFrontmost(); },
       true},
      {{"<Control>w"},
       "<Control>w",
       "Close the composer (as Cancel)",
       [](Screen& s) {
         // Marked everywhere, so Ctrl+W cancels the composer even while the text editor is on top.
         s.cancelBarButtonPressed();
         return true;
       },
       true},
      {{"<Control>question", "<Control><Shift>question"},
       "<Control>question",
       "Show the keyboard shortcuts",
       [](Screen& s) {
         // Also everywhere, so the list can be opened from the text editor as well.
         s.showShortcutsWindow();
         return true;
       },
       true},
  };
  return table;
}

// Replaces the characters that would break the GtkBuilder markup built in showShortcutsWindow. For
// example, the label "<Control>z" becomes "&lt;Control&gt;z" inside the accelerator property.
std::string escapedXML(const std::string& text) {
  std::string out;
  for (char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

// The picture of a clipboard texture, as a picture of scale 1.
std::optional<Image> imageOfTexture(GdkTexture* texture) {
  // Rejects empty textures and any beyond Image's side and pixel-count limits before allocating
  // anything. The pixel count is multiplied in long long, so a large width times height cannot
  // overflow int before it is compared.
  const int width = gdk_texture_get_width(texture);
  const int height = gdk_texture_get_height(texture);
  if (width <= 0 || height <= 0 || width > Image::maxPixelSide || height > Image::maxPixelSide ||
      static_cast<long long>(width) * height > Image::maxPixelCount) {
    return std::nullopt;
  }
  // The texture is written straight into the surface's memory. Flushing before the download and
  // marking dirty after it tell cairo that its data changed outside its own drawing.
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
  cairo_surface_flush(surface);
  // GDK's default memory format is cairo's premultiplied ARGB32 in native order.
  gdk_texture_download(texture, cairo_image_surface_get_data(surface),
                       static_cast<gsize>(cairo_image_surface_get_stride(surface)));
  cairo_surface_mark_dirty(surface);
  // This code releases its own surface reference once the Image has been made from it.
  auto image = Image::fromSurface(surface, 1.0);
  cairo_surface_destroy(surface);
  return image;
}

}  // namespace

// Runs at most once per screen because of desktopInputInstalled_, so a second call cannot install
// every shortcut and the drop target twice.
void ZMPCustomizeViewController::installDesktopInput(Gtk::Window& window) {
  if (desktopInputInstalled_) return;
  desktopInputInstalled_ = true;
  auto controller = Gtk::ShortcutController::create();
  // After the focused control: the text editor keeps its own Ctrl+Z, Ctrl+C and Ctrl+V.
  controller->set_propagation_phase(Gtk::PropagationPhase::BUBBLE);
  // The life token lets shortcut and drop callbacks, which the window keeps, find out that the
  // screen is gone and do nothing.
  auto weak = life();
  for (const auto& entry : shortcutTable()) {
    for (const char* trigger : entry.triggers) {
      auto action =
          Gtk::CallbackAction::create([this, weak, &entry](Gtk::Widget&, const Glib::VariantBase&) {
            if (weak.expired()) return false;
            auto* nav = navigationController();
            const bool composerShown = nav && nav->topViewController() == this;
            // Unless the entry is marked everywhere, it acts only while the composer is at the top
            // of the navigation stack. Otherwise it returns false, and the key reaches the text
            // editor unchanged.
            if (!composerShown && !entry.everywhere) return false;
            return entry.run(*this);
          });
      controller->add_shortcut(
          Gtk::Shortcut::create(Gtk::ShortcutTrigger::parse_string(trigger), action));
    }
  }
  window.add_controller(controller);

  // Picture files dropped from a file manager become the background.
  auto drop = Gtk::DropTarget::create(GDK_TYPE_FILE_LIST, Gdk::DragAction::COPY);
  drop->signal_drop().connect(
      [this, weak](const Glib::ValueBase& value, double, double) {
        if (weak.expired()) return false;
        // Only while the composer itself shows (not under the text editor).
        auto* nav = navigationController();
        if (!nav || nav->topViewController() != this) return false;
        // Only the first dropped file is used, and any others are ignored.
        auto* files = static_cast<GdkFileList*>(g_value_get_boxed(value.gobj()));
        GSList* list = files ? gdk_file_list_get_files(files) : nullptr;
        if (!list) return false;
        // The list's GFile pointers belong to the file list, and g_slist_free frees only the list
        // nodes. Wrapping with a new reference keeps the file alive for the queued read.
        auto file = Glib::wrap(G_FILE(list->data), true);
        g_slist_free(list);
        // Read once the drop has been answered, so the file manager is not kept waiting.
        platform::MainQueue::async([this, weak, file] {
          // Reads the file only if the screen still exists when the queued block runs.
          if (!weak.expired()) useBackgroundFile(file);
        });
        return true;
      },
      false);
  // The drop target sits on the same window as the shortcut controller.
  window.add_controller(drop);
}

// Closes one thing, checking in this order: the pushed text editor, then a presented dialog, then
// the topmost panel. It returns false when nothing closed, so Escape stays unused and goes on.
bool ZMPCustomizeViewController::closeFrontmost() {
  auto* nav = navigationController();
  if (nav && nav->topViewController() != this) {
    // The text editing screen: leaving it as its back button does stores nothing.
    return nav->popViewController(true) != nullptr;
  }
  if (auto* presented = presentedViewController()) {
    presented->dismiss(true);
    return true;
  }
  if (!panelContainerView) return false;
  // The last child of the panel container is taken as the frontmost panel. A child without a close
  // button is not closed, and the method returns false.
  auto* panel = dynamic_cast<ZMPBasePanelView*>(panelContainerView->get_last_child());
  if (!panel || !panel->closeButton) return false;
  panel->handleCloseButtonTap(*panel->closeButton);
  return true;
}

// captureComposite answers later. A capture that yields no picture copies nothing and tells the
// user nothing.
void ZMPCustomizeViewController::copyComposition() {
  captureComposite([](std::optional<Image> picture) {
    if (!picture) return;
    std::make_shared<platform::ShareSheet>(std::vector<platform::ShareItem>{*picture})
        ->copyToClipboard();
  });
}

// Clearing selectedZMPImage leaves the new picture as the only selection in the configuration
// before changeSelectedImage applies it.
void ZMPCustomizeViewController::useBackgroundPicture(Image picture) {
  auto& config = ZMPConfig::instance();
  config.selectedZMPImage.reset();
  config.selectedImage = std::move(picture);
  changeSelectedImage();
}

// readPictureFile fills `message` with the reason on failure, and the alert shows that reason.
void ZMPCustomizeViewController::useBackgroundFile(const Glib::RefPtr<Gio::File>& file) {
  std::string message;
  auto picture = readPictureFile(file, message);
  if (!picture) {
    presentAlert("The picture cannot be used", message,
                 {{"OK", platform::AlertActionStyle::defaultStyle, nullptr}});
    return;
  }
  useBackgroundPicture(std::move(*picture));
}

// A texture on the clipboard is preferred over a list of files. The heap-allocated weak pointer
// travels as the callback's user data. Whichever callback runs frees it through its unique_ptr,
// and when no read starts it is deleted below. Each path frees it exactly once.
void ZMPCustomizeViewController::pasteBackground() {
  GdkDisplay* display = gdk_display_get_default();
  if (!display) return;
  GdkClipboard* clipboard = gdk_display_get_clipboard(display);
  GdkContentFormats* formats = gdk_clipboard_get_formats(clipboard);
  auto* weak = new std::weak_ptr<ViewController>(weak_from_this());
  auto nothingToPaste = [this] {
    presentAlert("Nothing to paste",
                 std::string("The clipboard holds no picture. Copy a picture or a picture file, "
                             "then press Ctrl+V again."),
                 {{"OK", platform::AlertActionStyle::defaultStyle, nullptr}});
  };
  if (gdk_content_formats_contain_gtype(formats, GDK_TYPE_TEXTURE)) {
    gdk_clipboard_read_texture_async(
        clipboard, nullptr,
        [](GObject* source, GAsyncResult* result, gpointer data) {
          std::unique_ptr<std::weak_ptr<ViewController>> owner(
              static_cast<std::weak_ptr<ViewController>*>(data));
          GdkTexture* texture =
              gdk_clipboard_read_texture_finish(GDK_CLIPBOARD(source), result, nullptr);
          auto screen = std::dynamic_pointer_cast<ZMPCustomizeViewController>(owner->lock());
          std::optional<Image> picture;
          // The texture is converted and released even when the screen is already gone, so its
          // reference is never leaked.
          if (texture) {
            picture = imageOfTexture(texture);
            g_object_unref(texture);
          }
          // When the screen is gone, the decoded picture is dropped and no alert is shown.
          if (!screen) return;
          if (picture) {
            screen->useBackgroundPicture(std::move(*picture));
          } else {
            screen->presentAlert("The picture cannot be used",
                                 std::string("The picture on the clipboard cannot be read or is "
                                             "too large. Copy another picture."),
                                 {{"OK", platform::AlertActionStyle::defaultStyle, nullptr}});
          }
        },
        weak);
    return;
  }
  // On this path a failed read or an empty file list ends silently, without the "cannot be used"
  // alert.
  if (gdk_content_formats_contain_gtype(formats, GDK_TYPE_FILE_LIST)) {
    gdk_clipboard_read_value_async(
        clipboard, GDK_TYPE_FILE_LIST, G_PRIORITY_DEFAULT, nullptr,
        [](GObject* source, GAsyncResult* result, gpointer data) {
          std::unique_ptr<std::weak_ptr<ViewController>> owner(
              static_cast<std::weak_ptr<ViewController>*>(data));
          const GValue* value =
              gdk_clipboard_read_value_finish(GDK_CLIPBOARD(source), result, nullptr);
          auto screen = std::dynamic_pointer_cast<ZMPCustomizeViewController>(owner->lock());
          if (!screen || !value) return;
          auto* files = static_cast<GdkFileList*>(g_value_get_boxed(value));
          GSList* list = files ? gdk_file_list_get_files(files) : nullptr;
          if (!list) return;
          auto file = Glib::wrap(G_FILE(list->data), true);
          g_slist_free(list);
          // useBackgroundFile reports an unreadable file itself.
          screen->useBackgroundFile(file);
        },
        weak);
    return;
  }
  // No read was started, so no callback will take ownership of `weak`.
  delete weak;
  nothingToPaste();
}

// The window is built once and kept with its own reference and hide-on-close. Later calls only
// present it again, and its rows reflect the table as it was at the first call.
void ZMPCustomizeViewController::showShortcutsWindow() {
  if (shortcutsWindow_) {
    gtk_window_present(shortcutsWindow_);
    return;
  }
  std::string xml =
      "<interface><object class=\"GtkShortcutsWindow\" id=\"shortcuts\">"
      "<property name=\"modal\">true</property>"
      "<child><object class=\"GtkShortcutsSection\"><property name=\"section-name\">composer"
      "</property><child><object class=\"GtkShortcutsGroup\"><property name=\"title\">"
      "Composer</property>";
  // One row per table entry, using `label` and not `triggers`. An entry whose label names two
  // triggers shows both in one row.
  for (const auto& entry : shortcutTable()) {
    xml += "<child><object class=\"GtkShortcutsShortcut\"><property name=\"accelerator\">" +
           escapedXML(entry.label) + "</property><property name=\"title\">" +
           escapedXML(entry.title) + "</property></object></child>";
  }
  xml += "</object></child></object></child></object></interface>";
  GtkBuilder* builder = gtk_builder_new_from_string(xml.c_str(), -1);
  shortcutsWindow_ = GTK_WINDOW(gtk_builder_get_object(builder, "shortcuts"));
  // The builder owns the objects it created. The extra reference keeps the window alive after the
  // builder is released on the next line.
  g_object_ref(shortcutsWindow_);
  g_object_unref(builder);
  gtk_window_set_title(shortcutsWindow_, "Keyboard Shortcuts");
  // Makes the window transient for the host window only when one exists, so it stays above it.
  if (auto* host = hostWindow()) gtk_window_set_transient_for(shortcutsWindow_, host->gobj());
  gtk_window_set_hide_on_close(shortcutsWindow_, TRUE);
  gtk_window_present(shortcutsWindow_);
}

}  // namespace zampora
