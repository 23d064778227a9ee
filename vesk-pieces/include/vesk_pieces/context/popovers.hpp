// Transient help on a node: the native tooltip, touch help (a small popover with the same text
// that opens on a long press, for toolkits without hover tooltips) and the popover beneath it,
// shown anchored at a node while a flag is true. Everything installed belongs to the current
// reactive scope; disposing that scope also closes a popover that is showing.
#pragma once

#include <vesk_pieces/sources/text_source.hpp>

#include <vesk_core/build.hpp>
#include <vesk_core/tree/node.hpp>
#include <vesk_reactive/signal.hpp>

#include <concepts>
#include <functional>
#include <utility>

namespace vesk_pieces::context {

using vesk_core::tree::RNode;

// Builds the piece a popover shows, each time it opens.
using PopoverContent = std::function<vesk_core::build::AnyPiece()>;

// Keeps the node's native tooltip showing the text (set again only when the text changes; empty
// removes it). On a toolkit that needs touch tooltips, touch help is added on the next display
// frame unless by then the node is gone, has a context menu, or it or an ancestor handles long
// presses.
void install_tooltip_text(RNode node, sources::TextSource text);
template <sources::IntoTextValue T>
void install_tooltip(RNode node, T&& text) {
  install_tooltip_text(node, sources::into_text(std::forward<T>(text)));
}

// A long press with non-empty text opens a popover showing the text (padded 8 points) for three
// seconds after the latest long press, or until the toolkit dismisses it.
void install_touch_help_text(RNode node, sources::TextSource text);
template <sources::IntoTextValue T>
void install_touch_help(RNode node, T&& text) {
  install_touch_help_text(node, sources::into_text(std::forward<T>(text)));
}

// Shows `content` in a native popover anchored at `anchor` while `open` is true, built in a child
// scope of the current scope each time it opens and torn down when it closes. A popover installed
// with `open` already true opens on the next display frame. A toolkit dismissal, or a popover the
// toolkit cannot open, sets `open` back to false.
void install_popover(RNode anchor, vesk_reactive::Signal<bool> open, PopoverContent content);
template <typename F>
requires std::invocable<F&> && vesk_core::build::Piece<std::invoke_result_t<F&>>
void install_popover(RNode anchor, vesk_reactive::Signal<bool> open, F content) {
  install_popover(anchor, std::move(open), PopoverContent([content = std::move(content)]() mutable {
                    return vesk_core::build::AnyPiece(content());
                  }));
}

}  // namespace vesk_pieces::context
