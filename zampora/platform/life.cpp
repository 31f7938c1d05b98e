/*
 * Each toolkit object gets one shared token stored in its qdata, and lifeOf() hands out weak
 * references to it. A weak-ref notify deletes the token when the object is disposed, so all those
 * references expire together.
 */
#include "platform/life.h"

namespace zampora::platform {
namespace {

GQuark lifeQuark() {
  static const GQuark q = g_quark_from_static_string("zampora-life");
  return q;
}

}  // namespace

std::weak_ptr<void> lifeOf(Glib::ObjectBase& object) {
  GObject* gobject = object.gobj();
  if (!gobject) return {};
  // A second call for the same object finds this token and returns another weak reference to the
  // same shared_ptr.
  auto* token = static_cast<std::shared_ptr<int>*>(g_object_get_qdata(gobject, lifeQuark()));
  if (!token) {
    token = new std::shared_ptr<int>(std::make_shared<int>(0));
    g_object_set_qdata(gobject, lifeQuark(), token);
    // Expires as the object is disposed, before its C++ side goes.
    g_object_weak_ref(
        gobject,
        [](gpointer data, GObject* gone) {
          // The qdata is cleared before the delete, so the object is left holding no pointer to
          // the freed token.
          g_object_set_qdata(gone, lifeQuark(), nullptr);
          delete static_cast<std::shared_ptr<int>*>(data);
        },
        token);
  }
  return *token;
}

}  // namespace zampora::platform
