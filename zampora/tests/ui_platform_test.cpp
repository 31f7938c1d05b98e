// The platform layer the composer screens stand on, in real GTK windows: layout files
// (scenes, outlets, collections, actions, tags), z-order, layout passes, sliders,
// scrolling, tables, grids, gestures under real pointer events, popovers, alerts,
// child screens and size transitions.
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <gtkmm/adjustment.h>
#include <gtkmm/label.h>
#include <gtkmm/messagedialog.h>
#include <gtkmm/window.h>

#include <string>
#include <vector>

#include <zampora/config.h>

#include "platform/application.h"
#include "platform/collection_view.h"
#include "platform/gestures.h"
#include "platform/layout.h"
#include "platform/life.h"
#include "platform/scroll_view.h"
#include "platform/slider.h"
#include "platform/table_view.h"
#include "platform/view.h"
#include "platform/view_controller.h"
#include "ui_test_support.h"
#include "ui_x_input.h"

namespace {

using namespace zampora;
using namespace zampora::platform;

// --- a screen, a cell and a storyboard of our own --------------------------------------

class TestCell : public TableViewCell, public LayoutOwner {
 public:
  // Both constructors pass the same name to Glib::ObjectBase, so a cell built in code and one
  // wrapped by the cobject constructor share one custom type. The registration below lets the
  // layout file name that type as class="TestCell".
  TestCell() : Glib::ObjectBase("TestCell") {}
  explicit TestCell(GtkWidget* cobject) : Glib::ObjectBase("TestCell"), TableViewCell(cobject) {}
  // Binds the "cellLabel" child of the TestCell prototype. The weak reference stays empty if the
  // prototype has no such label, which is why every use of label checks it first.
  void connectOutlets(Outlets& outlets) override { outlets.outlet("cellLabel", label); }
  // The base call comes first so the table keeps its own selection state. The label then shows one
  // of two marks, and the table test reads those marks to tell which row is selected.
  void setSelected(bool selected, bool animated) override {
    TableViewCell::setSelected(selected, animated);
    if (label) label->set_text(selected ? "\u2713" : "\u2001");
  }
  Weak<Gtk::Label> label;
};

// The custom class of TestScreenScene. It logs lifecycle calls and actions as strings in events,
// so tests can compare the exact order. It also acts as its own table's data source and delegate.
class TestScreen : public ViewController, public TableViewDataSource, public TableViewDelegate {
 public:
  // "notThere" names no object in the layout, and "column" names a GtkBox rather than a button.
  // The first test expects both outlets to stay empty, so an outlet is filled only when the id
  // exists and the kind matches.
  void connectOutlets(Outlets& outlets) override {
    outlets.outlet("first", first);
    outlets.outlet("slider", slider);
    outlets.outlet("table", table);
    outlets.outlet("notThere", missing);
    outlets.outlet("column", wrongKind);  // a box, not a button
    // The button "second" lists only "tools", while "first" lists "other tools". Both end up in
    // the collection, which shows the collections property is a space-separated list of names.
    outlets.collection("tools", tools);
    // The sender's tag tells the buttons apart, for example "tool 101" for "first". The cast
    // assumes the sender is a Button, and only buttons name this handler in the storyboard.
    outlets.action("toolTapped:", [this](const ActionEvent& e) {
      events.push_back("tool " + std::to_string(dynamic_cast<Button*>(e.senderWidget())->tag()));
    });
    // e.signal holds the name of the signal that fired, so a move logs "slider value-changed".
    outlets.action("sliderMoved:",
                   [this](const ActionEvent& e) { events.push_back("slider " + e.signal); });
    // This fires from the bar item cancelItem, whose signal names object TestScreenScene. That
    // lets it reach this screen even though the button lies outside screenView.
    outlets.action("cancelPressed:", [this](const ActionEvent&) { events.push_back("cancel"); });
  }
  // "load" is logged first, and the first test expects it at the front of events. The data source
  // and delegate are passed with life(), so the table can tell when this screen is gone.
  void viewDidLoad() override {
    events.push_back("load");
    if (table) {
      table->setDataSource({this, life()});
      table->setDelegate({this, life()});
    }
  }
  // Records every size a transition goes to. The first layout after presenting adds nothing here.
  void viewWillTransitionToSize(Size size) override { transitions.push_back(size); }

  int numberOfRows(TableView&, int) override { return 3; }
  // Every row comes from the "TestCell" prototype, and its label is reset to the unselected mark
  // so each cell handed to the table starts unmarked.
  TableViewCell* cellForRow(TableView& t, IndexPath indexPath) override {
    auto* cell = t.makeCell("TestCell", indexPath);
    if (auto* c = dynamic_cast<TestCell*>(cell); c && c->label) {
      c->label->set_text("\u2001");
    }
    return cell;
  }
  // A fixed height. The table test checks that the row holding a cell is exactly 61 pixels tall.
  double heightForRow(TableView&, IndexPath) override { return 61; }
  // Adds one entry for each selection, including a repeated selection of the same row.
  void didSelectRow(TableView&, IndexPath indexPath) override {
    events.push_back("row " + std::to_string(indexPath.row));
  }

  Weak<Button> first;
  Weak<Slider> slider;
  Weak<TableView> table;
  Weak<Button> missing;
  Weak<Button> wrongKind;
  // Collections hold strong references, unlike the weak single outlets above.
  std::vector<Strong<Button>> tools;
  std::vector<std::string> events;
  std::vector<Size> transitions;
};

// A static object, so the registration happens before any test runs. It lets layout text say
// class="TestCell" and lets a scene with custom-class TestScreen build a TestScreen.
const RegisterLayoutClass registration([] {
  registerWidgetClass<TestCell, GtkWidget>("TestCell");
  registerViewControllerClass("TestScreen", [] { return std::make_shared<TestScreen>(); });
});

// TestNav is a navigation scene whose root is TestScreenScene. Bar items are top-level buttons
// named by id in left-items and right-items. "second" is nested in an inner box but comes before
// "first" in the tree, which fixes the collection order. Mystery names an unregistered class for
// the death test. The slider runs 0 to 10, starts at 5 and steps by 1.
const char* kStoryboard = R"(<?xml version="1.0" encoding="UTF-8"?>
<interface>
  <object class="ZMPScene" id="TestNav">
    <property name="custom-class">UINavigationController</property>
    <property name="root">TestScreenScene</property>
  </object>
  <object class="ZMPScene" id="TestScreenScene">
    <property name="custom-class">TestScreen</property>
    <property name="title">Test</property>
    <property name="view">screenView</property>
    <property name="left-items">cancelItem</property>
    <property name="right-items">saveItem shareItem</property>
  </object>
  <object class="ZMPScene" id="Mystery">
    <property name="custom-class">NoSuchController</property>
  </object>
  <object class="ZMPButton" id="cancelItem">
    <property name="title">Cancel</property>
    <signal name="clicked" handler="cancelPressed:" object="TestScreenScene"/>
  </object>
  <object class="ZMPButton" id="saveItem"><property name="title">Save</property></object>
  <object class="ZMPButton" id="shareItem"><property name="title">Share</property></object>
  <object class="ZMPView" id="screenView">
    <child>
      <object class="GtkBox" id="column">
        <property name="orientation">vertical</property>
        <child>
          <object class="GtkBox">
            <child>
              <object class="ZMPButton" id="second">
                <property name="tag">102</property>
                <property name="title">B</property>
                <property name="collections">tools</property>
                <signal name="clicked" handler="toolTapped:"/>
              </object>
            </child>
          </object>
        </child>
        <child>
          <object class="ZMPButton" id="first">
            <property name="tag">101</property>
            <property name="title">A</property>
            <property name="collections">other tools</property>
            <signal name="clicked" handler="toolTapped:"/>
          </object>
        </child>
        <child>
          <object class="ZMPSlider" id="slider">
            <property name="adjustment">
              <object class="GtkAdjustment">
                <property name="lower">0</property>
                <property name="upper">10</property>
                <property name="value">5</property>
                <property name="step-increment">1</property>
              </object>
            </property>
            <signal name="value-changed" handler="sliderMoved:"/>
          </object>
        </child>
        <child>
          <object class="ZMPTableView" id="table">
            <property name="vexpand">true</property>
          </object>
        </child>
      </object>
    </child>
  </object>
  <object class="TestCell" id="TestCell">
    <child>
      <object class="GtkLabel" id="cellLabel"/>
    </child>
  </object>
</interface>)";

// The text is parsed again on every call, so each test gets its own storyboard. The name "Test"
// shows up as "Test.ui" in error messages.
std::shared_ptr<Storyboard> storyboard() { return Storyboard::fromText(kStoryboard, "Test"); }

class UIPlatform : public ::testing::Test {
 protected:
  // Every test makes widgets, so UI initialisation must succeed first. The ASSERT stops the test
  // if it does not.
  void SetUp() override { ASSERT_TRUE(initializeUI()); }
};

// --- layout files ---------------------------------------------------------------------

TEST_F(UIPlatform, StoryboardSceneConnectsOutletsCollectionsActionsTagsAndBarItems) {
  // Builds the navigation scene together with its root screen, and that root becomes
  // topViewController.
  auto nav = storyboard()->instantiate<NavigationController>("TestNav");
  auto* screen = dynamic_cast<TestScreen*>(nav->topViewController());
  ASSERT_NE(screen, nullptr);
  EXPECT_EQ(screen->storyboard()->name(), "Test");
  EXPECT_EQ(screen->title(), "Test");
  ASSERT_TRUE(screen->first);
  EXPECT_EQ(screen->first->tag(), 101);
  EXPECT_EQ(screen->first->title(), "A");
  EXPECT_FALSE(screen->missing);
  EXPECT_FALSE(screen->wrongKind);
  // Collections in view-tree order, whatever the ids.
  ASSERT_EQ(screen->tools.size(), 2u);
  EXPECT_EQ(screen->tools[0]->tag(), 102);
  EXPECT_EQ(screen->tools[1]->tag(), 101);
  // Counts follow the id lists: one left item and two right items, in the order listed.
  ASSERT_EQ(screen->leftBarButtonItems.size(), 1u);
  ASSERT_EQ(screen->rightBarButtonItems.size(), 2u);
  EXPECT_EQ(screen->rightBarButtonItems[1]->button().title(), "Share");
  // barButtonItem maps a button back to the item that owns it.
  EXPECT_EQ(screen->barButtonItem(&screen->rightBarButtonItems[0]->button()),
            screen->rightBarButtonItems[0]);

  // Presenting loads the view. The spin waits until layout has given the view a width.
  nav->present(360, 640);
  zmptest::spin([&] { return screen->view().get_width() > 0; }, 5);
  EXPECT_EQ(screen->events.front(), "load");
  // Signals are emitted directly rather than through pointer input, so events must match the
  // emission order exactly.
  g_signal_emit_by_name(screen->first->gobj(), "clicked");
  g_signal_emit_by_name(screen->tools[0]->gobj(), "clicked");
  g_signal_emit_by_name(screen->leftBarButtonItems[0]->button().gobj(), "clicked");
  EXPECT_EQ(screen->events, (std::vector<std::string>{"load", "tool 101", "tool 102", "cancel"}));
  nav->dismiss(false);
}

// Two instances from one storyboard must get separate widgets and separate action targets. A click
// on b reaches only b's screen.
TEST_F(UIPlatform, SceneInstancesAreIndependent) {
  auto board = storyboard();
  auto a = board->instantiate<NavigationController>("TestNav");
  auto b = board->instantiate<NavigationController>("TestNav");
  auto* sa = dynamic_cast<TestScreen*>(a->topViewController());
  auto* sb = dynamic_cast<TestScreen*>(b->topViewController());
  ASSERT_TRUE(sa && sb && sa->first && sb->first);
  EXPECT_NE(sa->first.get(), sb->first.get());
  sa->events.clear();
  sb->events.clear();
  g_signal_emit_by_name(sb->first->gobj(), "clicked");
  EXPECT_TRUE(sa->events.empty());
  EXPECT_EQ(sb->events, (std::vector<std::string>{"tool 101"}));
}

TEST_F(UIPlatform, ActionsStopWhenTheirOwnerIsGone) {
  // survivor keeps the button alive after the navigation controller and its screen leave the
  // scope.
  Strong<Button> survivor;
  {
    auto nav = storyboard()->instantiate<NavigationController>("TestNav");
    auto* screen = dynamic_cast<TestScreen*>(nav->topViewController());
    survivor = screen->first.get();
  }
  // The owner is gone: the click reaches no one and nothing breaks.
  g_signal_emit_by_name(survivor->gobj(), "clicked");
}

// Each case checks that a weak token from lifeOf or life() stays live while its object lives and
// expires right after end runs.
TEST_F(UIPlatform, ALifeTokenExpiresWhenItsObjectGoesAndNotBefore) {
  struct Plain {
    Life life;
  };
  // Each case makes an object, gives its token and a way to end it.
  struct Made {
    std::weak_ptr<void> life;
    std::function<void()> end;
  };
  struct Case {
    const char* name;
    std::function<Made()> make;
  };
  const Case cases[] = {
      {"plain object with a Life member",
       [] {
         // The object sits behind a shared holder so the end closure can destroy it while the
         // holder stays alive. Resetting the unique_ptr destroys Plain, and its Life with it.
         auto plain = std::make_shared<std::unique_ptr<Plain>>(std::make_unique<Plain>());
         return Made{lifeOf((*plain)->life), [plain] { plain->reset(); }};
       }},
      {"plain object whose life is ended early",
       [] {
         auto plain = std::make_shared<Plain>();
         // Here Plain still exists, but life.end() alone must expire the token.
         return Made{lifeOf(plain->life), [plain] { plain->life.end(); }};
       }},
      {"screen held in a shared_ptr",
       [] {
         auto screen =
             std::make_shared<std::shared_ptr<ViewController>>(std::make_shared<ViewController>());
         return Made{(*screen)->life(), [screen] { screen->reset(); }};
       }},
      {"toolkit object",
       [] {
         auto label = std::make_shared<std::unique_ptr<Gtk::Label>>(std::make_unique<Gtk::Label>());
         return Made{lifeOf(**label), [label] { label->reset(); }};
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Made made = c.make();
    EXPECT_FALSE(made.life.expired());
    made.end();
    EXPECT_TRUE(made.life.expired());
  }
}

using UIPlatformDeathTest = UIPlatform;

TEST_F(UIPlatformDeathTest, PackagingErrorsNameTheSceneAndTheFile) {
  // The threadsafe style re-runs the test binary for each death check, which suits a process that
  // has already started the toolkit. Every failure must abort with a message naming both the scene
  // and "Test.ui".
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(storyboard()->instantiateViewController("NoSuchScene"),
               "storyboard \"Test.ui\" has no scene \"NoSuchScene\"");
  EXPECT_DEATH(storyboard()->instantiateViewController("Mystery"),
               "scene \"Mystery\" of storyboard \"Test.ui\" names the unknown class");
  // TestNav builds a navigation controller, so asking for a TestScreen must abort rather than
  // return a wrong type.
  EXPECT_DEATH(storyboard()->instantiate<TestScreen>("TestNav"),
               "scene \"TestNav\" of storyboard \"Test.ui\" is not of the class");
}

// Counts okPressed: actions so a panel test can confirm the layout wired its signal.
class PanelOwner : public LayoutOwner {
 public:
  void connectOutlets(Outlets& outlets) override {
    outlets.outlet("ok", ok);
    outlets.action("okPressed:", [this](const ActionEvent&) { ++presses; });
  }
  Weak<Button> ok;
  int presses = 0;
};

// loadLayoutText returns the first top-level object only when it is a view. A leading adjustment,
// broken XML or an empty interface all give nothing. An object after the view, such as "later",
// does not matter.
TEST_F(UIPlatform, PanelLayoutGivesItsFirstTopLevelViewOrNothing) {
  struct Case {
    const char* name;
    const char* text;
    bool view;
  };
  const Case cases[] = {
      {"view first", R"(<interface><object class="GtkBox" id="content"><child>
          <object class="ZMPButton" id="ok"><signal name="clicked" handler="okPressed:"/></object>
          </child></object><object class="GtkAdjustment" id="later"/></interface>)",
       true},
      {"no view first", R"(<interface><object class="GtkAdjustment" id="adjustment"/>
          <object class="GtkBox" id="content"/></interface>)",
       false},
      {"broken text", "<interface><object class=\"GtkBox\"", false},
      {"empty file", "<interface/>", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    PanelOwner owner;
    View panel;
    auto content = loadLayoutText(c.text, "Case.ui", owner, panel);
    EXPECT_EQ(static_cast<bool>(content), c.view);
    if (!content) continue;
    // Outlets and actions are already connected when the view comes back, before it joins the
    // panel.
    panel.addSubview(*content);
    ASSERT_TRUE(owner.ok);
    g_signal_emit_by_name(owner.ok->gobj(), "clicked");
    EXPECT_EQ(owner.presses, 1);
  }
  PanelOwner owner;
  View panel;
  // A layout name with no file in the bundle returns nothing instead of aborting.
  EXPECT_FALSE(loadLayout(ZMPConfig::instance().bundle(), "ZMPNoSuchPanelView", owner, panel));
}

// --- views ----------------------------------------------------------------------------

TEST_F(UIPlatform, ZOrderChangesPaintAndPointerTogether) {
  // Three empty panels fill the container, and the last one added starts in front. gtk_widget_pick
  // at the centre returns the topmost panel, so each step checks that the subview order and
  // pointer hit-testing agree.
  Gtk::Window window;
  View container;
  std::vector<View*> panels;
  for (int i = 0; i < 3; ++i) {
    auto* panel = Gtk::make_managed<View>();
    container.addSubview(*panel);
    constrainToFillSuperview(*panel);
    panels.push_back(panel);
  }
  window.set_child(container);
  window.set_default_size(200, 200);
  window.present();
  zmptest::spin([&] { return container.get_width() == 200; }, 5);
  auto front = [&] {
    return Glib::wrap(gtk_widget_pick(container.gobj(), 50, 50, GTK_PICK_DEFAULT));
  };
  auto order = [&] { return container.subviews(); };

  EXPECT_EQ(front(), panels[2]);
  container.bringSubviewToFront(*panels[0]);
  EXPECT_EQ(order(), (std::vector<Gtk::Widget*>{panels[1], panels[2], panels[0]}));
  EXPECT_EQ(front(), panels[0]);
  container.sendSubviewToBack(*panels[0]);  // what a close button does
  EXPECT_EQ(order(), (std::vector<Gtk::Widget*>{panels[0], panels[1], panels[2]}));
  EXPECT_EQ(front(), panels[2]);
  // Adding a child that is already present moves it to the front instead of adding it twice. The
  // count stays at 3.
  container.addSubview(*panels[1]);  // adding again brings it to the front, once
  container.addSubview(*panels[1]);
  EXPECT_EQ(order(), (std::vector<Gtk::Widget*>{panels[0], panels[2], panels[1]}));
  EXPECT_EQ(front(), panels[1]);
  EXPECT_EQ(container.subviewCount(), 3u);
  // Detaches the stack-owned container before the window is destroyed.
  window.unset_child();
}

// passes counts layoutSubviews calls. Showing the window gives exactly one, confirmed after an
// extra wait. Tint, selection and border changes must add none. A resize adds one, and
// setNeedsLayout adds one more.
TEST_F(UIPlatform, LayoutPassesRunOnSizeChangesNotOnAControlsLook) {
  Gtk::Window window;
  View panel;
  auto* button = Gtk::make_managed<Button>("Bold");
  panel.addSubview(*button);
  panel.setFrame(*button, {10, 10, 80, 40});
  int passes = 0;
  panel.onLayoutSubviews = [&] { ++passes; };
  window.set_child(panel);
  window.set_default_size(300, 200);
  window.present();
  zmptest::spin([&] { return passes > 0; }, 5);
  zmptest::spinFor(0.2);
  EXPECT_EQ(passes, 1);
  for (int i = 0; i < 4; ++i) {
    button->setTintColor(RGBA{i % 2 * 1.0, 0, 0, 1});
    button->setSelected(i % 2 == 0);
    button->setBorder(i, RGBA{0.3, 0.3, 0.3, 1});
    zmptest::spinFor(0.05);
  }
  EXPECT_EQ(passes, 1);
  window.set_default_size(320, 240);
  zmptest::spin([&] { return passes == 2; }, 5);
  EXPECT_EQ(passes, 2);
  panel.setNeedsLayout();
  zmptest::spin([&] { return passes == 3; }, 5);
  EXPECT_EQ(passes, 3);
  window.unset_child();
}

// Changes made in code must fire neither slider.action nor the storyboard action. Only user moves
// may fire them, and they fire both.
TEST_F(UIPlatform, SliderSendsTheUsersMovesOnlyAndWearsItsColours) {
  auto nav = storyboard()->instantiate<NavigationController>("TestNav");
  auto* screen = dynamic_cast<TestScreen*>(nav->topViewController());
  ASSERT_TRUE(screen && screen->slider);
  Slider& slider = *screen->slider;
  int actions = 0;
  slider.action = [&](Slider&) { ++actions; };
  nav->present(360, 640);
  zmptest::spin([&] { return slider.get_width() > 0; }, 5);
  screen->events.clear();

  // 7 is within 0..10. A maximum of 6 then clamps it to 6, and a minimum of 1 leaves it at 6.
  slider.setValue(7);
  slider.setMaximumValue(6);  // clamps the value, still from code
  slider.setMinimumValue(1);
  EXPECT_FLOAT_EQ(slider.value(), 6);
  EXPECT_EQ(actions, 0);
  EXPECT_TRUE(screen->events.empty());

  // A key press is the user's.
  slider.grab_focus();
  // The keyboard signal with a step left moves by the adjustment's step of 1, so 6 becomes 5. It
  // counts as a user move, so each listener fires once.
  g_signal_emit_by_name(slider.gobj(), "move-slider", GTK_SCROLL_STEP_LEFT);
  EXPECT_FLOAT_EQ(slider.value(), 5);
  EXPECT_EQ(actions, 1);
  EXPECT_EQ(screen->events, (std::vector<std::string>{"slider value-changed"}));

  slider.setTintColor(RGBA{1, 0, 0, 1});
  slider.setMaximumTrackTintColor(RGBA{0, 0, 1, 1});
  zmptest::spinFor(0.2);
  auto shot = snapshotView(slider);
  ASSERT_TRUE(shot);
  // Scans the middle rows of the snapshot. std::max on the packed value favours the more opaque
  // pixel of the two rows, because alpha is the top byte.
  const int y = cairo_image_surface_get_height(shot.get()) / 2;
  const int width = cairo_image_surface_get_width(shot.get());
  int red = 0, blue = 0;
  for (int x = 0; x < width; ++x) {
    const auto p =
        std::max(zmptest::pixelAt(shot.get(), x, y), zmptest::pixelAt(shot.get(), x, y - 1));
    // Premultiplied, and the theme draws the track a little translucent.
    const int a = p >> 24, r = (p >> 16) & 0xFF, g = (p >> 8) & 0xFF, b = p & 0xFF;
    // A pixel counts as red when alpha exceeds 100 and red beats both green and blue by more than
    // 80. For example a=255, r=224, g=16, b=16 counts as red. Blue is checked the same way.
    if (a > 100 && r > g + 80 && r > b + 80) ++red;
    if (a > 100 && b > g + 80 && b > r + 80) ++blue;
  }
  EXPECT_GT(red, 10);   // track left of the thumb and the thumb
  EXPECT_GT(blue, 10);  // track right of it
  nav->dismiss(false);
}

// Twenty buttons of 60 make 1200 pixels of content in a 300-pixel view, so offsets up to 900 are
// reachable and 412.5 lies in range. An animated move reports its target at once while the
// adjustment catches up.
TEST_F(UIPlatform, ScrollViewMovesAnimatedToTheOffsetAsked) {
  Gtk::Window window;
  auto* scroll = Gtk::make_managed<ScrollView>();
  auto* row = Gtk::make_managed<Gtk::Box>();
  for (int i = 0; i < 20; ++i) {
    auto* b = Gtk::make_managed<Button>("Tool " + std::to_string(i));
    b->set_size_request(60, 40);
    row->append(*b);
  }
  scroll->set_child(*row);
  scroll->set_policy(Gtk::PolicyType::AUTOMATIC, Gtk::PolicyType::NEVER);
  window.set_child(*scroll);
  window.set_default_size(300, 80);
  window.present();
  zmptest::spin([&] { return scroll->get_width() == 300; }, 5);
  scroll->setContentOffset({412.5, 0}, true);
  EXPECT_EQ(scroll->contentOffset(), (Point{412.5, 0}));
  EXPECT_TRUE(scroll->isAnimating());
  zmptest::spin([&] { return !scroll->isAnimating(); }, 3);
  EXPECT_NEAR(scroll->get_hadjustment()->get_value(), 412.5, 0.01);
  // Without animation the adjustment moves at once.
  scroll->setContentOffset({0, 0}, false);
  EXPECT_EQ(scroll->get_hadjustment()->get_value(), 0);
  window.unset_child();
}

// The table loads only once it is shown, not when the view is created. Rows 1 and 2 must be
// distinct cells built from the prototype. After clicks, only the last chosen row shows the
// selected mark.
TEST_F(UIPlatform, TableRowsComeFromPrototypesWithFixedHeightsAndOneSelection) {
  auto nav = storyboard()->instantiate<NavigationController>("TestNav");
  auto* screen = dynamic_cast<TestScreen*>(nav->topViewController());
  screen->view();
  ASSERT_TRUE(screen->table);
  TableView& table = *screen->table;
  EXPECT_FALSE(table.hasLoaded());
  nav->present(360, 640);
  zmptest::spin([&] { return table.hasLoaded(); }, 5);  // loads itself when shown
  ASSERT_EQ(table.numberOfRows(), 3);
  // IndexPath is {section, row}, matching the "row 1" entries logged by didSelectRow.
  auto* cell1 = dynamic_cast<TestCell*>(table.cellForRow({0, 1}));
  auto* cell2 = dynamic_cast<TestCell*>(table.cellForRow({0, 2}));
  ASSERT_TRUE(cell1 && cell2 && cell1->label && cell2->label);
  EXPECT_NE(cell1, cell2);
  EXPECT_EQ(table.rowHeight({0, 1}), 61);
  zmptest::spin([&] { return cell1->get_height() > 0; }, 5);
  EXPECT_EQ(cell1->get_parent()->get_height(), 61);

  screen->events.clear();
  // A real pointer click goes through the table's own handling, unlike the emitted signals
  // elsewhere.
  zmptest::input::click(*cell1, 20, 20);
  zmptest::spin([&] { return !screen->events.empty(); }, 3);
  EXPECT_EQ(cell1->label->get_text(), "\u2713");
  EXPECT_EQ(cell2->label->get_text(), "\u2001");
  zmptest::input::click(*cell2, 20, 20);
  // Two quick clicks on row 2 must report two selections, not a double click and not one ignored
  // repeat.
  zmptest::input::click(*cell2, 20, 20);  // the same row again, quickly, is chosen again
  zmptest::spin([&] { return screen->events.size() == 3; }, 3);
  EXPECT_EQ(screen->events, (std::vector<std::string>{"row 1", "row 2", "row 2"}));
  EXPECT_EQ(cell1->label->get_text(), "\u2001");
  EXPECT_EQ(cell2->label->get_text(), "\u2713");
  nav->dismiss(false);
}

// The data source and delegate for the grid test. count can be lowered between reloads. Row 0 uses
// the "First" reuse id and every other row uses "Other".
class Grid : public CollectionViewDataSource, public CollectionViewDelegate {
 public:
  int numberOfItems(CollectionView&, int) override { return count; }
  CollectionViewCell* cellForItem(CollectionView& grid, IndexPath indexPath) override {
    return grid.makeCell(indexPath.row == 0 ? "First" : "Other", indexPath);
  }
  void didSelectItem(CollectionView&, IndexPath indexPath) override {
    chosen.push_back(indexPath.row);
  }
  int count = 4;
  std::vector<int> chosen;
};

TEST_F(UIPlatform, GridItemsAndTheirChoice) {
  Gtk::Window window;
  auto* grid = Gtk::make_managed<CollectionView>();
  auto owner = std::make_shared<Grid>();
  Grid& source = *owner;
  // The grid is handed owner itself. source is a reference into owner, so it is read only before
  // owner.reset().
  grid->setDataSource(owner);
  grid->setDelegate(owner);
  window.set_child(*grid);
  window.set_default_size(400, 300);
  window.present();
  zmptest::spin([&] { return grid->hasLoaded(); }, 5);
  ASSERT_EQ(grid->numberOfItems(), 4);
  EXPECT_EQ(grid->cellForItem({0, 0})->reuseIdentifier(), "First");
  auto* third = grid->cellForItem({0, 3});
  zmptest::spin([&] { return third->get_width() > 0; }, 5);
  zmptest::input::click(*third, 10, 10);
  zmptest::spin([&] { return !source.chosen.empty(); }, 3);
  EXPECT_EQ(source.chosen, (std::vector<int>{3}));
  source.count = 1;
  grid->reloadData();
  EXPECT_EQ(grid->numberOfItems(), 1);
  // A data source and delegate that go are no longer asked: the grid empties on the
  // next reload and a tap on what it still shows tells nobody.
  auto* last = grid->cellForItem({0, 0});
  // After the reset the grid can no longer reach its data source or delegate. The click below
  // reports nothing, and the next reload finds no items.
  owner.reset();
  zmptest::input::click(*last, 10, 10);
  zmptest::spinFor(0.2);
  grid->reloadData();
  EXPECT_EQ(grid->numberOfItems(), 0);
  window.unset_child();
}

// --- gestures ---------------------------------------------------------------------------

TEST_F(UIPlatform, TapDoubleTapAndPanRecogniseTogetherUnderRealPointerEvents) {
  // These gestures need injected pointer events, so the test stops when input injection is
  // unavailable.
  ASSERT_TRUE(zmptest::input::available());
  Gtk::Window window;
  View area;
  window.set_child(area);
  window.set_default_size(300, 300);
  window.present();
  zmptest::spin([&] { return area.get_width() == 300; }, 5);

  // Three recognisers share one view and must all see the same events.
  TapGestureRecognizer single(1), twice(2);
  PanGestureRecognizer pan;
  std::vector<std::string> seen;
  std::vector<PanEvent> pans;
  single.action = [&](TapGestureRecognizer& t) {
    seen.push_back("tap " + std::to_string(static_cast<int>(t.location().x)));
  };
  twice.action = [&](TapGestureRecognizer&) { seen.push_back("double"); };
  pan.action = [&](const PanEvent& e) { pans.push_back(e); };
  single.addTo(area);
  twice.addTo(area);
  pan.addTo(area);

  zmptest::input::click(area, 120, 40);
  zmptest::spin([&] { return !seen.empty(); }, 2);
  EXPECT_EQ(seen, (std::vector<std::string>{"tap 120"}));
  // The wait passes the double-click time, so the next click starts a fresh sequence.
  zmptest::spinFor(0.6);  // past the double-click time
  seen.clear();
  // The double click fires the single tap on its first click, then the double tap, giving "tap 60"
  // then "double".
  zmptest::input::click(area, 60, 60, 2);
  zmptest::spin([&] { return seen.size() >= 2; }, 2);
  EXPECT_EQ(seen, (std::vector<std::string>{"tap 60", "double"}));

  zmptest::spinFor(0.6);
  seen.clear();
  pans.clear();
  // Dragging from (100,100) to (160,130) must end with a translation of (60,30), the end point
  // minus the start. It needs at least a began, a changed and an ended event, and no tap.
  zmptest::input::drag(area, 100, 100, 160, 130);
  zmptest::spin([&] { return !pans.empty() && pans.back().state == GestureState::ended; }, 2);
  ASSERT_GE(pans.size(), 3u);
  EXPECT_EQ(pans.front().state, GestureState::began);
  EXPECT_EQ(pans.back().translation, (Point{60, 30}));
  EXPECT_TRUE(seen.empty());  // a drag is no tap
  window.unset_child();
}

TEST_F(UIPlatform, TouchTrackingRunsOneStepForPressDragAndRelease) {
  ASSERT_TRUE(zmptest::input::available());
  Gtk::Window window;
  View field;
  std::vector<Point> steps;
  // The callback receives each tracked point, from press through drag to release.
  TouchTracker tracker(field, [&](Point p) { steps.push_back(p); });
  window.set_child(field);
  window.set_default_size(200, 200);
  window.present();
  zmptest::spin([&] { return field.get_width() == 200; }, 5);
  zmptest::input::drag(field, 20, 30, 180, 190, 4);
  zmptest::spin([&] { return steps.size() >= 3; }, 2);
  ASSERT_GE(steps.size(), 3u);
  // The first step is the press point and the last is the release point.
  EXPECT_EQ(steps.front(), (Point{20, 30}));
  EXPECT_EQ(steps.back(), (Point{180, 190}));
  window.unset_child();
}

// --- presentation -------------------------------------------------------------------------

TEST_F(UIPlatform, PopoverPointsAtABarButtonAndItsContentClosesIt) {
  auto nav = storyboard()->instantiate<NavigationController>("TestNav");
  auto* screen = dynamic_cast<TestScreen*>(nav->topViewController());
  nav->present(360, 640);
  zmptest::spin([&] { return screen->view().get_width() > 0; }, 5);
  // Only the presenter keeps list alive once the local is reset. weakList expiring after dismiss
  // shows the presenter released it.
  auto list = std::make_shared<ViewController>();
  std::weak_ptr<ViewController> weakList = list;
  Button& anchor = screen->rightBarButtonItems[0]->button();
  screen->presentPopover(list, anchor, {200, 100}, true);
  list.reset();
  ASSERT_NE(screen->presentedViewController(), nullptr);
  Gtk::Popover* popover = screen->presentedViewController()->popover();
  ASSERT_NE(popover, nullptr);
  // The popover hangs off the anchor button, and its view's size request equals the size passed
  // in, 200 by 100.
  EXPECT_EQ(popover->get_parent(), &anchor);
  zmptest::spin([&] { return popover->get_visible() && popover->get_mapped(); }, 3);
  EXPECT_TRUE(popover->get_mapped());
  int w = 0, h = 0;
  screen->presentedViewController()->view().get_size_request(w, h);
  EXPECT_EQ(w, 200);
  EXPECT_EQ(h, 100);
  EXPECT_EQ(screen->presentedViewController()->presentingViewController(), screen);

  screen->presentedViewController()->dismiss(true);
  zmptest::spin([&] { return weakList.expired(); }, 3);
  EXPECT_TRUE(weakList.expired());
  EXPECT_EQ(screen->presentedViewController(), nullptr);
  // Dismissing the popover clears presentedViewController but leaves the navigation window up.
  EXPECT_TRUE(nav->isPresented());  // only the popover closed
  nav->dismiss(false);
}

TEST_F(UIPlatform, AlertShowsItsTextsAndRunsTheChosenAction) {
  auto nav = storyboard()->instantiate<NavigationController>("TestNav");
  auto* screen = dynamic_cast<TestScreen*>(nav->topViewController());
  nav->present(360, 640);
  zmptest::spin([&] { return screen->view().get_width() > 0; }, 5);
  int oks = 0;
  // Each action is a title, a style and a callback.
  auto* dialog = screen->presentAlert("Save error", std::string("Disk full"),
                                      {{"OK", AlertActionStyle::defaultStyle, [&] { ++oks; }}});
  ASSERT_NE(dialog, nullptr);
  auto* message = dynamic_cast<Gtk::MessageDialog*>(dialog);
  ASSERT_NE(message, nullptr);
  // The alert must be a modal MessageDialog over the navigation window, with the title as its text
  // and the message as its secondary text.
  EXPECT_EQ(message->get_transient_for(), &nav->window());
  EXPECT_TRUE(message->get_modal());
  EXPECT_EQ(std::string(message->property_text().get_value()), "Save error");
  EXPECT_EQ(std::string(message->property_secondary_text().get_value()), "Disk full");
  zmptest::spin([&] { return message->get_mapped(); }, 3);
  // Response 0 picks the first action, so oks becomes 1 and the dialog hides.
  message->response(0);
  EXPECT_EQ(oks, 1);
  EXPECT_FALSE(message->get_visible());
  zmptest::spinFor(0.1);
  nav->dismiss(false);
}

TEST_F(UIPlatform, ChildScreensAndSizeTransitions) {
  auto nav = storyboard()->instantiate<NavigationController>("TestNav");
  auto* screen = dynamic_cast<TestScreen*>(nav->topViewController());
  auto child = std::make_shared<ViewController>();
  // A child finds its navigation controller through its parent. Removing it clears the link on
  // both sides.
  screen->addChildViewController(child);
  EXPECT_EQ(child->parentViewController(), screen);
  EXPECT_EQ(child->navigationController(), nav.get());
  child->removeFromParentViewController();
  EXPECT_EQ(child->parentViewController(), nullptr);
  EXPECT_TRUE(screen->childViewControllers().empty());

  nav->present(360, 640);
  zmptest::spin([&] { return screen->view().get_width() > 0; }, 5);
  zmptest::spinFor(0.2);
  EXPECT_TRUE(screen->transitions.empty());  // the first layout is no transition
  // The transition width is compared with the view's own width rather than 360. For example, a
  // 360-pixel view gives a transition to 500 when the window grows by 140.
  const int before = screen->view().get_width();
  nav->window().set_default_size(500, 640);
  zmptest::spin([&] { return !screen->transitions.empty(); }, 3);
  ASSERT_EQ(screen->transitions.size(), 1u);
  EXPECT_EQ(screen->transitions.back().width, before + 140);
  EXPECT_EQ(screen->transitions.back().width, screen->view().get_width());
  nav->dismiss(false);
}

}  // namespace
