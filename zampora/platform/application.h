#pragma once

namespace zampora::platform {

// Readies GTK and its C++ bindings on the calling thread, which becomes the main
// thread of the user interface. Safe to call more than once. False when no display
// can be opened.
bool initializeUI();

}  // namespace zampora::platform
