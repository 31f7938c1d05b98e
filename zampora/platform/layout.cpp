/*
 * Builds GtkBuilder layout text with a custom builder scope that maps the library's class names to
 * registered widget types. The scope also turns each signal handler name into a closure that
 * dispatches through an ActionTable. buildLayout parses the text, then gives each object of a
 * registered class its C++ wrapper. loadLayoutText first finds the file's first top-level object
 * by a separate markup pass, then builds, then passes that object to detail::connect so the owner
 * can attach actions and fetch outlets. Action tables hang on objects as weak references in qdata.
 * Class registrations live in a process-wide registry guarded by its mutex.
 */
#include "platform/layout.h"

#include <gtk/gtk.h>
#include <gtkmm/eventcontroller.h>

#include <cstdio>
#include <cstdlib>

#include "platform/bundle.h"
#include "platform/collection_view.h"
#include "platform/image_view.h"
#include "platform/layout_internal.h"
#include "platform/scroll_view.h"
#include "platform/slider.h"
#include "platform/system_log.h"
#include "platform/table_view.h"
#include "platform/view.h"

namespace zampora::platform {

namespace detail {

// The function-local pointer is made on first call, so registrations run from other static
// initialisers find the registry already constructed.
Registry& registry() {
  static auto* r = new Registry();  // used from static registrations; never freed
  return *r;
}

Strong<Gtk::Widget> connect(const Glib::RefPtr<Gtk::Builder>& builder, GObject* rootObject,
                            const std::string& fileName, LayoutOwner& owner,
                            Gtk::Widget* ownerView) {
  // A missing first object, or one that is not a widget, gives an empty result and connects
  // nothing.
  if (!rootObject || !GTK_IS_WIDGET(rootObject)) return {};
  Gtk::Widget* root = Glib::wrap(GTK_WIDGET(rootObject));
  Strong<Gtk::Widget> held(root);
  const auto& table = owner.actionTable();
  attachActionTable(rootObject, table);
  // Attaching to the owner view as well lets a sender whose parent chain reaches the owner view,
  // but not the root, still find the owner's actions.
  if (ownerView) attachActionTable(G_OBJECT(ownerView->gobj()), table);
  // Outlet collections search only the tree under this root.
  Outlets outlets(builder, {root}, table, fileName);
  owner.connectOutlets(outlets);
  return held;
}

}  // namespace detail

namespace {

using detail::registry;
using detail::WidgetClass;

void registerPlatformClasses() {
  // Both typeOf and buildLayout call this; the flag makes the class list register once.
  static bool done = false;
  if (done) return;
  done = true;
  registerWidgetClass<View, GtkWidget>("ZMPView");
  registerWidgetClass<Button, GtkButton>("ZMPButton");
  registerWidgetClass<Slider, GtkScale>("ZMPSlider");
  registerWidgetClass<ScrollView, GtkScrolledWindow>("ZMPScrollView");
  registerWidgetClass<ImageView, GtkWidget>("ZMPImageView");
  registerWidgetClass<TableView, GtkScrolledWindow>("ZMPTableView");
  registerWidgetClass<CollectionView, GtkScrolledWindow>("ZMPCollectionView");
}

// The GType of a registered class, made on first use.
GType typeOf(const std::string& name) {
  registerPlatformClasses();
  // The factory is copied out under the lock and run after the lock is released, so making the
  // type (which constructs a probe instance) runs with the registry unlocked.
  std::function<GType()> make;
  {
    auto& r = registry();
    std::lock_guard lock(r.mutex);
    auto it = r.widgets.find(name);
    if (it == r.widgets.end()) return G_TYPE_INVALID;
    if (it->second.type != G_TYPE_INVALID) return it->second.type;
    make = it->second.registerType;
  }
  const GType type = make();
  auto& r = registry();
  std::lock_guard lock(r.mutex);
  r.widgets[name].type = type;
  // The reverse map lets wrapperFor find an instance's class name from its GType.
  r.byType[type] = name;
  return type;
}

WidgetWrapper wrapperFor(GType type) {
  auto& r = registry();
  std::lock_guard lock(r.mutex);
  auto it = r.byType.find(type);
  // Types never made through typeOf have no wrapper; buildLayout then leaves such objects as plain
  // toolkit objects.
  if (it == r.byType.end()) return {};
  return r.widgets[it->second].wrap;
}

// --- actions ------------------------------------------------------------------------

GQuark actionQuark() {
  static const GQuark q = g_quark_from_static_string("zampora-action-table");
  return q;
}

std::shared_ptr<ActionTable> tableOf(GObject* object) {
  if (!object) return nullptr;
  // The qdata holds a heap weak_ptr; lock() gives null once the table's last owner is gone, which
  // stops the actions.
  auto* weak = static_cast<std::weak_ptr<ActionTable>*>(g_object_get_qdata(object, actionQuark()));
  return weak ? weak->lock() : nullptr;
}

struct ClosureData {
  std::string handler;
  GWeakRef target;  // the signal's "object", if it named one
};

void performAction(GClosure* closure, GValue*, guint count, const GValue* params, gpointer hint,
                   gpointer) {
  // params[0] is the emitting instance; a signal without an object instance sends nothing.
  auto* data = static_cast<ClosureData*>(closure->data);
  if (count == 0 || !G_VALUE_HOLDS_OBJECT(&params[0])) return;
  ActionEvent event;
  event.sender = G_OBJECT(g_value_get_object(&params[0]));
  if (auto* invocation = static_cast<GSignalInvocationHint*>(hint)) {
    event.signal = g_signal_name(invocation->signal_id);
  }
  // A value a slider takes from code is not the user's doing.
  if (GTK_IS_SCALE(event.sender)) {
    if (auto* slider = dynamic_cast<Slider*>(Glib::ObjectBase::_get_current_wrapper(event.sender));
        slider && slider->isSettingFromCode()) {
      return;
    }
  }
  std::shared_ptr<ActionTable> table;
  // g_weak_ref_get returns a new strong reference, or null if the signal named no object or it was
  // finalized; hence the unref.
  if (GObject* target = G_OBJECT(g_weak_ref_get(&data->target))) {
    table = tableOf(target);
    g_object_unref(target);
  } else {
    // With no named target, the search starts at the sender, or at a gesture's widget. It walks up
    // parents until some widget carries a table. For example, a button inside the layout root
    // finds the root's table.
    GtkWidget* widget = GTK_IS_WIDGET(event.sender) ? GTK_WIDGET(event.sender)
                        : GTK_IS_EVENT_CONTROLLER(event.sender)
                            ? gtk_event_controller_get_widget(GTK_EVENT_CONTROLLER(event.sender))
                            : nullptr;
    for (; widget && !table; widget = gtk_widget_get_parent(widget)) {
      table = tableOf(G_OBJECT(widget));
    }
  }
  // A missing table and a table without this handler both produce the same single warning.
  if (!table || !table->perform(data->handler, event)) {
    systemWarning("Layout action " + data->handler + " has no receiver");
  }
}

// --- the builder scope ----------------------------------------------------------------
// Resolves the library's class names and turns every <signal> into an action.

struct ZmpScope {
  // The GObject instance must come first for GObject's type layout.
  GObject parent;
  // A standard C scope answers every name and function this scope does not resolve itself.
  GtkBuilderScope* inner;
};
struct ZmpScopeClass {
  GObjectClass parent;
};

void zmp_scope_iface_init(GtkBuilderScopeInterface* iface);
GType zmp_scope_get_type();
G_DEFINE_TYPE_WITH_CODE(ZmpScope, zmp_scope, G_TYPE_OBJECT,
                        G_IMPLEMENT_INTERFACE(GTK_TYPE_BUILDER_SCOPE, zmp_scope_iface_init))

void zmp_scope_init(ZmpScope* self) { self->inner = gtk_builder_cscope_new(); }

// Drops the inner scope made in zmp_scope_init, then chains to the parent finalize.
void zmp_scope_finalize(GObject* object) {
  g_object_unref(reinterpret_cast<ZmpScope*>(object)->inner);
  G_OBJECT_CLASS(zmp_scope_parent_class)->finalize(object);
}

void zmp_scope_class_init(ZmpScopeClass* klass) {
  G_OBJECT_CLASS(klass)->finalize = zmp_scope_finalize;
}

GType scopeTypeFromName(GtkBuilderScope* scope, GtkBuilder* builder, const char* name) {
  const std::string wanted(name);
  // Scenes resolve before the widget registry.
  if (wanted == "ZMPScene") return detail::sceneType();
  // typeOf registers a library class on first use; names it does not know fall through to the
  // inner scope, which resolves the toolkit's own types.
  if (const GType type = typeOf(wanted); type != G_TYPE_INVALID) return type;
  GtkBuilderScope* inner = reinterpret_cast<ZmpScope*>(scope)->inner;
  return GTK_BUILDER_SCOPE_GET_IFACE(inner)->get_type_from_name(inner, builder, name);
}

GType scopeTypeFromFunction(GtkBuilderScope* scope, GtkBuilder* builder, const char* name) {
  GtkBuilderScope* inner = reinterpret_cast<ZmpScope*>(scope)->inner;
  return GTK_BUILDER_SCOPE_GET_IFACE(inner)->get_type_from_function(inner, builder, name);
}

GClosure* scopeCreateClosure(GtkBuilderScope*, GtkBuilder*, const char* function,
                             GtkBuilderClosureFlags, GObject* object, GError**) {
  // Each closure owns its handler name and a weak reference to the signal's "object" (empty when
  // none is named). The finalize notifier frees both when the closure goes.
  auto* data = new ClosureData{function, {}};
  g_weak_ref_init(&data->target, object);
  GClosure* closure = g_closure_new_simple(sizeof(GClosure), data);
  g_closure_set_marshal(closure, performAction);
  g_closure_add_finalize_notifier(closure, data, [](gpointer p, GClosure*) {
    auto* d = static_cast<ClosureData*>(p);
    g_weak_ref_clear(&d->target);
    delete d;
  });
  return closure;
}

void zmp_scope_iface_init(GtkBuilderScopeInterface* iface) {
  iface->get_type_from_name = scopeTypeFromName;
  iface->get_type_from_function = scopeTypeFromFunction;
  iface->create_closure = scopeCreateClosure;
}

// --- the first top-level object of a file ---------------------------------------------

struct FirstObject {
  // Counts open elements. The outer element is depth 1, so top-level objects sit at depth 2 and
  // nested objects deeper.
  int depth = 0;
  bool found = false;
  std::string id;
  std::string className;
};

FirstObject firstTopLevelObject(const std::string& text) {
  FirstObject first;
  GMarkupParser parser{};
  parser.start_element = [](GMarkupParseContext*, const char* element, const char** names,
                            const char** values, gpointer data, GError**) {
    auto* f = static_cast<FirstObject*>(data);
    ++f->depth;
    // Only the first depth-2 <object> is recorded. Later elements still raise the depth, and
    // end_element lowers it, so the count stays balanced.
    if (f->found || f->depth != 2 || std::string_view(element) != "object") return;
    f->found = true;
    for (int i = 0; names[i]; ++i) {
      if (std::string_view(names[i]) == "id") f->id = values[i];
      if (std::string_view(names[i]) == "class") f->className = values[i];
    }
  };
  parser.end_element = [](GMarkupParseContext*, const char*, gpointer data, GError**) {
    --static_cast<FirstObject*>(data)->depth;
  };
  GMarkupParseContext* context =
      g_markup_parse_context_new(&parser, G_MARKUP_DEFAULT_FLAGS, &first, nullptr);
  // Parse errors are not reported; found stays false if no top-level object was seen before
  // parsing stopped.
  g_markup_parse_context_parse(context, text.data(), static_cast<gssize>(text.size()), nullptr);
  g_markup_parse_context_free(context);
  return first;
}

}  // namespace

// --- public functions -------------------------------------------------------------------

void packagingError(const std::string& message) {
  const std::string line = "Zampora packaging error: " + message;
  systemLog(line);
  std::fprintf(stderr, "%s\n", line.c_str());
  // Flushed before abort so the message reaches stderr even though the process stops without
  // normal cleanup.
  std::fflush(stderr);
  std::abort();
}

void registerWidgetClass(const std::string& name, std::function<GType()> registerType,
                         WidgetWrapper wrap) {
  auto& r = registry();
  std::lock_guard lock(r.mutex);
  // Registering an existing name replaces its factory and wrapper, and resets its type to invalid
  // so the next typeOf makes it again.
  r.widgets[name] = WidgetClass{std::move(registerType), std::move(wrap), G_TYPE_INVALID};
}

Gtk::Widget* ActionEvent::senderWidget() const {
  GtkWidget* widget = nullptr;
  if (GTK_IS_WIDGET(sender)) {
    widget = GTK_WIDGET(sender);
  } else if (GTK_IS_EVENT_CONTROLLER(sender)) {
    widget = gtk_event_controller_get_widget(GTK_EVENT_CONTROLLER(sender));
  }
  // Null for a sender that is neither a widget nor a controller, or a controller not attached to
  // any widget.
  return widget ? Glib::wrap(widget) : nullptr;
}

bool ActionTable::perform(const std::string& name, const ActionEvent& event) const {
  auto it = handlers_.find(name);
  // A handler stored as an empty function counts as missing, so the caller warns.
  if (it == handlers_.end() || !it->second) return false;
  it->second(event);
  return true;
}

void attachActionTable(GObject* object, const std::shared_ptr<ActionTable>& table) {
  if (!object) return;
  // Setting the qdata again runs the destroy notify for the previous weak_ptr, so each object
  // holds one table at a time.
  g_object_set_qdata_full(object, actionQuark(), new std::weak_ptr<ActionTable>(table),
                          [](gpointer p) { delete static_cast<std::weak_ptr<ActionTable>*>(p); });
}

const std::shared_ptr<ActionTable>& LayoutOwner::actionTable() {
  // Made lazily, after which each call returns the same table; attached objects keep only weak
  // references to it.
  if (!actions_) actions_ = std::make_shared<ActionTable>();
  return actions_;
}

Outlets::Outlets(Glib::RefPtr<Gtk::Builder> builder, std::vector<Gtk::Widget*> roots,
                 std::shared_ptr<ActionTable> actions, std::string fileName)
    : builder_(std::move(builder)),
      roots_(std::move(roots)),
      actions_(std::move(actions)),
      fileName_(std::move(fileName)) {}

Glib::ObjectBase* Outlets::object(const std::string& id) const {
  if (!builder_) return nullptr;
  GObject* object = gtk_builder_get_object(builder_->gobj(), id.c_str());
  if (!object) return nullptr;
  // Returns an existing wrapper first, so objects that buildLayout adopted keep their C++ class
  // and dynamic_cast in outlet can succeed.
  if (auto* existing = Glib::ObjectBase::_get_current_wrapper(object)) return existing;
  if (GTK_IS_WIDGET(object)) return Glib::wrap(GTK_WIDGET(object));
  return Glib::wrap(object).get();
}

void Outlets::collection(const std::string& name, std::vector<Strong<Button>>& field) {
  // Cleared first, so calling again replaces the list. The break adds a button at most once even
  // when its collections repeat the name.
  field.clear();
  for (auto* root : roots_) {
    if (!root) continue;
    forEachWidget(*root, [&](Gtk::Widget& widget) {
      auto* button = dynamic_cast<Button*>(&widget);
      if (!button) return;
      for (const auto& member : button->collections()) {
        if (member == name) {
          field.emplace_back(button);
          break;
        }
      }
    });
  }
}

void forEachWidget(Gtk::Widget& root, const std::function<void(Gtk::Widget&)>& visit) {
  // Pre-order: the parent is visited before its children, which come in sibling order.
  visit(root);
  for (GtkWidget* child = gtk_widget_get_first_child(root.gobj()); child;
       child = gtk_widget_get_next_sibling(child)) {
    forEachWidget(*Glib::wrap(child), visit);
  }
}

Glib::RefPtr<Gtk::Builder> buildLayout(const std::string& text, const std::string& fileName,
                                       const std::vector<std::string>& onlyObjects,
                                       const ResourceBundle* bundle) {
  registerPlatformClasses();
  // Kept alive until building returns, so pictures named during building come from `bundle`.
  const LayoutBundleScope pictures(bundle);
  GtkBuilder* builder = gtk_builder_new();
  GObject* scope = G_OBJECT(g_object_new(zmp_scope_get_type(), nullptr));
  gtk_builder_set_scope(builder, GTK_BUILDER_SCOPE(scope));
  // The builder keeps its own reference to the scope, so the one from g_object_new is released
  // here.
  g_object_unref(scope);
  GError* error = nullptr;
  bool ok = false;
  if (onlyObjects.empty()) {
    ok =
        gtk_builder_add_from_string(builder, text.data(), static_cast<gssize>(text.size()), &error);
  } else {
    // GtkBuilder wants a null-terminated array of ids; the c_str pointers stay valid while
    // onlyObjects lives.
    std::vector<const char*> ids;
    for (const auto& id : onlyObjects) ids.push_back(id.c_str());
    ids.push_back(nullptr);
    ok = gtk_builder_add_objects_from_string(builder, text.data(), static_cast<gssize>(text.size()),
                                             ids.data(), &error);
  }
  if (!ok) {
    systemWarning("Layout file " + fileName +
                  " cannot be read: " + (error ? error->message : "unknown error"));
    if (error) g_error_free(error);
    // On failure the builder and any objects it already made are released, and the caller gets
    // nothing.
    g_object_unref(builder);
    return {};
  }
  // Each object of one of our classes gets its C++ object before anything else
  // wraps it as a plain toolkit widget.
  GSList* objects = gtk_builder_get_objects(builder);
  for (GSList* it = objects; it; it = it->next) {
    auto* object = G_OBJECT(it->data);
    // Objects that already have a wrapper are left as they are, so each one gets only one C++
    // object.
    if (Glib::ObjectBase::_get_current_wrapper(object)) continue;
    if (auto wrap = wrapperFor(G_OBJECT_TYPE(object))) wrap(object);
  }
  g_slist_free(objects);
  // Glib::wrap takes over the reference from gtk_builder_new.
  return Glib::wrap(builder);
}

Strong<Gtk::Widget> loadLayout(const ResourceBundle& bundle, const std::string& name,
                               LayoutOwner& owner, Gtk::Widget& ownerView) {
  auto text = layoutFile(bundle, name);
  if (!text) return {};
  // The file name is used only in messages and for Outlets::fileName.
  return loadLayoutText(*text, name + ".ui", owner, ownerView, &bundle);
}

Strong<Gtk::Widget> loadLayoutText(const std::string& text, const std::string& fileName,
                                   LayoutOwner& owner, Gtk::Widget& ownerView,
                                   const ResourceBundle* bundle) {
  const FirstObject first = firstTopLevelObject(text);
  // Text without a top-level object, or whose first object has no id, is not built at all, because
  // that object could not be looked up afterwards.
  if (!first.found || first.id.empty()) return {};
  auto builder = buildLayout(text, fileName, {}, bundle);
  if (!builder) return {};
  GObject* object = gtk_builder_get_object(builder->gobj(), first.id.c_str());
  return detail::connect(builder, object, fileName, owner, &ownerView);
}

}  // namespace zampora::platform
