/*
 * Runs a cover, a native node whose content exists only while it is presented. One CoverCore
 * carries the state between the functions: make_cover creates the node, present_cover builds the
 * content in a scope of its own, and dismiss_cover merely asks for the dismissal. The content
 * stays until a CoverDismissed event reaches handle_cover_events, which then removes it. A back
 * request goes to the caller's clear callback and leaves the core untouched.
 */
#include <vesk_pieces/nav/cover.hpp>

#include <vesk_core/ambient/ambient.hpp>
#include <vesk_core/layout/pages.hpp>
#include <vesk_core/modal_sheet.hpp>
#include <vesk_core/shield.hpp>
#include <vesk_core/toolbar/building.hpp>
#include <vesk_core/tree/access.hpp>
#include <vesk_core/tree/tree_ops.hpp>

#include <vesk_reactive/effect.hpp>
#include <vesk_spec/builtin.hpp>
#include <vesk_spec/cap.hpp>
#include <vesk_spec/event.hpp>

namespace vesk_pieces::nav::detail {

using vesk_core::tree::TreeOps;
using vesk_spec::props::CoverPatch;

namespace {

void send_cover_patch(RNode node, CoverPatch patch) {
  vesk_core::tree::with_tree([&](TreeOps& tree) { tree.patch(node, std::move(patch), false); });
}

void measure_and_layout(RNode node) {
  vesk_core::tree::with_tree([&](TreeOps& tree) {
    tree.mark_needs_measure(node);
    tree.mark_layout_dirty();
    tree.layout_if_needed();
  });
}

}  // namespace

std::shared_ptr<CoverCore> make_cover(vesk_core::build::BuildCx& cx, bool sheet, bool half_height,
                                      bool large) {
  auto core = std::make_shared<CoverCore>();
  // Applies to a sheet of full height on a back end without sheet covers. A half-height sheet
  // never sets it, whatever the capability says.
  core->fallback =
      sheet && !half_height &&
      vesk_core::tree::capability(vesk_spec::Cap::CoverSheet) == vesk_process::Support::Unsupported;
  core->large = large;
  core->window = vesk_core::toolbar::window_being_built();
  // This cell is shared with the layout object below. The Resized handler writes the new size into
  // it and then asks for a new measure.
  core->size = std::make_shared<std::optional<vesk_geometry::Size>>();
  vesk_spec::props::CoverProps props;
  props.sheet = sheet;
  props.half_height = half_height;
  props.large = large;
  core->node = cx.native(vesk_spec::kind::kCover, props,
                         std::make_shared<vesk_core::layout::CoverLayout>(core->size),
                         vesk_core::layout::LayoutFlex{}, false);
  // Zero means not presented. The cell is shared with the NavLayer given to the content, so what
  // registers in there sees later changes of the number.
  core->layer = std::make_shared<std::uint64_t>(0);
  // Kept because presenting happens later, when another scope may be current; each presentation
  // becomes a child of this one.
  core->owner = vesk_reactive::Scope::current();
  core->base_depth = NavLayer::enclosing().base_depth;
  return core;
}

// Empties core.presented before anything is torn down, so code that runs during the teardown
// already sees the cover as not presented. Calling it with nothing presented is harmless: the loop
// finds no children and there is no scope to dispose.
void close_cover_presentation(CoverCore& core) {
  std::optional<vesk_reactive::Scope> taken = std::exchange(core.presented, std::nullopt);
  vesk_core::tree::with_tree([&](TreeOps& tree) {
    // Removing a child changes the list, so the first one is asked for anew each round.
    while (tree.child_count(core.node) > 0) {
      const std::optional<RNode> first = tree.first_child(core.node);
      if (!first) break;
      tree.remove_subtree(*first);
    }
  });
  if (taken) taken->dispose();
}

void present_cover(CoverCore& core, const std::function<vesk_core::build::AnyPiece()>& content,
                   std::optional<vesk_spec::ink::Ink> background) {
  // Presenting over a live presentation replaces it, so two contents never share the node.
  close_cover_presentation(core);
  // From here a CoverDismissed event still due for an earlier presentation is ignored, because the
  // event handler acts only while this flag is set.
  core.dismissing = false;
  *core.layer = take_cover_layer();
  const vesk_reactive::Scope scope = vesk_reactive::Scope::create_child(core.owner);
  // Navigation registered by the content adds its host depth to this base, so with an enclosing
  // base of 0 the first level inside the cover gets order 1.
  scope.provide(NavLayer{core.layer, core.base_depth + 1});
  bool as_sheet = false;
  if (core.fallback) {
    // Read once and without tracking, so a later change of window size does not swap the form of a
    // cover already shown. An unknown size class gives the composed sheet, a compact height the
    // plain cover.
    const std::optional<vesk_spec::SizeClass> classes =
        vesk_core::ambient::window_size_class_untracked(core.window);
    as_sheet = !classes || classes->height != vesk_spec::HeightClass::Compact;
  }
  scope.enter([&] {
    vesk_core::toolbar::with_window(core.node, [&] {
      vesk_core::build::AnyPiece piece = content();
      vesk_core::build::BuildCx cx{core.node};
      if (as_sheet) {
        // The shared holder lets the builder lambda be copied while the piece itself is moved.
        // Building moves the piece out, so the sheet may run this builder only once.
        auto held = std::make_shared<vesk_core::build::AnyPiece>(std::move(piece));
        vesk_core::modal_sheet::ComposedSheet sheet{
            [held](vesk_core::build::BuildCx& inner) {
              static_cast<void>(std::move(*held).build(inner));
            },
            core.large};
        static_cast<void>(std::move(sheet).build(cx));
      } else {
        static_cast<void>(std::move(piece).build(cx));
      }
    });
  });
  // Set only after the content is built. Until then the reaction in follow_dismiss_disabled sends
  // nothing, and the Present patch below carries the current value instead.
  core.presented = scope;
  CoverPatch::Present present;
  present.dismiss_disabled = vesk_core::shield::dismiss_disabled();
  if (as_sheet) {
    // The composed sheet gets a fully transparent cover behind it; the background argument applies
    // only to the plain form.
    present.fill = vesk_spec::ink::Ink(vesk_geometry::Color{0, 0, 0, 0});
  } else {
    present.fill = std::move(background);
  }
  send_cover_patch(core.node, CoverPatch(present));
  measure_and_layout(core.node);
}

// The layer drops to zero even when the early return is taken. Beyond that, a second call during a
// running dismissal does nothing, so each presentation sends one Dismiss at most.
void dismiss_cover(CoverCore& core) {
  *core.layer = 0;
  if (!core.presented || core.dismissing) return;
  core.dismissing = true;
  send_cover_patch(core.node, CoverPatch(CoverPatch::Dismiss{}));
}

void follow_dismiss_disabled(const std::shared_ptr<CoverCore>& core) {
  vesk_reactive::create_reaction(
      [core, last = std::optional<bool>()]() mutable {
        // Read before the check for a presentation, so the reaction stays subscribed while nothing
        // is shown and remembers the latest value.
        const bool disabled = vesk_core::shield::dismiss_disabled();
        const bool changed = last != disabled;
        last = disabled;
        if (!changed || !core->presented) return;
        vesk_reactive::untrack([&] {
          send_cover_patch(core->node, CoverPatch(CoverPatch::DismissDisabled{disabled}));
        });
      },
      vesk_reactive::kBindPriority);
}

void handle_cover_events(vesk_core::build::BuildCx& cx, const std::shared_ptr<CoverCore>& core,
                         std::function<void()> clear) {
  cx.on(core->node, [core, clear = std::move(clear)](const vesk_spec::Event& event) {
    if (std::holds_alternative<vesk_spec::Event::CoverDismissed>(event)) {
      // Only a dismissal begun by dismiss_cover may tear the content down.
      if (!core->dismissing) return;
      core->dismissing = false;
      close_cover_presentation(*core);
    } else if (std::holds_alternative<vesk_spec::Event::BackRequested>(event)) {
      if (vesk_reactive::untrack([] { return vesk_core::shield::dismiss_disabled(); })) return;
      clear();
    } else if (const auto* resized = std::get_if<vesk_spec::Event::Resized>(&event)) {
      // An unchanged size costs no further layout pass.
      if (*core->size == resized->size) return;
      *core->size = resized->size;
      measure_and_layout(core->node);
    }
  });
}

}  // namespace vesk_pieces::nav::detail
