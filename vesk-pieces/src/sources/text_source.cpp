// Reading text sources with and without tracking.
#include <vesk_pieces/sources/text_source.hpp>

#include <vesk_core/tree/access.hpp>
#include <vesk_core/tree/tree_ops.hpp>
#include <vesk_reactive/bind.hpp>
#include <vesk_reactive/runtime.hpp>

#include <utility>

namespace vesk_pieces::sources {

// Supplies a node's text from a fixed string, a fed text or a compute function. A fixed string is
// never bound, a fed one hands its node and apply function to a TextFeed, whose show pushes later
// texts, and a computed one is bound to the node reactively. Binding consumes the source, so first
// reads must come before it.
std::string TextSource::initial() const {
  if (const auto* text = std::get_if<std::string>(&form_)) return *text;
  if (const auto* fed = std::get_if<Fed>(&form_)) return fed->text;
  const auto& compute = std::get<std::shared_ptr<const Compute>>(form_);
  return vesk_reactive::untrack([&] { return (*compute)(); });
}

// Unlike initial, this runs the function without untrack, so signals it reads can become
// dependencies of the caller.
std::string TextSource::resolve() const {
  if (const auto* text = std::get_if<std::string>(&form_)) return *text;
  if (const auto* fed = std::get_if<Fed>(&form_)) return fed->text;
  return (*std::get<std::shared_ptr<const Compute>>(form_))();
}

void TextSource::bind_to(vesk_core::tree::RNode node, MakePatch make_patch, bool remeasure) && {
  if (is_fixed()) return;  // a fixed text never changes
  std::move(*this).bind_apply(
      node, [make_patch = std::move(make_patch), remeasure](vesk_core::tree::TreeOps& tree,
                                                            vesk_core::tree::RNode target,
                                                            const std::string& text) {
        tree.patch(target, make_patch(text), remeasure);
      });
}

void TextSource::bind_apply(vesk_core::tree::RNode node, Apply apply) && {
  if (auto* fed = std::get_if<Fed>(&form_)) {
    if (!fed->feed) return;
    // The feed holds one node and one apply function; binding it again replaces both.
    fed->feed->node_ = node;
    fed->feed->apply_ = std::move(apply);
    return;
  }
  auto* shared = std::get_if<std::shared_ptr<const Compute>>(&form_);
  if (shared == nullptr) return;  // a fixed text never changes
  std::shared_ptr<const Compute> compute = std::move(*shared);
  // This path passes no seed, so the function is not run up front here as it is below.
  if (reports_changes_) {
    vesk_reactive::bind_changes(
        [compute] { return (*compute)(); },
        [apply = std::move(apply)](vesk_core::tree::TreeOps& tree, vesk_core::tree::RNode target,
                                   const std::string& text) { apply(tree, target, text); },
        node);
    return;
  }
  std::string seed = vesk_reactive::untrack([&] { return (*compute)(); });
  vesk_reactive::bind_seeded(
      std::move(seed), [compute] { return (*compute)(); },
      [apply = std::move(apply)](vesk_core::tree::TreeOps& tree, vesk_core::tree::RNode target,
                                 const std::string& text) { apply(tree, target, text); },
      node);
}

void TextFeed::show(const std::string& text) const {
  // A text shown before binding, or while there is no tree, is dropped and not kept for later.
  if (!apply_ || !vesk_core::tree::has_tree()) return;
  vesk_core::tree::with_tree([&](vesk_core::tree::TreeOps& tree) {
    // The feed can outlive its node, so the node is checked each time.
    if (tree.node_exists(node_)) apply_(tree, node_, text);
  });
}

}  // namespace vesk_pieces::sources
