// The pager's two forms, its page layout and the handler of the renderer's messages.
#include <vesk_pieces/containers/column.hpp>
#include <vesk_pieces/decorators/decorated.hpp>
#include <vesk_pieces/pager/pager.hpp>

#include <vesk_core/tree/access.hpp>

#include <vesk_reactive/effect.hpp>
#include <vesk_reactive/runtime.hpp>
#include <vesk_spec/builtin.hpp>
#include <vesk_spec/event.hpp>
#include <vesk_spec/props.hpp>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <memory>
#include <utility>
#include <variant>

namespace vesk_pieces::pager {

namespace tree = vesk_core::tree;
using vesk_core::build::AnyPiece;
using vesk_core::build::BuildCx;
using vesk_core::build::RNode;
using vesk_core::layout::LayoutFlex;
using vesk_process::Support;

namespace {

// Builds the pager and turns the renderer's text messages into page changes. With native support,
// an effect patches a native control with the page values, generation and current value; otherwise
// a plain container holds the pages and a watch on each one shows or hides it. Both forms share
// one event handler, which reads the state untracked and drops messages whose serial is not the
// current generation. The handler does not write the page state: it reports a page through
// on_change, and from begin to settle it ignores selections.
bool is_space(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

// The returned views point into text, so text must outlive them. Runs of spaces, and spaces at
// either end, give no empty words.
std::vector<std::string_view> words_of(std::string_view text) {
  std::vector<std::string_view> words;
  std::size_t at = 0;
  while (at < text.size()) {
    while (at < text.size() && is_space(text[at])) ++at;
    const std::size_t start = at;
    while (at < text.size() && !is_space(text[at])) ++at;
    if (at > start) words.push_back(text.substr(start, at - start));
  }
  return words;
}

// A 64-bit float written in full: an optional sign, then a decimal number, "inf", "infinity"
// or "nan".
std::optional<double> parse_float(std::string_view word) {
  // from_chars takes no leading plus, so one is removed here. A second sign is refused at once,
  // since from_chars would accept the minus in "+-1".
  if (!word.empty() && word.front() == '+') {
    word.remove_prefix(1);
    if (!word.empty() && (word.front() == '+' || word.front() == '-')) return std::nullopt;
  }
  if (word.empty()) return std::nullopt;
  double value = 0;
  const auto [end, error] = std::from_chars(word.data(), word.data() + word.size(), value);
  // The word must be used up whole: "0.5x" stops at the x and is refused.
  if (error != std::errc() || end != word.data() + word.size()) return std::nullopt;
  return value;
}

// The first position of the current value among the page values.
std::optional<std::size_t> position_of_current(const PagerState& state) {
  const auto found = std::find(state.pages.begin(), state.pages.end(), state.current);
  if (found == state.pages.end()) return std::nullopt;
  return static_cast<std::size_t>(found - state.pages.begin());
}

// The position is compared as a page value and must also be among the pages, so a current value
// that has no page shows nothing.
bool presented(const PagerState& state, std::uint64_t position) {
  return state.current == position &&
         std::find(state.pages.begin(), state.pages.end(), position) != state.pages.end();
}

void set_presented(RNode node, bool shown) {
  tree::with_tree([&](tree::TreeOps& ops) { ops.set_presented(node, shown); });
}

}  // namespace

Support support() {
  return tree::capability(vesk_spec::Cap::Pager);
}

std::optional<std::uint64_t> parse_unsigned(std::string_view word) {
  if (!word.empty() && word.front() == '+') word.remove_prefix(1);
  if (word.empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (const char c : word) {
    if (c < '0' || c > '9') return std::nullopt;
    const auto digit = static_cast<std::uint64_t>(c - '0');
    // Tested before multiplying, so value never wraps: at 1844674407370955161 a next digit of 5
    // gives the largest 64-bit number and passes, while 6 is refused.
    if (value > (std::numeric_limits<std::uint64_t>::max() - digit) / 10) return std::nullopt;
    value = value * 10 + digit;
  }
  return value;
}

// Reads a kind, a serial and an optional value. An unknown kind or a bad serial voids the message,
// but a bad value only leaves its field empty: "settle 7 2" gives serial 7 and page 2, "settle 7
// x" gives serial 7 and no page. Further words are ignored.
std::optional<PagerMessage> parse_pager_message(std::string_view text) {
  const std::vector<std::string_view> words = words_of(text);
  if (words.size() < 2) return std::nullopt;
  const std::optional<std::uint64_t> serial = parse_unsigned(words[1]);
  if (!serial) return std::nullopt;
  PagerMessage message;
  message.serial = *serial;
  if (words[0] == "begin") {
    message.kind = PagerMessage::Kind::Begin;
  } else if (words[0] == "settle") {
    message.kind = PagerMessage::Kind::Settle;
    if (words.size() > 2) message.page = parse_unsigned(words[2]);
  } else if (words[0] == "progress") {
    message.kind = PagerMessage::Kind::Progress;
    if (words.size() > 2) {
      const std::optional<double> value = parse_float(words[2]);
      // parse_float accepts "inf" and "nan"; neither may reach the progress value.
      if (value && std::isfinite(*value)) message.progress = value;
    }
  } else {
    return std::nullopt;
  }
  return message;
}

// ---- Layout ----

vesk_geometry::Size PageLayout::measure(vesk_core::layout::LayoutOps&, std::span<const RNode>,
                                        const vesk_core::layout::SizeProposal& proposal) {
  return {proposal.width.value_or(0), proposal.height.value_or(0)};
}

void PageLayout::place(vesk_core::layout::LayoutOps& ops, std::span<const RNode> children,
                       const vesk_geometry::Rect& bounds) {
  // Each page gets the whole area at the same origin, so pages overlap. In the container form only
  // their presented flag decides which one is seen.
  for (const RNode child : children) ops.place_child_native(child, {{0, 0}, bounds.size});
}

// ---- Build ----

RNode Pager::build(BuildCx& cx) && {
  const bool native = support() == Support::Native;
  const vesk_reactive::Signal<PagerState> state = state_;

  LayoutFlex facts;
  facts.grow_x = true;
  facts.grow_y = true;
  RNode node;
  if (native) {
    vesk_spec::controls::pager::PagerProps props;
    props.page_count = pages_.size();
    props.reports_progress = progress_.has_value();
    node = cx.native(kPagerKind, props, std::make_shared<PageLayout>(), facts, true);
  } else {
    node = cx.native(vesk_spec::kind::kContainer, vesk_spec::props::ContainerProps{},
                     std::make_shared<PageLayout>(), facts, true);
  }

  BuildCx inner{node};
  for (std::size_t index = 0; index < pages_.size(); ++index) {
    std::vector<AnyPiece> only;
    only.push_back(std::move(pages_[index]));
    const RNode page =
        vesk_core::build::build_piece(decorators::decorate(containers::column(std::move(only)))
                                          .grow(vesk_core::layout::Dimension::Both),
                                      inner);
    if (native) continue;
    const std::uint64_t position = index;
    // The first state is set directly, without tracking; the watch carries later changes.
    set_presented(page, presented(state.get_untracked(), position));
    vesk_reactive::watch([state, position] { return presented(state.get(), position); },
                         [page](const bool& shown, const bool&) { set_presented(page, shown); });
  }
  pages_.clear();

  if (progress_) {
    // Writes the current page's position whenever it moves to another page; a current value
    // that is not among the pages writes nothing.
    vesk_reactive::create_reaction(
        [state, progress = *progress_,
         last = std::optional<std::optional<std::size_t>>()]() mutable {
          const std::optional<std::size_t> found = state.with(position_of_current);
          // The outer optional is empty only before the first run, the inner one when the current
          // value has no page. Going from page 1 to no page and back therefore writes 1 again.
          if (last && *last == found) return;
          last = found;
          if (found) {
            // Untracked, so that writing progress adds no dependency to this reaction.
            vesk_reactive::untrack([&] { progress.set_if_changed(static_cast<double>(*found)); });
          }
        },
        vesk_reactive::kEffectPriority);
  }

  cx.on(node, [state, swiping = swiping_, on_change = on_change_,
               progress = progress_](const vesk_spec::Event& event) {
    if (const auto* selected = std::get_if<vesk_spec::Event::Selected>(&event)) {
      if (swiping.get_untracked()) return;
      // The row is an index into the page values, not a page value itself. One that is negative
      // when read as signed is dropped.
      if (static_cast<std::int64_t>(selected->row) < 0) return;
      const PagerState now = state.get_untracked();
      if (selected->row < now.pages.size() && on_change) on_change(now.pages[selected->row]);
      return;
    }
    const auto* custom = std::get_if<vesk_spec::Event::Custom>(&event);
    if (custom == nullptr) return;
    const std::optional<PagerMessage> message = parse_pager_message(custom->text);
    if (!message) return;
    if (message->serial != state.with_untracked([](const PagerState& s) { return s.generation; })) {
      return;
    }
    switch (message->kind) {
      case PagerMessage::Kind::Begin:
        swiping.set(true);
        break;
      case PagerMessage::Kind::Settle:
        // A settle with no page, or with one the state does not accept, still ends the swipe but
        // calls no callback.
        if (message->page && state.with_untracked([&](const PagerState& s) {
              return s.accepts(message->serial, *message->page);
            })) {
          if (on_change) on_change(*message->page);
        }
        // Cleared after on_change, so a selection raised while the callback runs is still ignored.
        swiping.set(false);
        break;
      case PagerMessage::Kind::Progress:
        if (message->progress && progress) progress->set_if_changed(*message->progress);
        break;
    }
  });

  if (native) {
    // The state read is tracked and the patching is not, so the tree access adds no dependencies.
    // Each run sends all three values together, which keeps the pages and the current value
    // matched to their generation.
    vesk_reactive::Effect([state, node] {
      vesk_spec::controls::pager::PagerPatch patch;
      state.with([&](const PagerState& now) {
        patch.pages = now.pages;
        patch.generation = now.generation;
        patch.current = now.current;
      });
      vesk_reactive::untrack([&] {
        tree::with_tree([&](tree::TreeOps& ops) { ops.patch(node, std::move(patch), false); });
      });
    });
  }
  return node;
}

}  // namespace vesk_pieces::pager
