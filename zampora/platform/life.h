// Knowing whether an object is still there: the composer's screens, panels and page
// bridge run the main loop inside some calls (a page query waits up to 3 s for its
// answer), and a screen closed during such a wait must not be touched afterwards.
// lifeOf() gives a token that expires when the object goes; DelegateRef holds a
// delegate the same way.
#pragma once

#include <glib-object.h>
#include <glibmm/objectbase.h>

#include <memory>
#include <type_traits>

namespace zampora::platform {

// Expires when `object` is disposed (or, for an object in a shared_ptr, destroyed).
std::weak_ptr<void> lifeOf(Glib::ObjectBase& object);

template <class T>
std::weak_ptr<void> lifeOf(const std::shared_ptr<T>& object) {
  return std::static_pointer_cast<void>(std::const_pointer_cast<std::remove_const_t<T>>(object));
}

// A reference to a delegate that reads as none once the delegate is gone. A delegate
// in a shared_ptr is followed by its own life, a toolkit object (a panel) by its
// disposal. The composer's screen and panels live and go together; holding them
// weakly spares the reference cycle a shared delegate would make.
template <class I>
class DelegateRef {
 public:
  DelegateRef() = default;
  DelegateRef(std::nullptr_t) {}  // NOLINT
  template <class T>
  DelegateRef(const std::shared_ptr<T>& delegate)  // NOLINT
      : pointer_(delegate.get()), life_(lifeOf(delegate)) {}
  // An object that is neither: `life` says when it goes (an owner's lifeOf()).
  DelegateRef(I* delegate, std::weak_ptr<void> life)
      : pointer_(delegate), life_(delegate ? std::move(life) : std::weak_ptr<void>()) {}
  template <class T, class = std::enable_if_t<std::is_base_of_v<Glib::ObjectBase, T>>>
  DelegateRef(T* delegate)  // NOLINT
      : pointer_(delegate), life_(delegate ? lifeOf(*delegate) : std::weak_ptr<void>()) {}

  I* get() const { return life_.expired() ? nullptr : pointer_; }
  I* operator->() const { return get(); }
  explicit operator bool() const { return get() != nullptr; }
  bool operator==(const I* other) const { return get() == other; }
  std::weak_ptr<void> life() const { return life_; }

 private:
  I* pointer_ = nullptr;
  std::weak_ptr<void> life_;
};

}  // namespace zampora::platform
