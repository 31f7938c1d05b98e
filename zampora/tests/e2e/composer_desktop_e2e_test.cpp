// The composer program as a desktop program, end to end: undo and redo, keyboard
// shortcuts, the clipboard, pictures dropped from a file manager or given on the
// command line, names for screen readers, and a resizable window. Driven through the
// X server only; judged by the screen, the files written and the accessibility tree.
// gtest first: Xlib defines None, which gtest's own None must not meet.
#include "composer_app.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <atspi/atspi.h>
#include <cairo.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <set>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using namespace e2e;

class ComposerDesktopE2E : public ComposerApp {
 protected:
  // A composition of two pictures: the example's and one of four coloured quarters.
  fs::path twoPictures() {
    const fs::path folder = scratch();
    writeQuarters(folder / "quarters.png", 600);
    std::ofstream(folder / "two.json") << R"({"text": "Two pictures here", "reference": "Notes 2:2",
      "images": [{"imageURL": ")" << EXAMPLES_DIR
                                       << R"(/background.jpg"}, {"imageURL": "quarters.png"}],
      "fonts": [{"title": "DejaVu Sans", "fontFamily": "DejaVu Sans"}]})";
    return folder / "two.json";
  }

  std::vector<RGB> compositePixels() {
    const Screenshot shot = desktop.screenshot();
    std::vector<RGB> pixels;
    for (int y = composite.y; y < composite.bottom(); y += 2) {
      for (int x = composite.x; x < composite.right(); x += 2) pixels.push_back(shot.at(x, y));
    }
    return pixels;
  }

  // The share of sampled pixels of the composite area that differ clearly.
  static double difference(const std::vector<RGB>& a, const std::vector<RGB>& b) {
    if (a.size() != b.size() || a.empty()) return 1;
    long differing = 0;
    for (size_t i = 0; i < a.size(); ++i) differing += !a[i].near(b[i], 24);
    return static_cast<double>(differing) / static_cast<double>(a.size());
  }

  RGB topLeft() { return desktop.screenshot().at(composite.x + 8, composite.y + 8); }
};

// The X window whose title is `title`.
Window windowTitled(Display* d, const std::string& title) {
  Window root = DefaultRootWindow(d), parent = 0, *children = nullptr;
  unsigned int count = 0;
  Window found = 0;
  if (!XQueryTree(d, root, &root, &parent, &children, &count)) return 0;
  for (unsigned int i = 0; i < count && !found; ++i) {
    char* name = nullptr;
    if (XFetchName(d, children[i], &name) && name) {
      if (title == name) found = children[i];
      XFree(name);
    }
  }
  if (children) XFree(children);
  return found;
}

// What a file manager does when the user drops files on a window: the XDND exchange
// (enter, position, drop) with the window, handing over the files' URIs as
// text/uri-list when the window asks. True when the window accepted the drop and
// said it had finished.
bool dropFiles(const std::string& title, int x, int y, const std::string& uriList) {
  Display* d = XOpenDisplay(nullptr);
  if (!d) return false;
  const Window target = windowTitled(d, title);
  auto atom = [d](const char* name) { return XInternAtom(d, name, False); };
  const Atom enter = atom("XdndEnter"), position = atom("XdndPosition"),
             status = atom("XdndStatus"), drop = atom("XdndDrop"), finished = atom("XdndFinished"),
             selection = atom("XdndSelection"), copy = atom("XdndActionCopy"),
             uris = atom("text/uri-list");
  const Window source = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, 1, 1, 0, 0, 0);
  XSetSelectionOwner(d, selection, source, CurrentTime);
  // What the source offers and may do, as file managers announce them.
  XChangeProperty(d, source, atom("XdndTypeList"), XA_ATOM, 32, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(&uris), 1);
  XChangeProperty(d, source, atom("XdndActionList"), XA_ATOM, 32, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(&copy), 1);
  const Atom aware = 5;
  XChangeProperty(d, source, atom("XdndAware"), XA_ATOM, 32, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(&aware), 1);
  XSync(d, False);
  auto send = [&](Atom type, long l1, long l2, long l3, long l4) {
    XEvent e{};
    e.xclient.type = ClientMessage;
    e.xclient.display = d;
    e.xclient.window = target;
    e.xclient.message_type = type;
    e.xclient.format = 32;
    e.xclient.data.l[0] = static_cast<long>(source);
    e.xclient.data.l[1] = l1;
    e.xclient.data.l[2] = l2;
    e.xclient.data.l[3] = l3;
    e.xclient.data.l[4] = l4;
    XSendEvent(d, target, False, NoEventMask, &e);
    XFlush(d);
  };
  bool accepted = false, done = false;
  // Answers the window's requests until `until` says stop or 5 s pass.
  auto serve = [&](const std::function<bool()>& until) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!until() && std::chrono::steady_clock::now() < deadline) {
      if (!XPending(d)) {
        Desktop::pause(0.02);
        continue;
      }
      XEvent e;
      XNextEvent(d, &e);
      if (e.type == ClientMessage && e.xclient.message_type == status) {
        accepted = (e.xclient.data.l[1] & 1) != 0;
      } else if (e.type == ClientMessage && e.xclient.message_type == finished) {
        done = true;
      } else if (e.type == SelectionRequest) {
        const XSelectionRequestEvent& request = e.xselectionrequest;
        XEvent reply{};
        reply.xselection.type = SelectionNotify;
        reply.xselection.requestor = request.requestor;
        reply.xselection.selection = request.selection;
        reply.xselection.target = request.target;
        reply.xselection.time = request.time;
        reply.xselection.property = None;
        if (request.target == uris) {
          XChangeProperty(d, request.requestor, request.property, uris, 8, PropModeReplace,
                          reinterpret_cast<const unsigned char*>(uriList.data()),
                          static_cast<int>(uriList.size()));
          reply.xselection.property = request.property;
        }
        XSendEvent(d, request.requestor, False, NoEventMask, &reply);
        XFlush(d);
      }
    }
  };
  if (target) {
    send(enter, (5L << 24) | 1, static_cast<long>(uris), 0, 0);
    Desktop::pause(0.2);
    send(position, 0, (static_cast<long>(x) << 16) | y, CurrentTime, static_cast<long>(copy));
    Desktop::pause(0.2);
    send(position, 0, (static_cast<long>(x + 1) << 16) | y, CurrentTime, static_cast<long>(copy));
    serve([&] { return accepted; });
    if (accepted) {
      send(drop, 0, CurrentTime, 0, 0);
      serve([&] { return done; });
    }
  }
  XDestroyWindow(d, source);
  XCloseDisplay(d);
  return accepted && done;
}

std::string fileURI(const fs::path& path) { return "file://" + path.string() + "\r\n"; }

const RGB kRed{204, 25, 25};
const RGB kGreen{25, 153, 25};

// Each kind of edit, then undo back to the start one step at a time and redo forward
// again: every step shows exactly what it showed before. A drag and a slider gesture,
// each many moves, are one step each.
TEST_F(ComposerDesktopE2E, UndoAndRedoStepThroughEveryKindOfEdit) {
  ASSERT_NO_FATAL_FAILURE(start({twoPictures().string(), "--no-video"}));
  struct Edit {
    const char* name;
    std::function<void()> apply;
  };
  const std::vector<Edit> edits = {
      {"bold off",
       [&] {
         ASSERT_NO_FATAL_FAILURE(chooseTool(fontSize));
         auto tinted =
             blobs(desktop.screenshot(),
                   {panels.x, panels.y + 30, panels.width, panels.height - 30}, kTint, 10, 40);
         ASSERT_GE(tinted.size(), 2u);
         desktop.click(tinted[0].centreX(), tinted[0].centreY());
       }},
      {"size slider (one gesture)",
       [&] {
         auto tinted =
             blobs(desktop.screenshot(),
                   {panels.x, panels.y + 30, panels.width, panels.height - 30}, kTint, 10, 40);
         ASSERT_GE(tinted.size(), 2u);
         const Rect thumb = tinted.back().y > tinted[0].y ? tinted[1] : tinted[0];
         desktop.drag(thumb.right() - 4, thumb.centreY(), thumb.right() - 84, thumb.centreY(), 20);
       }},
      {"drag (one gesture)",
       [&] {
         auto centre = desktop.screenshot().brightCentre(textRegion(), 255);
         ASSERT_TRUE(centre);
         const int x = static_cast<int>(centre->first), y = static_cast<int>(centre->second);
         desktop.drag(x, y, x - 40, y + 60, 20);
       }},
      {"word colour",
       [&] {
         ASSERT_NO_FATAL_FAILURE(chooseTool(wordColour));
         auto blacks = blobs(desktop.screenshot(), panels, kBlack, 2, 400);
         ASSERT_FALSE(blacks.empty()) << "the black swatch";
         desktop.click(blacks[0].centreX(), blacks[0].centreY());
         auto words = blobs(desktop.screenshot(), textRegion(), kWhite, 2, 20);
         ASSERT_FALSE(words.empty());
         desktop.click(words[0].centreX(), words[0].centreY());
       }},
      {"text",
       [&] {
         // Out of word-colour mode first, where the double click's first click would
         // colour a word.
         ASSERT_NO_FATAL_FAILURE(chooseTool(fontSize));
         auto centre = desktop.screenshot().brightCentre(textRegion(), 255);
         ASSERT_TRUE(centre);
         desktop.click(static_cast<int>(centre->first), static_cast<int>(centre->second), 2);
         ASSERT_TRUE(waitFor([&] { return textInk() < 20; }, 5)) << "the editor";
         Desktop::pause(0.5);
         desktop.key("a", "Control_L");
         desktop.type("Hi\nNotes 2:2");
         auto icons = barIcons();
         ASSERT_FALSE(icons.empty()) << "the done button";
         desktop.click(icons[0].centreX(), icons[0].centreY());
         ASSERT_TRUE(waitFor([&] { return textInk() > 20; }, 5));
       }},
      {"picture choice",
       [&] {
         ASSERT_NO_FATAL_FAILURE(chooseTool(picture));
         auto reds = blobs(desktop.screenshot(), panels, kRed, 14, 100);
         ASSERT_FALSE(reds.empty()) << "the second picture in the grid";
         desktop.click(reds[0].centreX(), reds[0].centreY());
         ASSERT_TRUE(waitFor([&] { return topLeft().near(kRed, 14); }, 5));
       }},
      {"rotation",
       [&] {
         auto icons = barIcons();
         ASSERT_EQ(icons.size(), 3u);  // save, share, rotate
         desktop.click(icons[2].centreX(), icons[2].centreY());
         ASSERT_TRUE(waitFor([&] { return topLeft().near(kGreen, 14); }, 3));
       }},
  };

  std::vector<std::vector<RGB>> shown = {compositePixels()};
  for (const auto& edit : edits) {
    SCOPED_TRACE(edit.name);
    ASSERT_NO_FATAL_FAILURE(edit.apply());
    Desktop::pause(0.8);
    shown.push_back(compositePixels());
    ASSERT_GT(difference(shown[shown.size() - 2], shown.back()), 0.002) << "nothing changed";
  }
  for (size_t step = edits.size(); step-- > 0;) {
    SCOPED_TRACE(std::string("undo ") + edits[step].name);
    chord({"Control_L", "z"});
    EXPECT_TRUE(waitFor([&] { return difference(compositePixels(), shown[step]) < 0.002; }, 3))
        << difference(compositePixels(), shown[step]);
  }
  // Nothing left to undo: the start stays.
  chord({"Control_L", "z"});
  EXPECT_LT(difference(compositePixels(), shown[0]), 0.002);
  for (size_t step = 0; step < edits.size(); ++step) {
    SCOPED_TRACE(std::string("redo ") + edits[step].name);
    if (step % 2) {
      chord({"Control_L", "y"});
    } else {
      chord({"Control_L", "Shift_L", "z"});
    }
    EXPECT_TRUE(waitFor([&] { return difference(compositePixels(), shown[step + 1]) < 0.002; }, 3))
        << difference(compositePixels(), shown[step + 1]);
  }
}

// An edit after an undo starts a new branch: redo has nothing left to bring back.
TEST_F(ComposerDesktopE2E, AnEditAfterUndoDropsTheRedoneSteps) {
  ASSERT_NO_FATAL_FAILURE(start({"--no-video"}));
  const auto first = compositePixels();
  auto centre = desktop.screenshot().brightCentre(textRegion(), 255);
  ASSERT_TRUE(centre);
  int x = static_cast<int>(centre->first), y = static_cast<int>(centre->second);
  desktop.drag(x, y, x + 30, y + 40);
  Desktop::pause(0.5);
  const auto moved = compositePixels();
  chord({"Control_L", "z"});
  ASSERT_TRUE(waitFor([&] { return difference(compositePixels(), first) < 0.002; }, 3));
  desktop.drag(x, y, x - 30, y - 20);
  Desktop::pause(0.5);
  const auto other = compositePixels();
  ASSERT_GT(difference(other, moved), 0.002);
  chord({"Control_L", "Shift_L", "z"});
  Desktop::pause(0.5);
  EXPECT_LT(difference(compositePixels(), other), 0.002) << "redo brought the old drag back";
}

// The keyboard shortcuts, each doing what its button or menu would.
TEST_F(ComposerDesktopE2E, ShortcutsSaveShareCopyPasteChooseAndClose) {
  ASSERT_NO_FATAL_FAILURE(start({"--no-video"}));
  // Ctrl+S: a picture in the Pictures folder.
  chord({"Control_L", "s"});
  ASSERT_TRUE(waitFor([&] { return !visibleFiles(pictures(), ".png").empty(); }, 10));
  cairo_surface_t* saved =
      cairo_image_surface_create_from_png(visibleFiles(pictures(), ".png").front().c_str());
  const int savedWidth = cairo_image_surface_get_width(saved);
  cairo_surface_destroy(saved);
  ASSERT_GT(savedWidth, 0);

  // Ctrl+C: the composition on the clipboard as a picture, as Save makes it.
  chord({"Control_L", "c"});
  ASSERT_TRUE(waitFor(
      [&] {
        return run("xclip -selection clipboard -t TARGETS -o 2>/dev/null").find("image/png") !=
               std::string::npos;
      },
      5));
  const fs::path copied = scratch() / "copied.png";
  run("xclip -selection clipboard -t image/png -o > '" + copied.string() + "'");
  cairo_surface_t* s = cairo_image_surface_create_from_png(copied.c_str());
  EXPECT_EQ(cairo_image_surface_get_width(s), savedWidth);
  cairo_surface_destroy(s);

  // Ctrl+V: a picture another program put on the clipboard becomes the background.
  writeQuarters(scratch() / "quarters.png", 300);
  // xclip stays behind to serve the clipboard: its output must not hold the pipe.
  run("xclip -selection clipboard -t image/png -i '" + (scratch() / "quarters.png").string() +
      "' >/dev/null 2>&1");
  Desktop::pause(0.3);
  chord({"Control_L", "v"});
  EXPECT_TRUE(waitFor([&] { return topLeft().near(kRed, 14); }, 5));
  // ... and, being an edit, it can be undone.
  chord({"Control_L", "z"});
  EXPECT_TRUE(waitFor([&] { return !topLeft().near(kRed, 30); }, 5));

  // Ctrl+Shift+S: the share sheet; Escape closes it.
  chord({"Control_L", "Shift_L", "s"});
  ASSERT_TRUE(waitFor([&] { return !desktop.popups().empty(); }, 5)) << "the share sheet";
  Desktop::pause(0.5);
  chord({"Escape"});
  EXPECT_TRUE(waitFor([&] { return desktop.popups().empty(); }, 5));

  // Escape sends the open panel back: the picture chooser under it shows again.
  ASSERT_NO_FATAL_FAILURE(chooseTool(fontSize));
  auto boldShown = [&] {
    return !blobs(desktop.screenshot(), {panels.x, panels.y + 30, panels.width, 60}, kTint, 10, 40)
                .empty();
  };
  ASSERT_TRUE(boldShown());
  desktop.moveTo(composite.centreX(), composite.centreY());
  chord({"Escape"});
  EXPECT_TRUE(waitFor([&] { return !boldShown(); }, 3)) << "the text style panel is still shown";

  // Ctrl+O: the file chooser for a picture; Escape cancels it.
  chord({"Control_L", "o"});
  ASSERT_TRUE(
      waitFor([&] { return desktop.waitForWindow("Choose a picture", 0.1).has_value(); }, 10))
      << "the picture file chooser";
  Desktop::pause(0.5);
  chord({"Escape"});
  EXPECT_TRUE(waitFor([&] { return !desktop.hasWindow("Choose a picture"); }, 5));

  // Ctrl+?: the list of shortcuts; Escape closes it.
  desktop.moveTo(composite.centreX(), composite.centreY());
  chord({"Control_L", "Shift_L", "question"});
  ASSERT_TRUE(waitFor([&] { return desktop.hasWindow("Keyboard Shortcuts"); }, 5));
  Desktop::pause(0.5);
  chord({"Escape"});
  EXPECT_TRUE(waitFor([&] { return !desktop.hasWindow("Keyboard Shortcuts"); }, 5));

  // Ctrl+W closes as Cancel does: the program ends with status 0.
  desktop.moveTo(composite.centreX(), composite.centreY());
  chord({"Control_L", "w"});
  const auto status = waitForExit(10);
  ASSERT_TRUE(status);
  EXPECT_EQ(*status, 0);
}

// Escape leaves the text editor without storing anything, as its back button does.
TEST_F(ComposerDesktopE2E, EscapeLeavesTheTextEditorUnchanged) {
  ASSERT_NO_FATAL_FAILURE(start({"--no-video"}));
  const long before = textInk();
  auto centre = desktop.screenshot().brightCentre(textRegion(), 255);
  ASSERT_TRUE(centre);
  desktop.click(static_cast<int>(centre->first), static_cast<int>(centre->second), 2);
  ASSERT_TRUE(waitFor([&] { return textInk() < before / 10; }, 5)) << "the editor";
  Desktop::pause(0.5);
  desktop.key("a", "Control_L");
  desktop.type("Gone");
  chord({"Escape"});
  ASSERT_TRUE(waitFor([&] { return textInk() > before / 2; }, 5));
  Desktop::pause(0.5);
  EXPECT_NEAR(textInk(), before, before * 0.03) << "the passage changed";
}

// A picture file dropped on the window from a file manager becomes the background; a
// file that is no picture is explained, and the background stays.
TEST_F(ComposerDesktopE2E, APictureDroppedOnTheWindowBecomesTheBackground) {
  ASSERT_NO_FATAL_FAILURE(start({"--no-video"}));
  const fs::path notes = scratch() / "notes.txt";
  std::ofstream(notes) << "not a picture";
  ASSERT_TRUE(dropFiles("Zampora", composite.centreX(), composite.centreY(), fileURI(notes)));
  ASSERT_TRUE(waitFor([&] { return desktop.hasWindow("The picture cannot be used"); }, 5));
  EXPECT_FALSE(topLeft().near(kRed, 30));
  desktop.key("Return");
  ASSERT_TRUE(waitFor([&] { return !desktop.hasWindow("The picture cannot be used"); }, 5));

  writeQuarters(scratch() / "dropped quarters.png", 400);
  ASSERT_TRUE(dropFiles("Zampora", composite.centreX(), composite.centreY(),
                        "file://" + (scratch() / "dropped%20quarters.png").string() + "\r\n"));
  EXPECT_TRUE(waitFor([&] { return topLeft().near(kRed, 14); }, 5));
  EXPECT_GT(textInk(), 200) << "the text stays over the new picture";
}

// A picture on the command line opens with the example's text over it; a file that is
// neither a composition nor a picture ends the program with a message naming it.
TEST_F(ComposerDesktopE2E, APictureOnTheCommandLine) {
  writeQuarters(scratch() / "start.png", 500);
  ASSERT_NO_FATAL_FAILURE(start({(scratch() / "start.png").string(), "--no-video"}));
  EXPECT_TRUE(topLeft().near(kRed, 14));
  EXPECT_GT(textInk(), 500) << "the example's passage";
  stop();

  const fs::path notes = scratch() / "notes.txt";
  std::ofstream(notes) << "plain words";
  ASSERT_NO_FATAL_FAILURE(launch({notes.string()}));
  const auto status = waitForExit(20);
  ASSERT_TRUE(status);
  EXPECT_EQ(*status, 1);
  EXPECT_NE(output().find(notes.string()), std::string::npos) << output();
  EXPECT_NE(output().find("picture"), std::string::npos) << output();
}

// A larger window shows the composition larger and keeps the portrait form; the saved
// picture is the same whatever the window's size.
TEST_F(ComposerDesktopE2E, ALargerWindowShowsTheSameComposition) {
  ASSERT_NO_FATAL_FAILURE(start({"--no-video"}));
  const int side = composite.width;
  auto saveNow = [&] {
    const auto before = visibleFiles(pictures(), ".png").size();
    chord({"Control_L", "s"});
    EXPECT_TRUE(waitFor([&] { return visibleFiles(pictures(), ".png").size() > before; }, 10));
    auto files = visibleFiles(pictures(), ".png");
    return files.size() > before ? files.back() : fs::path();
  };
  const fs::path small = saveNow();
  Display* d = XOpenDisplay(nullptr);
  ASSERT_TRUE(d);
  const Window w = windowTitled(d, "Zampora");
  ASSERT_TRUE(w);
  XResizeWindow(d, w, 620, 1240);
  XSync(d, False);
  Desktop::pause(1.0);
  auto area = desktop.waitForWindow("Zampora", 5);
  ASSERT_TRUE(area);
  window = *area;
  ASSERT_TRUE(waitFor([&] { return layoutFound() && composite.width > side + 100; }, 5))
      << "the composite area follows the width: " << composite.width;
  Desktop::pause(0.8);
  const fs::path large = saveNow();
  cairo_surface_t* a = cairo_image_surface_create_from_png(small.c_str());
  cairo_surface_t* b = cairo_image_surface_create_from_png(large.c_str());
  ASSERT_EQ(cairo_surface_status(a), CAIRO_STATUS_SUCCESS);
  ASSERT_EQ(cairo_surface_status(b), CAIRO_STATUS_SUCCESS);
  EXPECT_EQ(cairo_image_surface_get_width(b), cairo_image_surface_get_width(a));
  EXPECT_EQ(cairo_image_surface_get_height(b), cairo_image_surface_get_height(a));
  // The same layout: the white text lies in the same places.
  auto whiteAt = [](cairo_surface_t* s, int x, int y) {
    const auto* row = reinterpret_cast<const std::uint32_t*>(cairo_image_surface_get_data(s) +
                                                             static_cast<std::ptrdiff_t>(y) *
                                                                 cairo_image_surface_get_stride(s));
    return (row[x] & 0xFFFFFF) >= 0xF0F0F0;
  };
  long both = 0, either = 0;
  for (int y = 0; y < cairo_image_surface_get_height(a); ++y) {
    for (int x = 0; x < cairo_image_surface_get_width(a); ++x) {
      const bool wa = whiteAt(a, x, y), wb = whiteAt(b, x, y);
      both += wa && wb;
      either += wa || wb;
    }
  }
  cairo_surface_destroy(a);
  cairo_surface_destroy(b);
  ASSERT_GT(either, 200);
  EXPECT_GT(static_cast<double>(both) / either, 0.6) << both << " of " << either;

  // Wider than tall: the window grows as tall as it is wide.
  XResizeWindow(d, w, 900, 700);
  XSync(d, False);
  XWindowAttributes attributes{};
  EXPECT_TRUE(waitFor(
      [&] {
        XGetWindowAttributes(d, w, &attributes);
        return attributes.height >= attributes.width;
      },
      5))
      << attributes.width << "x" << attributes.height;
  XCloseDisplay(d);
}

// The push buttons of an accessibility tree with their names, depth first.
void collectButtons(AtspiAccessible* node, std::vector<std::string>& names, int depth = 0) {
  if (!node || depth > 60) return;
  if (atspi_accessible_get_role(node, nullptr) == ATSPI_ROLE_PUSH_BUTTON) {
    gchar* name = atspi_accessible_get_name(node, nullptr);
    names.push_back(name ? name : "");
    g_free(name);
  }
  const int count = atspi_accessible_get_child_count(node, nullptr);
  for (int i = 0; i < count; ++i) {
    AtspiAccessible* child = atspi_accessible_get_child_at_index(node, i, nullptr);
    collectButtons(child, names, depth + 1);
    if (child) g_object_unref(child);
  }
}

// Every button says what it is to a screen reader (asked over the accessibility bus, as
// a screen reader asks): its title, or for a button that shows only a picture, the
// same text as its tooltip; and the tooltip shows when the pointer rests on it.
TEST_F(ComposerDesktopE2E, ButtonsHaveNamesForScreenReadersAndTooltips) {
  // A session bus of the test's own; the accessibility bus starts on it when asked for.
  const std::string bus =
      run("dbus-daemon --session --fork --nopidfile --print-address=1 --print-pid=1");
  const auto newline = bus.find('\n');
  ASSERT_NE(newline, std::string::npos) << "dbus-daemon did not start: " << bus;
  const std::string address = bus.substr(0, newline);
  const pid_t busPid = static_cast<pid_t>(std::atol(bus.c_str() + newline + 1));
  ASSERT_GT(busPid, 0);
  struct StopBus {
    pid_t pid;
    ~StopBus() { kill(pid, SIGTERM); }
  } stopBus{busPid};
  setenv("DBUS_SESSION_BUS_ADDRESS", address.c_str(), 1);
  ASSERT_NO_FATAL_FAILURE(start({"--no-video"}, {{"DBUS_SESSION_BUS_ADDRESS", address}}));
  ASSERT_EQ(atspi_init(), 0);

  AtspiAccessible* app = nullptr;
  std::set<std::string> applications;
  waitFor(
      [&] {
        AtspiAccessible* desktopNode = atspi_get_desktop(0);
        const int count = atspi_accessible_get_child_count(desktopNode, nullptr);
        for (int i = 0; i < count && !app; ++i) {
          AtspiAccessible* child = atspi_accessible_get_child_at_index(desktopNode, i, nullptr);
          if (!child) continue;
          gchar* name = atspi_accessible_get_name(child, nullptr);
          if (name) applications.insert(name);
          g_free(name);
          if (atspi_accessible_get_process_id(child, nullptr) == static_cast<guint>(pid)) {
            app = child;
          } else {
            g_object_unref(child);
          }
        }
        g_object_unref(desktopNode);
        return app != nullptr;
      },
      15);
  ASSERT_TRUE(app) << "the composer is not on the accessibility bus; " << applications.size()
                   << " applications are"
                   << (applications.empty() ? "" : ", " + *applications.begin() + " first");
  std::vector<std::string> names;
  collectButtons(app, names);
  g_object_unref(app);
  ASSERT_GT(names.size(), 20u);
  const auto nameless = std::count(names.begin(), names.end(), std::string());
  EXPECT_EQ(nameless, 0) << "buttons without a name";
  const std::set<std::string> found(names.begin(), names.end());
  for (const char* expected : {"Picture",
                               "Font",
                               "Text style and size",
                               "Colour",
                               "Alignment",
                               "Colour a word",
                               "Reference",
                               "Shadow",
                               "Picture filter",
                               "Blur",
                               "Save",
                               "Share",
                               "Rotate the picture",
                               "Bold",
                               "Italic",
                               "Align left",
                               "Centre",
                               "Align right",
                               "Close",
                               "White",
                               "Black",
                               "Custom colour",
                               "Lower case",
                               "Upper case",
                               "Cancel"}) {
    EXPECT_TRUE(found.count(expected)) << "no button named " << expected;
  }

  // The pointer resting on the save picture brings up its tooltip.
  auto icons = barIcons();
  ASSERT_FALSE(icons.empty());
  ASSERT_TRUE(desktop.popups().empty());
  desktop.moveTo(icons[0].centreX() - 3, icons[0].centreY());
  desktop.moveTo(icons[0].centreX(), icons[0].centreY());
  EXPECT_TRUE(waitFor([&] { return !desktop.popups().empty(); }, 5)) << "no tooltip";
}

}  // namespace
