// Knowing whether an object is still there: the composer's screens, panels and page
// bridge run the main loop inside some calls (a page query waits up to 3 s for its
// answer), and a screen closed during such a wait must not be touched afterwards.
//
// There is one way to ask: a callback that may run after its object has gone captures
// the object's life token, a std::weak_ptr<void>, beside `this`, and returns at once
// when `alive.expired()`. The token comes from lifeOf(): of a toolkit object (it
// expires as the object is disposed), of an object held in a shared_ptr (screens
// have ViewController::life() for theirs), or of a Life member for any other object.
// DelegateRef keeps a pointer together with such a token, for a delegate or for the
// data a C callback is given.
#pragma once

#include <glib-object.h>
#include <glibmm/objectbase.h>

#include <cstddef>
#include <memory>
#include <type_traits>

namespace zampora::platform {

// Expires when `object` is disposed (or, for an object in a shared_ptr, destroyed).
std::weak_ptr<void> lifeOf(Glib::ObjectBase& object);

template <class T>
std::weak_ptr<void> lifeOf(const std::shared_ptr<T>& object) {
  return std::static_pointer_cast<void>(std::const_pointer_cast<std::remove_const_t<T>>(object));
}

// The life of an object that is neither a toolkit object nor held in a shared_ptr: a
// member whose lifeOf() expires when the member goes. Members go in the reverse order
// of their declaration, after the destructor's body; a destructor whose work can
// reach a callback (hiding a dialog, unparenting a widget) calls end() first.
class Life {
 public:
  Life() = default;
  // Each object has a life of its own: a copy is not the same object.
  Life(const Life&) = delete;
  Life& operator=(const Life&) = delete;

  void end() { token_.reset(); }

 private:
  friend std::weak_ptr<void> lifeOf(const Life& life);
  std::shared_ptr<std::byte> token_ = std::make_shared<std::byte>();
};

inline std::weak_ptr<void> lifeOf(const Life& life) { return life.token_; }

// A reference to a delegate (or any object a late callback refers to) that reads as
// none once the object is gone. A delegate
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
