// What layout files and storyboards share inside the platform layer: the class
// registry, the scene type and the connection of a loaded layout to its owner.
#pragma once

#include <gtkmm/builder.h>
#include <gtkmm/widget.h>

#include <functional>
#include <mutex>
#include <string>
#include <unordered_map>

#include "platform/layout.h"
#include "platform/object_ref.h"

namespace zampora::platform::detail {

struct WidgetClass {
  std::function<GType()> registerType;
  WidgetWrapper wrap;
  GType type = G_TYPE_INVALID;
};

struct Registry {
  std::mutex mutex;
  std::unordered_map<std::string, WidgetClass> widgets;
  std::unordered_map<GType, std::string> byType;
  std::unordered_map<std::string, ViewControllerFactory> controllers;
};

Registry& registry();

// The GType of the storyboards' "ZMPScene" objects.
GType sceneType();

// Attaches the owner's actions to `rootObject` (and to `ownerView` when given) and
// hands the owner its outlets; nothing when the object is no widget.
Strong<Gtk::Widget> connect(const Glib::RefPtr<Gtk::Builder>& builder, GObject* rootObject,
                            const std::string& fileName, LayoutOwner& owner,
                            Gtk::Widget* ownerView);

}  // namespace zampora::platform::detail
