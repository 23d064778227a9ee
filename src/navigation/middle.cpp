// The content column: header with title and count, quick capture, sort picker, the rows of the
// view's items with their menus and swipes, the empty state, the window search and the new task
// and new note buttons.
#include <veskapp/navigation/element_ids.hpp>
#include <veskapp/navigation/middle.hpp>

#include <vesk_pieces/chrome/menus.hpp>
#include <vesk_pieces/chrome/search.hpp>
#include <vesk_pieces/chrome/toolbar.hpp>
#include <vesk_pieces/containers/column.hpp>
#include <vesk_pieces/containers/row.hpp>
#include <vesk_pieces/controls/button.hpp>
#include <vesk_pieces/controls/picker.hpp>
#include <vesk_pieces/controls/text_field.hpp>
#include <vesk_pieces/decorators/decorated.hpp>
#include <vesk_pieces/forms/forms.hpp>
#include <vesk_pieces/image/image.hpp>
#include <vesk_pieces/leaves/label.hpp>
#include <vesk_pieces/structure/items.hpp>
#include <vesk_pieces/structure/keyed.hpp>
#include <vesk_pieces/structure/list.hpp>
#include <vesk_pieces/structure/when.hpp>

#include <vesk_core/ambient/ambient.hpp>
#include <vesk_core/build.hpp>
#include <vesk_core/layout.hpp>
#include <vesk_core/toolbar/building.hpp>
#include <vesk_localization_ui/localized_text.hpp>
#include <vesk_reactive/binding.hpp>
#include <vesk_reactive/flush.hpp>
#include <vesk_reactive/runtime.hpp>
#include <vesk_reactive/signal.hpp>
#include <vesk_spec/a11y.hpp>
#include <vesk_spec/font.hpp>
#include <vesk_spec/symbol.hpp>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <utility>
#include <vector>

namespace veskapp::navigation {

// Helpers under a name of their own, so that they meet no other file's helpers when sources
// are compiled together.
namespace middle_parts {

using model::Kind;
using scene::DocumentHandle;
using scene::Scene;
using vesk_core::element_id::ElementId;
using vesk_core::layout::Dimension;
using vesk_geometry::Color;
using vesk_localization_ui::tr;
using vesk_pieces::decorators::A11yBuilder;
using vesk_pieces::decorators::decorate;
using vesk_reactive::Signal;
using vesk_spec::resource::VectorName;
namespace containers = vesk_pieces::containers;
namespace forms = vesk_pieces::forms;
namespace image = vesk_pieces::image;
namespace inputs = vesk_pieces::inputs;
namespace leaves = vesk_pieces::leaves;
namespace menus = vesk_pieces::menus;
namespace structure = vesk_pieces::structure;
namespace toolbar = vesk_pieces::toolbar;

using Slot = structure::ItemSlot<DocumentHandle, std::string>;

// Shared by trimmed and word_lines, so both agree on what separates words. The set holds ASCII
// blanks; any other character, a no-break space for one, counts as part of a word.
constexpr std::string_view kBlank = " \t\n\r\f\v";

// Takes channels from 0 to 255 and does not clamp them. Dividing by 255.0 keeps the fraction: 81
// becomes about 0.318, where a whole-number division would give 0.
Color rgb(int red, int green, int blue) {
  return Color{red / 255.0, green / 255.0, blue / 255.0, 1.0};
}

// Cuts blanks at both ends and keeps those inside. For two spaces, "Buy milk", a space and a
// newline, first is 2 and last is 9, so 8 characters are copied.
std::string trimmed(std::string_view text) {
  const std::size_t first = text.find_first_not_of(kBlank);
  // Text with nothing but blanks has no first position; substr would throw for npos. The empty
  // result is what the capture field takes as "nothing to add".
  if (first == std::string_view::npos) return {};
  const std::size_t last = text.find_last_not_of(kBlank);
  return std::string(text.substr(first, last - first + 1));
}

// An empty handle gives false, so callers may pass the result of a failed lookup and need no null
// test of their own.
bool is_task(const DocumentHandle& document) {
  return document && document->kind == Kind::task;
}

// Reads the view tracked, so a closure that calls this runs again when another view is chosen.
// With no view chosen the answer is false for every key.
bool is_view(const Scene& scene, std::string_view key) {
  const std::optional<std::string> view = scene.view.get();
  return view && *view == key;
}

Color item_color(const model::Document& document) {
  return scene::color(document.get("color"));
}

// The completion button of a task or the kind mark of a note, rebuilt when the kind changes.
AnyPiece leading_mark(const Scene& scene, const Slot& slot, bool task) {
  // The closures below keep the signal and not the document, so the mark follows later edits of
  // the row's item without being rebuilt.
  const Signal<DocumentHandle> item = slot.item;
  if (!task) {
    return decorate(image::vector(VectorName("kind_note")).tint([item] {
             return item_color(*item.get());
           }))
        .frame(24.0, 24.0)
        .any();
  }
  // Title, icon and element id read the item tracked and change with it. The action reads it
  // untracked at the moment of the press, so change_done gets the document as it is then and not
  // as it was when the row was built.
  return decorate(leaves::button([item] {
                    return item.get()->flag("done") ? tr("reopen").format() : tr("done").format();
                  })
                      .icon([item] {
                        return item.get()->flag("done") ? vesk_spec::Symbol::Check
                                                        : vesk_spec::Symbol::Circle;
                      })
                      .icon_only()
                      .action([scene, item] { change_done(scene, *item.get_untracked()); }))
      .id_of([item] { return ElementId::with_key(ids::ROW_DONE, item.get()->id); })
      .any();
}

// The context menu of a row, from its document at the time the menu opens.
std::vector<menus::MenuEntry> row_menu(const Scene& scene, const DocumentHandle& document) {
  // Entries and actions work on the one document passed in, so a title and what it does stay in
  // step even if the item is edited while the menu is open.
  std::vector<menus::MenuEntry> entries;
  const bool trashed = document->flag("trash");
  // Completion is offered for tasks outside the trash; a note, or a trashed task, gets the trash
  // entry alone.
  if (document->kind == Kind::task && !trashed) {
    entries.push_back(menus::MenuEntry::make(document->flag("done") ? tr("reopen") : tr("done"))
                          .action([scene, document] { change_done(scene, *document); }));
  }
  // The flag's value is fixed together with the title: a trashed item offers restore and writes
  // "0", another offers the move and writes "1". The edit needs no more than the id, so the handle
  // is not kept.
  entries.push_back(menus::MenuEntry::make(trashed ? tr("restore") : tr("move_trash"))
                        .action([scene, id = document->id, trashed] {
                          scene.edit(id, "trash", trashed ? "0" : "1");
                        }));
  return entries;
}

AnyPiece row(const Scene& scene, const Slot& slot) {
  const Signal<DocumentHandle> item = slot.item;
  // Each changing part reads the item signal by itself, so an edit updates the label, star or dot
  // it touches. The leading mark is the exception: switch_ builds it anew when is_task flips, as a
  // button and a picture are different pieces.
  return decorate(
             containers::row(
                 structure::switch_(
                     [item] { return is_task(item.get()); },
                     [scene, slot](const bool& task) { return leading_mark(scene, slot, task); }),
                 decorate(containers::column(
                              leaves::label([item] { return scene::name(*item.get()); })
                                  .weight(vesk_spec::FontWeight::Medium)
                                  .lines(1U),
                              structure::when(
                                  [scene, item] { return !summary(*item.get(), scene).empty(); },
                                  [scene, item] {
                                    // The condition above decides whether the line exists, this
                                    // label what it says. It computes the summary again so that
                                    // the text keeps up while the summary changes from one
                                    // non-empty value to another.
                                    return leaves::label([scene, item] {
                                             return summary(*item.get(), scene);
                                           })
                                        .secondary()
                                        .lines(1U);
                                  }))
                              .spacing(4.0)
                              .alignment(0))
                     .grow(Dimension::Width),
                 structure::when(
                     [item] { return item.get()->flag("star"); },
                     [] {
                       return decorate(image::vector(VectorName("star")).tint(rgb(189, 112, 27)))
                           .frame(15.0, 15.0);
                     }),
                 decorate(image::vector(VectorName("color_dot")).tint([item] {
                   return item_color(*item.get());
                 })).frame(9.0, 9.0))
                 .spacing(8.0)
                 .alignment(1))
      .padding(8.0)
      .context_menu([scene, item] { return row_menu(scene, item.get_untracked()); })
      .any();
}

// The leading swipe of the row at `index` of the current list.
std::vector<structure::SwipeAction> leading_swipe(const Scene& scene, std::uint64_t index) {
  // Untracked, because a swipe is worked out on request and must not subscribe its caller to the
  // visible list. The handle is copied out of the callback, so the span is not used after
  // with_visible returns.
  const DocumentHandle document = vesk_reactive::untrack([&] {
    DocumentHandle found;
    scene.with_visible([&](std::span<const DocumentHandle> visible) {
      // The index may lie past the end if the list has shrunk. The handle then stays empty and the
      // test below answers with no actions.
      if (index < visible.size()) found = visible[index];
    });
    return found;
  });
  // is_task has to come first: it turns away the empty handle before flag is read through it.
  // Notes and trashed tasks get no swipe either, in line with row_menu.
  if (!is_task(document) || document->flag("trash")) return {};
  structure::SwipeAction action =
      structure::swipe_action(document->flag("done") ? tr("reopen") : tr("done"));
  // The handler holds the document found above and not the index, so it still acts on the same
  // task if the row has moved by the time the swipe completes.
  action.handler =
      structure::share_callback<void()>([scene, document] { change_done(scene, *document); });
  return {std::move(action)};
}

AnyPiece empty_state(const Scene& scene) {
  // The search is asked first: an unmatched search in the today view says that nothing was found,
  // not that the day is empty. All reads are tracked, so the text changes with search and view
  // while the empty state stays up.
  auto title = [scene] {
    if (!scene.search.get().empty()) return tr("empty_search").format();
    if (is_view(scene, "today")) return tr("empty_today").format();
    if (is_view(scene, "inbox")) return tr("empty_inbox").format();
    return tr("empty_list").format();
  };
  return decorate(containers::column(
                      decorate(image::vector([scene] {
                                 return smart(scene.view.get().value_or(std::string())).icon;
                               }).tint(rgb(121, 101, 190)))
                          .frame(38.0, 38.0),
                      leaves::label(std::move(title)),
                      structure::when(
                          [scene] {
                            // The hint is about capturing, so it is left out for trash and
                            // completed, where column shows no capture field, and during a search,
                            // where an empty list does not mean that the view has no items.
                            return !is_view(scene, "trash") && !is_view(scene, "completed") &&
                                   scene.search.get().empty();
                          },
                          [scene] {
                            return leaves::label([scene] {
                              return is_view(scene, "today") ? tr("empty_day_hint").format()
                                                             : tr("empty_capture").format();
                            });
                          }))
                      .spacing(12.0)
                      .alignment(1))
      .padding(16.0)
      .aligned(4)
      .grow(Dimension::Both)
      .any();
}

// The header's line: the title and the count, and the illustration at the trailing edge. The
// illustration gives way (it is placed empty) while a word of the title is wider than the room
// beside it, so that the title wraps between its words and is not broken inside one. The widest
// word is what the third child, the title's words a line each and never shown, measures.
class HeaderLine final : public vesk_core::layout::Layout {
 public:
  // Gap between text and illustration. It counts only while both are shown or measured side by
  // side.
  static constexpr double kSpacing = 8;

  // Shares arrange with place, so both reach the same decision for the same width. With fewer than
  // the three expected children the size is zero, and place leaves them alone under the same test.
  vesk_geometry::Size measure(vesk_core::layout::LayoutOps& ops,
                              std::span<const vesk_core::tree::RNode> children,
                              const vesk_core::layout::SizeProposal& proposal) override {
    if (children.size() < 3) return {};
    return arrange(ops, children, proposal.width).size;
  }

  void place(vesk_core::layout::LayoutOps& ops, std::span<const vesk_core::tree::RNode> children,
             const vesk_geometry::Rect& bounds) override {
    if (children.size() < 3) return;
    // Worked out again from the final bounds, which may differ from the width proposed in measure.
    // Nothing is stored between the two calls. A width is known here, so the illustration can give
    // way.
    const Arrangement line = arrange(ops, children, bounds.size.width);
    const double width = bounds.size.width;
    const double height = bounds.size.height;
    // Centred by height: a text 50 high in a line of 64 starts at 7. The lower limit of 0 keeps a
    // text taller than the bounds from starting above them.
    ops.place_child(children[0], {{0, std::max((height - line.text.height) / 2, 0.0)}, line.text});
    if (line.illustrated) {
      ops.place_child(children[1], {{width - line.illustration.width,
                                     std::max((height - line.illustration.height) / 2, 0.0)},
                                    line.illustration});
    } else {
      ops.place_child(children[1], {{width, 0}, {0, 0}});
    }
    // The words are there to be measured; an empty rectangle keeps them from taking room over the
    // title.
    ops.place_child(children[2], {{0, 0}, {0, 0}});
  }

 private:
  // Result of one pass. text and illustration are the children's sizes, size is that of the whole
  // line, and illustrated keeps its default of true where no width is given.
  struct Arrangement {
    vesk_geometry::Size text;
    vesk_geometry::Size illustration;
    bool illustrated = true;
    vesk_geometry::Size size;
  };

  // Knows the children by position: 0 is the text, 1 the illustration, 2 the words. The caller
  // must have checked that all three exist.
  static Arrangement arrange(vesk_core::layout::LayoutOps& ops,
                             std::span<const vesk_core::tree::RNode> children,
                             std::optional<double> width) {
    Arrangement line;
    line.illustration = ops.measure_child(children[1], {});
    // Without a proposed width nothing can be too narrow, so the widest word is not asked for. A
    // text of 200 by 50 beside an illustration of 105 by 64 gives 200 + 8 + 105 = 313 by 64.
    if (!width) {
      line.text = ops.measure_child(children[0], {});
      line.size = {line.text.width + kSpacing + line.illustration.width,
                   std::max(line.text.height, line.illustration.height)};
      return line;
    }
    // Room left for the text: a line of 300 with an illustration of 105 leaves 187. Lines narrower
    // than 113 would go below zero and are held at 0.
    const double beside = std::max(*width - line.illustration.width - kSpacing, 0.0);
    const double widest_word = ops.measure_child(children[2], {}).width;
    // The half unit lets tiny differences in measured widths pass: with 187 beside the
    // illustration a word of 187.4 still fits, while one of 187.6 makes the illustration give way.
    line.illustrated = widest_word <= beside + 0.5;
    // In the same example the text is measured in 187 with the illustration and in the full 300
    // without it. The height is left open, so the title can wrap to as many lines as it needs.
    line.text = ops.measure_child(children[0], {line.illustrated ? beside : *width, std::nullopt});
    // The header keeps its height when the illustration gives way.
    line.size = {*width, std::max(line.text.height, line.illustration.height)};
    return line;
  }
};

// The words of the text, a line each.
std::string word_lines(std::string_view text) {
  // "Plan  the week" becomes "Plan", "the" and "week" on three lines. As no line holds more than a
  // word, the natural width of a label with this text is the width of its widest word, which
  // arrange compares with the room.
  std::string lines;
  for (std::size_t at = text.find_first_not_of(kBlank); at != std::string_view::npos;) {
    // The last word has no blank after it and the search gives npos; the minimum turns that into
    // the end of the text. In "a bc" the second word runs from 2 to 4.
    const std::size_t end = std::min(text.find_first_of(kBlank, at), text.size());
    if (!lines.empty()) lines += '\n';
    lines.append(text.substr(at, end - at));
    // Skips a whole run of blanks, so double spaces make no empty lines. From the end of the text
    // it finds nothing, and that ends the loop.
    at = text.find_first_not_of(kBlank, end);
  }
  return lines;
}

AnyPiece header_line(AnyPiece text, AnyPiece illustration, AnyPiece words) {
  // The three pieces are moved into the closure and moved on when it builds, which is why it is
  // mutable and good for a single build.
  return AnyPiece(
      vesk_core::build::PieceFn{[text = std::move(text), illustration = std::move(illustration),
                                 words = std::move(words)](vesk_core::build::BuildCx& cx) mutable {
        vesk_core::layout::LayoutFlex facts;
        facts.grow_x = true;
        const vesk_core::tree::RNode host =
            cx.layout_only(std::make_shared<HeaderLine>(), facts, false);
        // The pieces are built inside the host, and the order of the three builds is the order of
        // children that HeaderLine relies on. Swapping two of them would measure the wrong piece.
        vesk_core::build::BuildCx inner{host};
        std::move(text).build(inner);
        std::move(illustration).build(inner);
        std::move(words).build(inner);
        return host;
      }});
}

AnyPiece header(const Scene& scene) {
  const Color white{1.0, 1.0, 1.0, 1.0};
  // Reads both the items and the view, so the title follows a renamed list as well as a change of
  // view. It feeds the title shown and the words measured, which therefore cannot differ.
  auto title_text = [scene] {
    return scene.items.with(
        [&](const scene::ItemMap& items) { return view_title(items, scene.view.get()); });
  };
  // One maker for both labels: the measured words tell the true width of the title's words only
  // while font, size and weight are the same. Change the style here and not on one of the labels.
  auto title_label = [](auto text) {
    return leaves::label(std::move(text))
        .font(vesk_spec::Font::system(22.0))
        .weight(vesk_spec::FontWeight::Bold);
  };
  AnyPiece text =
      decorate(containers::column(
                   decorate(title_label(title_text).color(white)).a11y([](A11yBuilder b) {
                     return std::move(b).role(vesk_spec::Role::heading(1));
                   }),
                   decorate(leaves::label([scene] {
                              return tr("item_count").arg("count", scene.visible_count()).format();
                            }).color(rgb(234, 226, 240)))
                       .id(ids::VIEW_COUNT))
                   .spacing(4.0)
                   .alignment(0))
          .grow(Dimension::Width)
          .any();
  // The width of this frame is what HeaderLine takes from the title's room; a wider frame makes
  // the illustration give way sooner.
  AnyPiece illustration = decorate(image::vector(VectorName("hills"))).frame(105.0, 64.0).any();
  // Transparent and hidden from accessibility, since it repeats the title: without the second, a
  // screen reader could meet the same words twice.
  AnyPiece words = decorate(title_label([title_text] {
                              return word_lines(title_text());
                            }).color(Color{1.0, 1.0, 1.0, 0.0}))
                       .a11y([](A11yBuilder b) { return std::move(b).hidden(); })
                       .any();
  return decorate(header_line(std::move(text), std::move(illustration), std::move(words)))
      .padding(12.0)
      .background(rgb(81, 68, 104))
      .corner_radius(12.0)
      .grow(Dimension::Width)
      .id(ids::LIST_HEADER)
      .any();
}

// Whether the window shows one column at a time (its list and the editor on levels of their own).
bool one_column(vesk_core::build::RNode window) {
  // Untracked, as it is asked once per captured title. An unknown size class counts as more than
  // one column, so the selection is then left alone.
  const std::optional<vesk_spec::SizeClass> classes =
      vesk_reactive::untrack([&] { return vesk_core::ambient::text_size_class(window); });
  return classes && classes->width == vesk_spec::WidthClass::Compact;
}

// The capture field makes a task of the title typed and empties for the next. Beside the list the
// new task opens in the editor while the keyboard stays in the field; where one column shows at a
// time the list stays, with its field, rather than giving way to the new task's editor, so that
// the next title typed makes the next task.
AnyPiece capture_row(const Scene& scene, const Signal<std::string>& text,
                     vesk_core::build::RNode window) {
  // One closure for both the submit key and the add button, so the two behave alike.
  auto commit = [scene, text, window] {
    // A blank title makes no task and leaves the field as it is. The text is read untracked at the
    // time of the commit.
    std::string title = trimmed(text.get_untracked());
    if (title.empty()) return;
    // Batched so that making the task and dropping the selection reach observers as one change;
    // otherwise a single column could switch to the editor and back.
    vesk_reactive::batch([&] {
      scene.new_item(Kind::task, std::move(title));
      if (scene.status.get_untracked().empty() && one_column(window)) {
        scene.selected.set(std::nullopt);
      }
    });
    // The title is cleared only when the status is empty after the new item. With a message
    // standing there, the typed text stays in the field and can be submitted again.
    if (scene.status.get_untracked().empty()) text.set(std::string());
  };
  return AnyPiece::from(
      containers::row(
          decorate(leaves::text_field(text).placeholder(tr("quick_capture")).on_submit(commit))
              .grow(Dimension::Width)
              .id(ids::QUICK_CAPTURE),
          decorate(leaves::button(tr("add")).icon(vesk_spec::Symbol::Add).action(commit))
              .id(ids::CAPTURE))
          .spacing(8.0)
          .alignment(1)
          // Below the field where both do not fit beside each other (large text, a narrow
          // column): the button keeps its whole title and the field its room.
          .wrap(8.0));
}

AnyPiece sort_picker(const Scene& scene) {
  // Each number is the value the picker writes to scene.sort, so it is tied to the scene's own
  // reading of it. Reordering the entries changes the menu; renumbering them changes the sorting.
  const std::vector<std::pair<std::uint8_t, vesk_localization_ui::LocalizedText>> options{
      {0, tr("sort_focus")}, {1, tr("sort_title")}, {2, tr("sort_due")}};
  return AnyPiece::from(
      forms::labeled(tr("sort"), decorate(inputs::picker(scene.sort, options)).id(ids::SORT)));
}

// The view's items as the list's source: read whole when the view, search, sort, today or the
// locale changed, else as the scene's edits of the visible list since the list last read it, so
// that an edit costs the same however many items the view shows.
auto visible_items(const Scene& scene) {
  using Edit = structure::ItemsEdit<DocumentHandle>;
  // The version the list has read up to. Both closures below need the same one: a whole read sets
  // it and the next request for edits starts from it, hence a shared pointer and not a copy in
  // each.
  auto mark = std::make_shared<std::uint64_t>(0);
  return structure::items(
      [scene, mark] {
        *mark = scene.visible_version();
        return scene.visible();
      },
      [](const DocumentHandle& document) -> const std::string& { return document->id; },
      [scene, mark]() -> std::optional<std::vector<Edit>> {
        // No value means that the scene cannot tell the change as edits. It is passed on as such,
        // which is different from an empty vector, where nothing has changed.
        std::optional<std::vector<scene::VisibleEdit>> edits = scene.visible_edits(*mark);
        if (!edits) return std::nullopt;
        std::vector<Edit> out;
        out.reserve(edits->size());
        for (scene::VisibleEdit& edit : *edits) {
          structure::EditKind kind = structure::EditKind::Replace;
          // Translates the scene's kinds one to one; only erase goes by another name, Remove.
          switch (edit.kind) {
            case scene::VisibleEdit::Kind::insert:
              kind = structure::EditKind::Insert;
              break;
            case scene::VisibleEdit::Kind::erase:
              kind = structure::EditKind::Remove;
              break;
            case scene::VisibleEdit::Kind::move:
              kind = structure::EditKind::Move;
              break;
            case scene::VisibleEdit::Kind::replace:
              kind = structure::EditKind::Replace;
              break;
          }
          // An edit without a document carries no item at all. Passing on the empty handle would
          // present it as an item, and the row closures read through their handle without a null
          // test.
          std::optional<DocumentHandle> item;
          if (edit.document) item = std::move(edit.document);
          // Positions are handed over unchanged and the edits stay in the scene's order.
          out.push_back(Edit{kind, edit.at, edit.to, std::move(item)});
        }
        return out;
      });
}

AnyPiece column(const Scene& scene) {
  // Made here and not in capture_row, so that a half-typed title survives when the field is taken
  // away for trash or completed and built again afterwards.
  const Signal<std::string> capture(std::string{});
  // Taken while the page is being built and kept by the capture closure, which needs the window
  // later to ask for its size class.
  const vesk_core::build::RNode window = vesk_core::toolbar::current_page_window();

  auto list =
      decorate(
          structure::list(visible_items(scene), [scene](Slot slot) { return row(scene, slot); })
              .on_select([scene](std::string id) { scene.selected.set(std::move(id)); })
              .selection(structure::ListSelection<std::string>{
                  structure::share_callback<std::optional<std::uint64_t>()>(
                      [scene]() -> std::optional<std::uint64_t> {
                        // Tracked, so the highlighted row follows a selection made elsewhere, such
                        // as a new task or the reset on a change of view. Ids become tokens
                        // through the same key_token as in the last callback; with another
                        // function the selected row would not be recognised.
                        const std::optional<std::string> selected = scene.selected.get();
                        if (!selected) return std::nullopt;
                        return structure::key_token(*selected);
                      }),
                  // The pick itself is written by on_select, which hears it first.
                  structure::share_callback<void(std::optional<std::uint64_t>)>(
                      [](std::optional<std::uint64_t>) {}),
                  structure::share_callback<std::uint64_t(const std::string&)>(
                      [](const std::string& id) { return structure::key_token(id); })})
              .swipe_leading([scene](std::uint64_t index) { return leading_swipe(scene, index); })
              .empty([scene] { return empty_state(scene); }))
          .id(ids::ITEM_LIST)
          .grow(Dimension::Both);

  auto heading =
      decorate(containers::column(
                   header(scene),
                   structure::when(
                       [scene] {
                         // No chosen view still shows the capture field. That case is tested
                         // first, as the view may be read only when there is one.
                         const std::optional<std::string> view = scene.view.get();
                         return !view || (*view != "trash" && *view != "completed");
                       },
                       [scene, capture, window] { return capture_row(scene, capture, window); }),
                   sort_picker(scene))
                   .spacing(12.0)
                   .alignment(0))
          .padding(16.0);

  std::vector<toolbar::ToolbarEntry> buttons;
  // Both buttons make an item with an empty title, unlike the capture field, which refuses one.
  // The selection is left as new_item sets it, also in a compact window.
  buttons.push_back(toolbar::toolbar_button(ids::kNewTask, tr("new_task"))
                        .icon(vesk_spec::Symbol::Add)
                        .action([scene] { scene.new_item(Kind::task, std::string()); }));
  buttons.push_back(toolbar::toolbar_button(ids::kNewNote, tr("new_note"))
                        .icon(vesk_spec::Symbol::New)
                        .action([scene] { scene.new_item(Kind::note, std::string()); }));

  // The search field is bound to scene.search itself, the signal that empty_state reads and that
  // Selection::write clears, so clearing it there empties the field too.
  return decorate(containers::column(std::move(heading), std::move(list)).spacing(0.0))
      .grow(Dimension::Both)
      .searchable(vesk_pieces::nav::Search(vesk_reactive::AnyBinding<std::string>(scene.search))
                      .prompt(tr("search")))
      .toolbar(std::move(buttons))
      .any();
}

}  // namespace middle_parts

// The closures built below copy the scene, so the reference needs to last only for this call.
AnyPiece middle(const scene::Scene& scene) {
  return middle_parts::column(scene);
}

}  // namespace veskapp::navigation
