// References to toolkit objects in the manner of the platform the composer was
// designed with: a weak reference reads as empty once its object is gone (outlets,
// the editing screen's web view), a strong one keeps its object alive (outlet
// collections, the panels a screen owns).
#pragma once

#include <glib-object.h>
#include <glibmm/objectbase.h>

#include <utility>

namespace zampora::platform {

template <class T>
class Weak {
 public:
  Weak() = default;
  Weak(T* object) { reset(object); }  // NOLINT: converts like a plain pointer
  Weak(const Weak& other) { reset(other.get()); }
  Weak& operator=(const Weak& other) {
    if (this != &other) reset(other.get());
    return *this;
  }
  Weak& operator=(T* object) {
    reset(object);
    return *this;
  }
  ~Weak() { reset(nullptr); }

  void reset(T* object) {
    if (gobject_) g_object_weak_unref(gobject_, &Weak::gone, this);
    object_ = object;
    gobject_ = object ? static_cast<Glib::ObjectBase*>(object)->gobj() : nullptr;
    if (gobject_) g_object_weak_ref(gobject_, &Weak::gone, this);
  }
  T* get() const { return object_; }
  T* operator->() const { return object_; }
  T& operator*() const { return *object_; }
  explicit operator bool() const { return object_ != nullptr; }
  bool operator==(const T* other) const { return object_ == other; }

 private:
  static void gone(gpointer self, GObject*) {
    auto* weak = static_cast<Weak*>(self);
    weak->object_ = nullptr;
    weak->gobject_ = nullptr;
  }
  T* object_ = nullptr;
  GObject* gobject_ = nullptr;
};

template <class T>
class Strong {
 public:
  Strong() = default;
  Strong(T* object)  // NOLINT: converts like a plain pointer
      : object_(object),
        gobject_(object ? static_cast<Glib::ObjectBase*>(object)->gobj() : nullptr) {
    if (gobject_) g_object_ref_sink(gobject_);
  }
  Strong(const Strong& other) : object_(other.object_), gobject_(other.gobject_) {
    if (gobject_) g_object_ref(gobject_);
  }
  Strong(Strong&& other) noexcept
      : object_(std::exchange(other.object_, nullptr)),
        gobject_(std::exchange(other.gobject_, nullptr)) {}
  Strong& operator=(Strong other) {
    std::swap(object_, other.object_);
    std::swap(gobject_, other.gobject_);
    return *this;
  }
  // Needs only the object, not T's definition, so a holder of an incomplete type can go.
  ~Strong() {
    if (gobject_) g_object_unref(gobject_);
  }
  T* get() const { return object_; }
  T* operator->() const { return object_; }
  T& operator*() const { return *object_; }
  explicit operator bool() const { return object_ != nullptr; }
  bool operator==(const T* other) const { return object_ == other; }

 private:
  T* object_ = nullptr;
  GObject* gobject_ = nullptr;
};

}  // namespace zampora::platform
