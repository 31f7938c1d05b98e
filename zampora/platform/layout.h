// Layout files: GtkBuilder ".ui" files in the library's resource bundle, used the way
// the composer's platform used its storyboards and panel layout files.
//
// - A panel layout file ("nib") is loaded with an owner; its first top-level object,
//   when it is a view, is the panel's content.
// - A storyboard holds named scenes: top-level "ZMPScene" objects whose id is the
//   scene identifier, with the controller class ("custom-class"), the scene's view
//   ("view"), for a navigation controller its root scene ("root"), and the ids of the
//   bar button items ("left-items", "right-items", buttons elsewhere in the file).
//   Prototype cells of tables and grids are top-level objects whose id is the reuse
//   identifier.
// - Outlets are builder ids; an outlet collection gathers the buttons that name it in
//   their "collections" property, in the order of the view tree; an action is the
//   handler of a <signal>, run on the owner of the view the signal comes from (or on
//   the scene named by the signal's "object" attribute); button tags are the buttons'
//   "tag" property.
//
// Classes of our own appear in layout files under their names ("ZMPView",
// "ZMPButton", "ZMPSlider", ... and the library's own views such as "ColorPicker").
#pragma once

#include <gtkmm/builder.h>
#include <gtkmm/widget.h>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <zampora/resource_bundle.h>

#include "platform/button.h"
#include "platform/object_ref.h"

namespace zampora::platform {

class View;
class ViewController;

// The library's own packaging is broken (a missing scene, a scene of another class):
// there is nothing sensible to go on with. Writes the message and stops the process.
[[noreturn]] void packagingError(const std::string& message);

// --- classes layout files can name --------------------------------------------

// Makes the C++ object of a widget a layout file created.
using WidgetWrapper = std::function<Gtk::Widget*(GObject* object)>;

// Registers the class `name`: `registerType` makes its GType exist (it is run once,
// when a layout file first names the class); `wrap` adopts an instance.
void registerWidgetClass(const std::string& name, std::function<GType()> registerType,
                         WidgetWrapper wrap);

// The GType of a widget class with a custom type name. gtkmm registers such a type
// (and the properties its constructor declares) only when the first instance is made,
// so one is made and dropped, once. A class whose default constructor is private
// befriends this function.
template <class T>
GType ensureType() {
  static const GType type = [] {
    auto* probe = new T();
    g_object_ref_sink(probe->gobj());
    const GType made = G_OBJECT_TYPE(probe->gobj());
    g_object_unref(probe->gobj());
    return made;
  }();
  return type;
}

// For a widget class T whose constructors pass Glib::ObjectBase(name) and which has
// an adopting constructor T(CType*): `name` must be T's custom type name.
template <class T, class CType>
void registerWidgetClass(const std::string& name) {
  registerWidgetClass(name, &ensureType<T>, [](GObject* object) -> Gtk::Widget* {
    return new T(reinterpret_cast<CType*>(object));
  });
}

// Makes a screen of a storyboard scene's class.
using ViewControllerFactory = std::function<std::shared_ptr<ViewController>()>;
void registerViewControllerClass(const std::string& name, ViewControllerFactory factory);

// Registers a class at load time: `static RegisterLayoutClass r([] { ... });`
struct RegisterLayoutClass {
  explicit RegisterLayoutClass(const std::function<void()>& registration) { registration(); }
};

// --- outlets and actions ----------------------------------------------------------

// What a layout file's control sent.
struct ActionEvent {
  GObject* sender = nullptr;  // the control: a widget, or a gesture of a widget
  std::string signal;         // "clicked", "value-changed", "drag-update", ...
  // The sender as a widget (a gesture's widget for a gesture); may be null.
  Gtk::Widget* senderWidget() const;
};
using ActionHandler = std::function<void(const ActionEvent&)>;

// The actions an owner answers to, by handler name.
class ActionTable {
 public:
  void set(const std::string& name, ActionHandler handler) { handlers_[name] = std::move(handler); }
  bool perform(const std::string& name, const ActionEvent& event) const;

 private:
  std::map<std::string, ActionHandler> handlers_;
};

// Makes `object` (a view of the owner's, or a scene) send the actions of layout files
// to `table`. The object keeps only a weak reference: actions stop when the table goes.
void attachActionTable(GObject* object, const std::shared_ptr<ActionTable>& table);

// The connections of one loaded layout to its owner.
class Outlets {
 public:
  Outlets(Glib::RefPtr<Gtk::Builder> builder, std::vector<Gtk::Widget*> roots,
          std::shared_ptr<ActionTable> actions, std::string fileName);

  // A widget by builder id; the field stays empty when there is none or it is of
  // another class.
  template <class T>
  void outlet(const std::string& id, Weak<T>& field) {
    field = dynamic_cast<T*>(object(id));
  }
  // Every button that names `name` in its "collections", in view-tree order.
  void collection(const std::string& name, std::vector<Strong<Button>>& field);
  void action(const std::string& name, ActionHandler handler) {
    actions_->set(name, std::move(handler));
  }

  Glib::ObjectBase* object(const std::string& id) const;
  const std::string& fileName() const { return fileName_; }
  const Glib::RefPtr<Gtk::Builder>& builder() const { return builder_; }

 private:
  Glib::RefPtr<Gtk::Builder> builder_;
  std::vector<Gtk::Widget*> roots_;
  std::shared_ptr<ActionTable> actions_;
  std::string fileName_;
};

// Something a layout file is connected to: a panel, a screen, a cell.
class LayoutOwner {
 public:
  virtual ~LayoutOwner() = default;
  // Declares the owner's outlets and actions (called once the file is loaded).
  virtual void connectOutlets(Outlets& outlets) { (void)outlets; }
  // The owner's actions, created on first use.
  const std::shared_ptr<ActionTable>& actionTable();

 private:
  std::shared_ptr<ActionTable> actions_;
};

// --- loading ------------------------------------------------------------------------

// The panel layout file `name` (name + ".ui" in the bundle) loaded with `owner`, whose
// view `ownerView` receives the actions of controls inside the content. Answers the
// file's first top-level object when it is a view (it must have an id); nothing when
// the bundle lacks the file or its first object is no view.
Strong<Gtk::Widget> loadLayout(const ResourceBundle& bundle, const std::string& name,
                               LayoutOwner& owner, Gtk::Widget& ownerView);

// The same from layout text; the pictures it names come from `bundle` (none without one).
Strong<Gtk::Widget> loadLayoutText(const std::string& text, const std::string& fileName,
                                   LayoutOwner& owner, Gtk::Widget& ownerView,
                                   const ResourceBundle* bundle = nullptr);

class Storyboard : public std::enable_shared_from_this<Storyboard> {
 public:
  // The storyboard `name` ("name.ui") of the bundle; nothing when the bundle lacks it.
  static std::shared_ptr<Storyboard> load(const ResourceBundle& bundle, const std::string& name);
  // The pictures its scenes name come from `bundle`; none without one.
  static std::shared_ptr<Storyboard> fromText(std::string text, std::string name,
                                              std::optional<ResourceBundle> bundle = {});

  const std::string& name() const { return name_; }

  // A new screen of the scene `identifier`. A scene the storyboard lacks, or one
  // whose class is unknown, is a packaging error.
  std::shared_ptr<ViewController> instantiateViewController(const std::string& identifier);
  // The same, of class T; a scene of another class is a packaging error.
  template <class T>
  std::shared_ptr<T> instantiate(const std::string& identifier) {
    auto controller = instantiateViewController(identifier);
    auto typed = std::dynamic_pointer_cast<T>(controller);
    if (!typed) wrongClass(identifier);
    return typed;
  }
  bool hasScene(const std::string& identifier) const;

  // A new copy of the prototype object `identifier` (a table or grid cell) connected
  // to itself when it is a LayoutOwner; nothing when there is no such object.
  Strong<Gtk::Widget> instantiatePrototype(const std::string& identifier);

 private:
  Storyboard(std::string text, std::string name, std::optional<ResourceBundle> bundle)
      : text_(std::move(text)), name_(std::move(name)), bundle_(std::move(bundle)) {}
  [[noreturn]] void wrongClass(const std::string& identifier) const;
  std::shared_ptr<ViewController> instantiateScene(const Glib::RefPtr<Gtk::Builder>& builder,
                                                   GObject* scene, const std::string& identifier);
  std::string text_;
  std::string name_;
  std::optional<ResourceBundle> bundle_;
};

// Builds layout text with the library's classes and scope; nothing (and a log line)
// when the text does not parse. Every object of a registered class is adopted by its
// C++ class; the pictures the objects name come from `bundle` (none without one).
Glib::RefPtr<Gtk::Builder> buildLayout(const std::string& text, const std::string& fileName,
                                       const std::vector<std::string>& onlyObjects = {},
                                       const ResourceBundle* bundle = nullptr);

// Views in the tree under `root` (root included), depth first in sibling order.
void forEachWidget(Gtk::Widget& root, const std::function<void(Gtk::Widget&)>& visit);

}  // namespace zampora::platform
