// Storyboards: the scenes of a layout file made into screens, with their views, bar
// items and the prototype cells of their tables and grids.
#include <gtk/gtk.h>

#include "platform/bundle.h"
#include "platform/collection_view.h"
#include "platform/layout.h"
#include "platform/layout_internal.h"
#include "platform/table_view.h"
#include "platform/view.h"
#include "platform/view_controller.h"

// --- the scene object of storyboards --------------------------------------------------
// A plain GObject a storyboard declares per scene; it only carries what the scene says.

namespace {

// Instance data of the scene object: the strings are owned copies freed in finalize, while view
// and root hold references dropped in dispose. The two item fields hold whitespace-separated
// builder ids of bar buttons.
struct ZmpScene {
  GObject parent;
  char* customClass;
  GtkWidget* view;
  GObject* root;
  char* title;
  char* leftItems;
  char* rightItems;
};
struct ZmpSceneClass {
  GObjectClass parent;
};

// PROP_0 takes id 0, which GObject does not accept for a property, so the real ids start at 1.
enum { PROP_0, PROP_CUSTOM_CLASS, PROP_VIEW, PROP_ROOT, PROP_TITLE, PROP_LEFT, PROP_RIGHT };

GType zmp_scene_get_type();
#define ZMP_SCENE(o) (G_TYPE_CHECK_INSTANCE_CAST((o), zmp_scene_get_type(), ZmpScene))

// Defines zmp_scene_get_type and zmp_scene_parent_class, which dispose and finalize chain to.
G_DEFINE_TYPE(ZmpScene, zmp_scene, G_TYPE_OBJECT)

void zmp_scene_init(ZmpScene*) {}

// Dispose may run more than once; g_clear_object nulls each pointer, so a second run releases
// nothing twice.
void zmp_scene_dispose(GObject* object) {
  auto* self = ZMP_SCENE(object);
  g_clear_object(&self->view);
  g_clear_object(&self->root);
  G_OBJECT_CLASS(zmp_scene_parent_class)->dispose(object);
}

void zmp_scene_finalize(GObject* object) {
  auto* self = ZMP_SCENE(object);
  g_free(self->customClass);
  g_free(self->title);
  g_free(self->leftItems);
  g_free(self->rightItems);
  G_OBJECT_CLASS(zmp_scene_parent_class)->finalize(object);
}

void zmp_scene_set_property(GObject* object, guint id, const GValue* value, GParamSpec* spec) {
  auto* self = ZMP_SCENE(object);
  // Frees the previous copy before storing the new one, so setting a property twice leaks nothing;
  // a null value stores null.
  auto setString = [value](char*& field) {
    g_free(field);
    field = g_value_dup_string(value);
  };
  switch (id) {
    case PROP_CUSTOM_CLASS:
      setString(self->customClass);
      break;
    case PROP_VIEW:
      // The old widget is released before the new reference is taken.
      g_clear_object(&self->view);
      self->view = GTK_WIDGET(g_value_dup_object(value));
      break;
    case PROP_ROOT:
      g_clear_object(&self->root);
      self->root = G_OBJECT(g_value_dup_object(value));
      break;
    case PROP_TITLE:
      setString(self->title);
      break;
    case PROP_LEFT:
      setString(self->leftItems);
      break;
    case PROP_RIGHT:
      setString(self->rightItems);
      break;
    default:
      G_OBJECT_WARN_INVALID_PROPERTY_ID(object, id, spec);
  }
}

// The getters copy the string or add a reference to the object, so the scene keeps its own.
void zmp_scene_get_property(GObject* object, guint id, GValue* value, GParamSpec* spec) {
  auto* self = ZMP_SCENE(object);
  switch (id) {
    case PROP_CUSTOM_CLASS:
      g_value_set_string(value, self->customClass);
      break;
    case PROP_VIEW:
      g_value_set_object(value, self->view);
      break;
    case PROP_ROOT:
      g_value_set_object(value, self->root);
      break;
    case PROP_TITLE:
      g_value_set_string(value, self->title);
      break;
    case PROP_LEFT:
      g_value_set_string(value, self->leftItems);
      break;
    case PROP_RIGHT:
      g_value_set_string(value, self->rightItems);
      break;
    default:
      G_OBJECT_WARN_INVALID_PROPERTY_ID(object, id, spec);
  }
}

void zmp_scene_class_init(ZmpSceneClass* klass) {
  auto* object = G_OBJECT_CLASS(klass);
  object->dispose = zmp_scene_dispose;
  object->finalize = zmp_scene_finalize;
  object->set_property = zmp_scene_set_property;
  object->get_property = zmp_scene_get_property;
  // The property names are literals that last for the whole program, so GObject is told it need
  // not copy them.
  const auto flags = static_cast<GParamFlags>(G_PARAM_READWRITE | G_PARAM_STATIC_STRINGS);
  g_object_class_install_property(
      object, PROP_CUSTOM_CLASS,
      g_param_spec_string("custom-class", nullptr, nullptr, nullptr, flags));
  g_object_class_install_property(
      object, PROP_VIEW, g_param_spec_object("view", nullptr, nullptr, GTK_TYPE_WIDGET, flags));
  g_object_class_install_property(
      object, PROP_ROOT, g_param_spec_object("root", nullptr, nullptr, G_TYPE_OBJECT, flags));
  g_object_class_install_property(object, PROP_TITLE,
                                  g_param_spec_string("title", nullptr, nullptr, nullptr, flags));
  g_object_class_install_property(
      object, PROP_LEFT, g_param_spec_string("left-items", nullptr, nullptr, nullptr, flags));
  g_object_class_install_property(
      object, PROP_RIGHT, g_param_spec_string("right-items", nullptr, nullptr, nullptr, flags));
}

}  // namespace

namespace zampora::platform {
namespace {

using detail::registry;

// Splits on ASCII whitespace and drops empty words: " a  b\n" gives {"a", "b"}, and null gives an
// empty list.
std::vector<std::string> splitIds(const char* text) {
  std::vector<std::string> out;
  if (!text) return out;
  std::string word;
  for (const char* p = text;; ++p) {
    // The end of the text is tested inside the loop, so the last word is still pushed before the
    // break.
    if (*p == '\0' || g_ascii_isspace(*p)) {
      if (!word.empty()) out.push_back(word);
      word.clear();
      if (*p == '\0') break;
    } else {
      word += *p;
    }
  }
  return out;
}

}  // namespace

// Lets code outside this file's anonymous namespace name the scene type.
GType detail::sceneType() { return zmp_scene_get_type(); }

// A later registration under the same name replaces the earlier factory.
void registerViewControllerClass(const std::string& name, ViewControllerFactory factory) {
  auto& r = registry();
  std::lock_guard lock(r.mutex);
  r.controllers[name] = std::move(factory);
}

// --- storyboards ----------------------------------------------------------------------

std::shared_ptr<Storyboard> Storyboard::load(const ResourceBundle& bundle,
                                             const std::string& name) {
  // A missing layout file gives nullptr rather than a packaging error.
  auto text = layoutFile(bundle, name);
  if (!text) return nullptr;
  return fromText(std::move(*text), name, bundle);
}

std::shared_ptr<Storyboard> Storyboard::fromText(std::string text, std::string name,
                                                 std::optional<ResourceBundle> bundle) {
  // Held by a shared_ptr because instantiateScene calls shared_from_this on it.
  return std::shared_ptr<Storyboard>(
      new Storyboard(std::move(text), std::move(name), std::move(bundle)));
}

bool Storyboard::hasScene(const std::string& identifier) const {
  // Parses the whole text again on each call; a text that does not build, or an id naming
  // something other than a scene, gives false.
  auto builder = buildLayout(text_, name_ + ".ui", {}, bundle_ ? &*bundle_ : nullptr);
  if (!builder) return false;
  GObject* scene = gtk_builder_get_object(builder->gobj(), identifier.c_str());
  return scene && G_TYPE_CHECK_INSTANCE_TYPE(scene, zmp_scene_get_type());
}

void Storyboard::wrongClass(const std::string& identifier) const {
  packagingError("scene \"" + identifier + "\" of storyboard \"" + name_ +
                 ".ui\" is not of the class the library needs");
}

std::shared_ptr<ViewController> Storyboard::instantiateViewController(
    const std::string& identifier) {
  // Every instantiation builds from the text anew, so each controller gets widgets of its own.
  auto builder = buildLayout(text_, name_ + ".ui", {}, bundle_ ? &*bundle_ : nullptr);
  if (!builder) packagingError("storyboard \"" + name_ + ".ui\" cannot be read");
  GObject* scene = gtk_builder_get_object(builder->gobj(), identifier.c_str());
  if (!scene || !G_TYPE_CHECK_INSTANCE_TYPE(scene, zmp_scene_get_type())) {
    packagingError("storyboard \"" + name_ + ".ui\" has no scene \"" + identifier + "\"");
  }
  return instantiateScene(builder, scene, identifier);
}

std::shared_ptr<ViewController> Storyboard::instantiateScene(
    const Glib::RefPtr<Gtk::Builder>& builder, GObject* sceneObject,
    const std::string& identifier) {
  auto* scene = ZMP_SCENE(sceneObject);
  // A scene with no custom class looks up the empty name.
  const std::string className = scene->customClass ? scene->customClass : "";
  const std::string file = name_ + ".ui";

  // Both spellings make a navigation controller whose root is built recursively from the scene
  // named by the root property, out of the same builder.
  if (className == "UINavigationController" || className == "NavigationController") {
    if (!scene->root || !G_TYPE_CHECK_INSTANCE_TYPE(scene->root, zmp_scene_get_type())) {
      packagingError("navigation scene \"" + identifier + "\" of storyboard \"" + file +
                     "\" has no root scene");
    }
    // GtkBuilder keeps the id of an object that is not buildable as its data.
    const auto* rootId = static_cast<const char*>(g_object_get_data(scene->root, "gtk-builder-id"));
    // A root without a recorded id passes an empty identifier, which only appears in error texts.
    auto root = instantiateScene(builder, scene->root, rootId ? rootId : "");
    auto navigation = std::make_shared<NavigationController>(root);
    // The controller keeps the storyboard alive.
    navigation->storyboard_ = shared_from_this();
    return navigation;
  }

  // The factory is copied out so the registry lock is released before the factory runs.
  ViewControllerFactory factory;
  {
    auto& r = registry();
    std::lock_guard lock(r.mutex);
    if (auto it = r.controllers.find(className); it != r.controllers.end()) factory = it->second;
  }
  if (!factory) {
    packagingError("scene \"" + identifier + "\" of storyboard \"" + file +
                   "\" names the unknown class \"" + className + "\"");
  }
  auto controller = factory();
  controller->storyboard_ = shared_from_this();
  // Without a scene title the controller keeps its own.
  if (scene->title) controller->title_ = scene->title;
  View* view = nullptr;
  if (scene->view) {
    // A widget whose wrapper is not a View fails the cast and ends in a packaging error.
    view = dynamic_cast<View*>(Glib::wrap(scene->view));
    if (!view) {
      packagingError("the view of scene \"" + identifier + "\" of storyboard \"" + file +
                     "\" is not a ZMPView");
    }
  }
  if (view) {
    controller->sceneView_ = view;
    controller->view_ = view;  // held from now on, even before it is shown
    // Handlers named in the view's widgets find this controller's actions through the table
    // attached here and to the scene object below.
    attachActionTable(G_OBJECT(view->gobj()), controller->actionTable());
  }
  attachActionTable(sceneObject, controller->actionTable());
  // Each id is looked up in the same builder; a missing id, or one whose object has no Button
  // wrapper, ends in a packaging error.
  auto items = [&](const char* ids, std::vector<std::shared_ptr<BarButtonItem>>& into) {
    for (const auto& id : splitIds(ids)) {
      auto* button = dynamic_cast<Button*>(Glib::ObjectBase::_get_current_wrapper(
          gtk_builder_get_object(builder->gobj(), id.c_str())));
      if (!button) {
        packagingError("bar item \"" + id + "\" of scene \"" + identifier + "\" in \"" + file +
                       "\" is not a ZMPButton");
      }
      into.push_back(std::make_shared<BarButtonItem>(button));
      // The bar is outside the scene's view: the item itself knows its owner.
      attachActionTable(G_OBJECT(button->gobj()), controller->actionTable());
    }
  };
  items(scene->leftItems, controller->leftBarButtonItems);
  items(scene->rightItems, controller->rightBarButtonItems);
  if (view) {
    // Tables and grids make their cells from this storyboard's prototypes.
    auto self = shared_from_this();
    // Every TableView or CollectionView met in the view gets this storyboard as its source of
    // prototype cells.
    forEachWidget(*view, [&](Gtk::Widget& widget) {
      if (auto* table = dynamic_cast<TableView*>(&widget)) table->setPrototypes(self);
      if (auto* grid = dynamic_cast<CollectionView*>(&widget)) grid->setPrototypes(self);
    });
  }
  // Outlets are connected last, so connectOutlets sees the view, bar items and prototypes already
  // set up.
  Outlets outlets(builder, {view}, controller->actionTable(), file);
  controller->connectOutlets(outlets);
  return controller;
}

Strong<Gtk::Widget> Storyboard::instantiatePrototype(const std::string& identifier) {
  // Unlike instantiateViewController, a text that does not build, a missing id, or an id naming
  // something other than a widget gives an empty result rather than an error.
  auto builder = buildLayout(text_, name_ + ".ui", {identifier}, bundle_ ? &*bundle_ : nullptr);
  if (!builder) return {};
  GObject* object = gtk_builder_get_object(builder->gobj(), identifier.c_str());
  if (!object || !GTK_IS_WIDGET(object)) return {};
  Gtk::Widget* widget = Glib::wrap(GTK_WIDGET(object));
  // A cell that owns a layout has its outlets and actions connected from the same builder before
  // it is returned.
  if (auto* owner = dynamic_cast<LayoutOwner*>(widget)) {
    return detail::connect(builder, object, name_ + ".ui", *owner, nullptr);
  }
  return Strong<Gtk::Widget>(widget);
}

}  // namespace zampora::platform
