#include "platform/collection_view.h"

#include <gtk/gtk.h>

#include "platform/button.h"
#include "platform/layout.h"

namespace zampora::platform {

namespace {
const RegisterLayoutClass registration([] {
  registerWidgetClass<CollectionViewCell, GtkWidget>("ZMPCollectionViewCell");
});
}  // namespace

CollectionViewCell::CollectionViewCell() : Glib::ObjectBase("ZMPCollectionViewCell") {}

CollectionViewCell::CollectionViewCell(GtkWidget* cobject)
    : Glib::ObjectBase("ZMPCollectionViewCell"), View(cobject) {}

void CollectionViewCell::setTintColor(std::optional<RGBA> colour) {
  tint_ = colour;
  if (!css_) {
    css_ = Gtk::CssProvider::create();
    get_style_context()->add_provider(css_, GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  }
  css_->load_from_data(colour ? "* { color: " + cssColor(*colour) + "; }" : "");
  queue_draw();
}

CollectionView::CollectionView() : Glib::ObjectBase("ZMPCollectionView") { build(); }

CollectionView::CollectionView(GtkScrolledWindow* cobject)
    : Glib::ObjectBase("ZMPCollectionView"), Gtk::ScrolledWindow(cobject) {
  build();
}

void CollectionView::build() {
  set_policy(Gtk::PolicyType::NEVER, Gtk::PolicyType::AUTOMATIC);
  flow_ = Gtk::make_managed<Gtk::FlowBox>();
  flow_->set_selection_mode(Gtk::SelectionMode::NONE);
  flow_->set_activate_on_single_click(true);
  flow_->set_homogeneous(true);
  flow_->set_valign(Gtk::Align::START);
  flow_->set_column_spacing(6);
  flow_->set_row_spacing(6);
  flow_->set_max_children_per_line(12);
  flow_->add_css_class("zmp-grid");
  css_ = Gtk::CssProvider::create();
  flow_->get_style_context()->add_provider(css_, GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  set_child(*flow_);
  flow_->signal_child_activated().connect([this](Gtk::FlowBoxChild* child) {
    for (const auto& item : items_) {
      if (item.child == child) {
        selectItem(item.indexPath);
        return;
      }
    }
  });
  signal_map().connect([this] {
    if (!loaded_) reloadData();
  });
}

void CollectionView::setBackgroundColor(std::optional<RGBA> colour) {
  css_->load_from_data(colour ? "flowbox.zmp-grid { background: " + cssColor(*colour) + "; }" : "");
}

void CollectionView::reloadData() {
  loaded_ = true;
  for (auto& item : items_) flow_->remove(*item.child);
  items_.clear();
  if (!dataSource_) return;
  const int sections = dataSource_->numberOfSections(*this);
  for (int section = 0; section < sections; ++section) {
    const int count = dataSource_->numberOfItems(*this, section);
    for (int index = 0; index < count; ++index) {
      Item item;
      item.indexPath = {section, index};
      item.child = Gtk::make_managed<Gtk::FlowBoxChild>();
      items_.push_back(std::move(item));
      CollectionViewCell* cell = dataSource_->cellForItem(*this, {section, index});
      auto& stored = items_.back();
      if (cell) {
        stored.cell = cell;
        if (auto* view = dynamic_cast<View*>(cell->get_parent())) view->removeSubview(*cell);
        stored.child->set_child(*cell);
      }
      flow_->append(*stored.child);
    }
  }
  dequeued_.clear();
}

CollectionViewCell* CollectionView::dequeueReusableCell(const std::string& identifier, IndexPath) {
  CollectionViewCell* cell = nullptr;
  Strong<Gtk::Widget> made;
  if (prototypes_) {
    made = prototypes_->instantiatePrototype(identifier);
    cell = dynamic_cast<CollectionViewCell*>(made.get());
  }
  if (!cell) {
    cell = Gtk::make_managed<CollectionViewCell>();
    cell->set_size_request(80, 80);
  }
  cell->reuseIdentifier_ = identifier;
  dequeued_.emplace_back(cell);
  return cell;
}

CollectionViewCell* CollectionView::cellForItem(IndexPath indexPath) const {
  for (const auto& item : items_) {
    if (item.indexPath == indexPath) return item.cell.get();
  }
  return nullptr;
}

void CollectionView::selectItem(IndexPath indexPath) {
  for (const auto& item : items_) {
    if (item.indexPath == indexPath) {
      if (delegate_) delegate_->didSelectItem(*this, indexPath);
      return;
    }
  }
}

}  // namespace zampora::platform
