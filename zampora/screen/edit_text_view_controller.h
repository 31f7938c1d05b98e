// The text editing screen the composer pushes on a double tap: the passage and, on
// its last line, the reference in one editable text view. Done splits the text back
// into passage and reference, stores both in the configuration, sends them to the
// composer's page and returns to the composer.
//
// Hosts may supply a specialisation (ZMPTextViewDelegate::getTextViewController)
// whose only change is the text view it answers from getTextView.
#pragma once

#include <gtkmm/cssprovider.h>
#include <gtkmm/scrolledwindow.h>
#include <gtkmm/textview.h>

#include <memory>

#include "platform/object_ref.h"
#include "platform/script_runner.h"
#include "platform/view.h"
#include "platform/view_controller.h"

namespace zampora {

class EditTextBaseViewController : public platform::ViewController {
 public:
  EditTextBaseViewController();
  ~EditTextBaseViewController() override;

  // A 2-point line right under the text view.
  platform::Strong<platform::View> dividerLine;
  // The editor (from getTextView), once the view has loaded.
  platform::Strong<Gtk::TextView> textView;
  // Whether the configuration had a reference when the view loaded: only then is the
  // last line taken back as the reference.
  bool referencePresent = false;
  // The composer's page; set by the composer before it pushes the screen. Weak: when
  // the composer has gone, done still stores the text but sends nothing.
  std::weak_ptr<platform::ScriptRunner> webView;

  // The editor, asked for once when the view loads. The base answers a new text view;
  // a specialisation may answer its own, which must not be inside another widget yet.
  // The screen then makes it editable, styles it and places it.
  virtual Gtk::TextView* getTextView();

  // Splits the edited text into passage and reference, stores both, sends them to the
  // page and pops the screen.
  void onDoneButtonPressed();

  // The navigation bar's done item.
  const std::shared_ptr<platform::BarButtonItem>& doneButton() const { return doneButton_; }

 protected:
  void viewDidLoad() final;
  // The text takes the keyboard focus each time the screen shows, so that typing goes
  // into it (and a space does not press the done button).
  void viewDidAppear(bool animated) final;

 private:
  std::shared_ptr<platform::BarButtonItem> doneButton_;
  // The text the editor was opened with: a done that changed nothing leaves the page
  // alone, so word colours and cases chosen there stay.
  std::string openedText_;
  Gtk::ScrolledWindow* scroller_ = nullptr;
  Glib::RefPtr<Gtk::CssProvider> css_;
};

}  // namespace zampora
