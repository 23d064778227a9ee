// The organize page: the introduction, the create rows and the blocks of lists and groups.
#include <veskapp/editor/editor.hpp>
#include <veskapp/organize/element_ids.hpp>
#include <veskapp/organize/organize.hpp>
#include <veskapp/res/str.hpp>

#include <vesk_pieces/containers/column.hpp>
#include <vesk_pieces/containers/row.hpp>
#include <vesk_pieces/controls/button.hpp>
#include <vesk_pieces/controls/text_field.hpp>
#include <vesk_pieces/decorators/decorated.hpp>
#include <vesk_pieces/forms/forms.hpp>
#include <vesk_pieces/leaves/label.hpp>
#include <vesk_pieces/structure/each.hpp>
#include <vesk_pieces/structure/items.hpp>

#include <vesk_core/layout.hpp>

#include <algorithm>
#include <utility>
#include <vector>

namespace veskapp::organize {

namespace {

namespace str = res::str;
using model::Kind;
using scene::Scene;
using vesk_core::build::BuildCx;
using vesk_core::build::PieceFn;
using vesk_core::build::RNode;
using vesk_core::layout::Dimension;
using vesk_pieces::decorators::A11yBuilder;
using vesk_pieces::decorators::decorate;
using vesk_reactive::Signal;
namespace containers = vesk_pieces::containers;
namespace forms = vesk_pieces::forms;
namespace leaves = vesk_pieces::leaves;
namespace structure = vesk_pieces::structure;

// (trashed, id) of a list or group.
using Entry = std::pair<bool, std::string>;

constexpr std::string_view kBlank = " \t\n\r\f\v";

std::string trimmed(std::string_view text) {
  const std::size_t first = text.find_first_not_of(kBlank);
  if (first == std::string_view::npos) return {};
  const std::size_t last = text.find_last_not_of(kBlank);
  return std::string(text.substr(first, last - first + 1));
}

// The section's rows from the scene's lists or groups alone (tracked like `items`), so that an
// edit costs the same however many tasks and notes the planner holds.
std::vector<Entry> entries(const Scene& scene, Kind kind) {
  std::vector<Entry> found;
  for (const scene::DocumentHandle& document : scene.containers(kind)) {
    found.emplace_back(document->flag("trash"), document->id);
  }
  std::sort(found.begin(), found.end());
  return found;
}

AnyPiece block(const Scene& scene, Kind kind, structure::ItemSlot<Entry, std::string> slot) {
  const std::string id = slot.key.get_untracked();
  const bool group = kind == Kind::group;
  std::vector<AnyPiece> parts;
  parts.push_back(decorate(leaves::text_field(editor::field_text(scene, id, "title")))
                      .a11y([group](A11yBuilder b) {
                        return group ? std::move(b).label(str::group_name())
                                     : std::move(b).label(str::list_name());
                      })
                      .any());
  parts.push_back(editor::palette(scene, id));
  if (!group) parts.push_back(editor::parent(scene, id, Kind::group));
  parts.push_back(AnyPiece::from(leaves::button([item = slot.item] {
                                   return item.get().first ? str::restore().format()
                                                           : str::move_trash().format();
                                 }).action([scene, id, item = slot.item] {
    scene.edit(id, "trash", item.get_untracked().first ? "0" : "1");
  })));
  return decorate(containers::column(std::move(parts)).spacing(8.0).alignment(0))
      .padding(8.0)
      .any();
}

}  // namespace

AnyPiece create_row(Signal<std::string> name, const Scene& scene, Kind kind) {
  const bool group = kind == Kind::group;
  auto create = [name, scene, kind] {
    std::string title = trimmed(name.get_untracked());
    if (title.empty()) return;
    if (scene.create(kind, std::move(title), "")) name.set(std::string{});
  };
  auto field = decorate(leaves::text_field(name)
                            .placeholder(group ? str::group_name() : str::list_name())
                            .on_submit(create))
                   .grow(Dimension::Width)
                   .id(group ? ids::GROUP_NAME : ids::LIST_NAME);
  auto button = decorate(leaves::button(group ? str::new_group() : str::new_list()).action(create))
                    .id(group ? ids::NEW_GROUP : ids::NEW_LIST);
  return containers::row(std::move(field), std::move(button)).spacing(8.0).alignment(1);
}

AnyPiece collection(const Scene& scene, Kind kind) {
  const Signal<std::string> name(std::string{});
  std::vector<AnyPiece> rows;
  rows.push_back(create_row(name, scene, kind));
  rows.push_back(AnyPiece::from(structure::each(
      structure::items(
          [scene, kind] { return entries(scene, kind); },
          [](const Entry& entry) { return entry.second; }),
      [scene, kind](structure::ItemSlot<Entry, std::string> slot) {
        return block(scene, kind, std::move(slot));
      })));
  auto section = forms::section(std::move(rows));
  if (kind == Kind::group) return AnyPiece::from(std::move(section).title(str::groups()));
  return AnyPiece::from(std::move(section).title(str::lists()));
}

AnyPiece page(const Scene& scene) {
  return AnyPiece::from(PieceFn{[scene](BuildCx& cx) -> RNode {
    std::vector<AnyPiece> parts;
    parts.push_back(AnyPiece::from(leaves::label(str::organize_intro())));
    parts.push_back(collection(scene, Kind::group));
    parts.push_back(collection(scene, Kind::list));
    return decorate(forms::form(std::move(parts))).padding(16.0).build(cx);
  }});
}

}  // namespace veskapp::organize
