// Keyboard input through XTest, shared by the UI tests and the end-to-end tests: one
// key by its keysym name, or a text of printable characters (with Shift where the
// character is on a key's second level).
#pragma once

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>

namespace xkeys {

// Presses and releases `code`, holding `modifier` (a key code, 0 for none) around it.
inline void strike(Display* d, KeyCode code, KeyCode modifier) {
  if (modifier) XTestFakeKeyEvent(d, modifier, True, 0);
  XTestFakeKeyEvent(d, code, True, 0);
  XTestFakeKeyEvent(d, code, False, 0);
  if (modifier) XTestFakeKeyEvent(d, modifier, False, 0);
  XSync(d, False);
}

inline void pressKey(Display* d, const std::string& keysym, const std::string& modifier,
                     const std::function<void()>& afterEach) {
  KeyCode mod = 0;
  if (!modifier.empty()) mod = XKeysymToKeycode(d, XStringToKeysym(modifier.c_str()));
  const KeyCode code = XKeysymToKeycode(d, XStringToKeysym(keysym.c_str()));
  if (!code) return;
  strike(d, code, mod);
  afterEach();
}

inline void typeText(Display* d, const std::string& text, const std::function<void()>& afterEach) {
  const KeyCode shift = XKeysymToKeycode(d, XK_Shift_L);
  for (char c : text) {
    // Printable ASCII keysyms are the characters themselves.
    const KeySym sym = c == '\n' ? XK_Return : static_cast<KeySym>(static_cast<unsigned char>(c));
    const KeyCode code = XKeysymToKeycode(d, sym);
    if (!code) continue;
    int perCode = 0;
    KeySym* levels = XGetKeyboardMapping(d, code, 1, &perCode);
    const bool shifted = levels && perCode > 1 && levels[0] != sym && levels[1] == sym;
    if (levels) XFree(levels);
    strike(d, code, shifted ? shift : 0);
    afterEach();
  }
}

}  // namespace xkeys
