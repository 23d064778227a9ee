// The settings panel's neutral piece: the element, its layout and the reactions that patch it.
#include "state.hpp"

#include <vesk_piece_settings/pages.hpp>
#include <vesk_piece_settings/panel.hpp>

#include <vesk_pieces/containers/column.hpp>
#include <vesk_pieces/decorators/decorated.hpp>
#include <vesk_pieces/structure/when.hpp>

#include <vesk_core/toolbar/building.hpp>
#include <vesk_core/tree/access.hpp>
#include <vesk_core/windows/registry.hpp>
#include <vesk_reactive/effect.hpp>
#include <vesk_reactive/runtime.hpp>
#include <vesk_spec/event.hpp>

#include <atomic>
#include <cmath>

namespace vesk_piece_settings {

namespace {

// Starts false, so panel_shell() returns nothing until set_panel_rendered(true) has run. Being
// atomic, it can be set and read from different threads.
std::atomic<bool> rendered{false};

// Runs untracked, so signals read while the tree is being patched do not become dependencies of
// the reaction that called it.
void patch(vesk_core::tree::RNode node, PanelPatch patch) {
  vesk_reactive::untrack([&] {
    vesk_core::tree::with_tree([&](vesk_core::tree::TreeOps& ops) {
      ops.patch(node, vesk_spec::AnyRecord(std::move(patch)), false);
    });
  });
}

// Walks the whole groups list, not just visible_groups(), so the result can name ids the panel has
// no item for. Used as a watch source, where a signal read by resolve() becomes a dependency.
std::vector<std::pair<std::string, std::string>> titles_of(const InstalledRef& installed) {
  std::vector<std::pair<std::string, std::string>> titles;
  for (const Group& group : installed->groups) titles.emplace_back(group.id, group.title.resolve());
  return titles;
}

}  // namespace

// Does nothing without a callback or while one is running. A nested request is dropped, not
// queued, which stops an on_fit that causes another measure from recursing.
void PanelShared::request_fit() {
  if (!on_fit || calling) return;
  calling = true;
  // The destructor clears the flag even if the callback throws; otherwise later requests would be
  // ignored for good.
  struct Reset {
    bool& flag;
    ~Reset() { flag = false; }
  } reset{calling};
  // Calling a copy keeps the callable alive if the callback replaces or clears on_fit while it
  // runs.
  const std::function<void()> callback = on_fit;
  callback();
}

// Measures the first child with an open height and takes no notice of a proposed height; the panel
// asks for the height it wants through request_fit() instead.
vesk_geometry::Size PanelLayout::measure(vesk_core::layout::LayoutOps& ops,
                                         std::span<const vesk_core::tree::RNode> children,
                                         const vesk_core::layout::SizeProposal& proposal) {
  if (children.empty()) return vesk_geometry::Size{0, 0};
  const vesk_geometry::Size child =
      ops.measure_child(children.front(), vesk_core::layout::SizeProposal{proposal.width, std::nullopt});
  // The order decides which bound wins: cap, round up, then raise to the minimum, so the minimum
  // beats a smaller cap. A max_height of 0 or less means no cap. With a cap of 600, a child of
  // 412.3 gives 413, if the minimum is no larger.
  double height = child.height;
  if (shared_->max_height > 0) height = std::min(height, shared_->max_height);
  height = std::max(std::ceil(height), kPanelMinHeight);
  // Changes under half a unit raise no request, so repeated measuring at a steady height stays
  // quiet. The new height is stored first, so the callback can already read it.
  if (std::abs(height - shared_->wanted_height) >= 0.5) {
    shared_->wanted_height = height;
    shared_->request_fit();
  }
  return vesk_geometry::Size{proposal.width.value_or(child.width), height};
}

void PanelLayout::place(vesk_core::layout::LayoutOps& ops,
                        std::span<const vesk_core::tree::RNode> children,
                        const vesk_geometry::Rect& bounds) {
  if (children.empty()) return;
  // The child's origin is 0,0 rather than the origin of bounds, because it is placed relative to
  // the panel's own node.
  ops.place_child(children.front(), vesk_geometry::Rect{{0, 0}, bounds.size});
}

vesk_core::tree::RNode Panel::build(vesk_core::build::BuildCx& cx) && {
  auto shared = std::make_shared<PanelShared>();
  const InstalledRef record = installed;
  std::vector<std::string> ids;
  // This is a snapshot: a group that becomes visible after the build gets no page here.
  for (const Group& group : record->visible_groups()) ids.push_back(group.id);
  const vesk_reactive::Signal<std::string> selected = record->selected;

  PanelProps props{std::move(items), selected.get_untracked(), shared};
  vesk_core::layout::LayoutFlex facts;
  facts.grow_x = true;
  // The props and the layout hold the same PanelShared, which is how a height found in measure()
  // reaches the holder of the props.
  const vesk_core::tree::RNode node = cx.native(kPanelKind, vesk_spec::AnyRecord(std::move(props)),
                                                std::make_shared<PanelLayout>(shared), facts, true);

  std::vector<AnyPiece> pages;
  for (const std::string& id : ids) {
    // Each page sits behind a condition on the selected id. The group is looked up again when its
    // page is built, and an id that no longer resolves yields an empty layout-only node.
    pages.push_back(vesk_pieces::structure::when(
        [selected, id] { return selected.get() == id; },
        [record, id]() -> AnyPiece {
          if (std::optional<Group> group = record->group(id)) {
            return group_page(record, *group, true);
          }
          return vesk_core::build::PieceFn{[](vesk_core::build::BuildCx& inner) {
            return inner.layout_only(std::make_shared<vesk_core::layout::PassThrough>(), {},
                                     false);
          }};
        }));
  }
  // Building into a context on the native node makes the column its child. One column wraps the
  // pages because PanelLayout measures and places just the first child.
  vesk_core::build::BuildCx inner{node};
  vesk_core::build::build_piece(
      vesk_pieces::decorators::decorate(vesk_pieces::containers::column(std::move(pages)).alignment(0))
          .grow(vesk_core::layout::Dimension::Width),
      inner);

  cx.on(node, [selected](const vesk_spec::Event& event) {
    const auto* custom = std::get_if<vesk_spec::event::Custom>(&event);
    if (custom == nullptr || custom->kind != kPanelSelect) return;
    // Writing the signal drives both the page conditions and the Selected patch below. Reporting
    // the id already selected changes nothing, so an echo of that patch ends here.
    selected.set_if_changed(custom->text);
  });

  vesk_reactive::watch([selected] { return selected.get(); },
                       [node](const std::string& id, const std::string&) {
                         patch(node, PanelPatch{PanelPatch::Selected{id}});
                       });
  vesk_reactive::watch([record] { return titles_of(record); },
                       [node](const std::vector<std::pair<std::string, std::string>>& titles,
                              const std::vector<std::pair<std::string, std::string>>&) {
                         patch(node, PanelPatch{PanelPatch::Titles{titles}});
                       });
  return node;
}

void set_panel_rendered(bool on) {
  rendered.store(on);
}

bool panel_rendered() {
  return rendered.load();
}

std::optional<AnyPiece> panel_shell(const InstalledRef& installed) {
  if (!panel_rendered()) return std::nullopt;
  // An unset toolkit key also fails this comparison, so it yields no panel.
  if (state::running_toolkit_key() != std::optional<std::string>("gtk")) return std::nullopt;
  const std::vector<Group> visible = installed->visible_groups();
  if (visible.size() < 2) return std::nullopt;
  const std::string current = installed->selected.get_untracked();
  const bool known = std::any_of(visible.begin(), visible.end(),
                                 [&](const Group& group) { return group.id == current; });
  // The repair comes before the Panel is made, because build() reads the selection as its starting
  // value. With groups a and b and a stored c, a becomes selected; front() exists since at least
  // two groups are visible.
  if (!known) installed->selected.set(visible.front().id);

  std::vector<PanelItem> items;
  for (const Group& group : visible) {
    items.push_back(PanelItem{group.id, group.title.initial(), group.icon_});
  }

  if (std::optional<vesk_core::tree::RNode> window = vesk_core::toolbar::building_window()) {
    const InstalledRef record = installed;
    // The title follows the selected group and falls back to the record's own title when no group
    // has that id.
    vesk_core::windows::window_title(vesk_core::windows::WindowHandle(*window), [record] {
      const std::string id = record->selected.get();
      if (std::optional<Group> group = record->group(id)) return group->title.resolve();
      return record->title.resolve();
    });
  }
  return AnyPiece(Panel(std::move(items), installed));
}

}  // namespace vesk_piece_settings
