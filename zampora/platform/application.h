#pragma once

namespace zampora::platform {

// Readies GTK and its C++ bindings on the calling thread, which becomes the main
// thread of the user interface. Safe to call more than once. False when no display
// can be opened.
bool initializeUI();

// Picks GTK's Cairo renderer when the machine has no GPU to draw with (no DRM render
// node, or Mesa told to render in software) and the user chose no renderer
// (GSK_RENDERER): GTK's GL renderer then runs on the software rasteriser, where
// realising a window costs about half a second and each frame tens of milliseconds,
// while the Cairo renderer draws the same window in a fraction of that. With a GPU,
// GTK's own choice stands. Call before initializeUI; true when Cairo was chosen.
bool preferCairoWithoutGPU();

}  // namespace zampora::platform
