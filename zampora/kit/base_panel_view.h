// The base of every tool panel of the composer: a plain view that loads its content
// from the layout file named after its class, takes the theme's colours, styles its
// action, selectable and close buttons, and keeps one selectable button selected.
#pragma once

#include <string>
#include <vector>

#include "kit/protocols.h"
#include "platform/button.h"
#include "platform/layout.h"
#include "platform/life.h"
#include "platform/object_ref.h"
#include "platform/view.h"

namespace zampora {

class ZMPBasePanelView : public platform::View, public platform::LayoutOwner {
 public:
  // Makes a panel of class T with `frame` as its frame (the host pins it to its
  // container later): every field none, then commonInit.
  template <class T>
  static T* create(platform::Rect frame) {
    auto* panel = Gtk::make_managed<T>();
    panel->frame_ = frame;
    panel->set_size_request(static_cast<int>(frame.width), static_cast<int>(frame.height));
    panel->commonInit();
    return panel;
  }

  // The class name without module qualification, which names the layout file.
  virtual std::string className() const = 0;

  // Outlets of the layout file.
  std::vector<platform::Strong<platform::Button>> actionButtons;
  std::vector<platform::Strong<platform::Button>> selectableButtons;
  platform::Weak<platform::Button> closeButton;
  // The content loaded from the layout file.
  platform::Strong<Gtk::Widget> view;
  platform::DelegateRef<ZMPFormatDelegate> delegate;
  platform::DelegateRef<KWFontFormatDelegate> fontDelegate;
  platform::DelegateRef<KWColorFormatDelegate> colorDelegate;
  platform::Weak<platform::Button> selectedButton;

  // Loads the content, colours the panel and its buttons.
  virtual void commonInit();
  // The content of the layout file, or an empty view when the bundle lacks the file or
  // its first object is no view.
  virtual platform::Strong<Gtk::Widget> loadNib();
  virtual void setupActionButtons();
  virtual void setupSelectableButtons();

  // Selection among the selectable buttons: the sender becomes the one selected.
  void handleSelectableButtonTap(platform::Button& sender);
  // Sends the panel behind the other panels of its container.
  void handleCloseButtonTap(platform::Button& sender);

  platform::Rect frame() const { return frame_; }
  // The button with `tag` inside the panel's content, if any.
  platform::Button* viewWithTag(int tag);

  // Connects the base's outlets and actions; subclasses add theirs after calling it.
  void connectOutlets(platform::Outlets& outlets) override;

 protected:
  ZMPBasePanelView();

 private:
  platform::Rect frame_;
};

}  // namespace zampora
