// The pager: several pages of which one is shown at a time. The application keeps the pager's
// state (page values, current value, serial) in a signal and writes it itself; the pager only
// shows that state and reports the page the user chose. A back end with a native paging view
// gets one "vesk.piece.pager" node; otherwise every page sits in one container and only the
// current one is presented.
#pragma once

#include <vesk_core/build.hpp>
#include <vesk_core/layout.hpp>

#include <vesk_process/support.hpp>
#include <vesk_reactive/binding.hpp>
#include <vesk_reactive/signal.hpp>
#include <vesk_spec/controls/pager.hpp>

#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>
#include <vector>

namespace vesk_pieces::pager {

using vesk_spec::controls::pager::PagerState;

// The kind of a native pager view.
inline constexpr std::string_view kPagerKind = "vesk.piece.pager";

// The back end's answer for native pagers.
vesk_process::Support support();

// The pager node's layout: it takes exactly the offered size (0 on an axis offered nothing) and
// lays every page over the whole of it, without mirroring.
class PageLayout final : public vesk_core::layout::Layout {
 public:
  vesk_geometry::Size measure(vesk_core::layout::LayoutOps& ops,
                              std::span<const vesk_core::build::RNode> children,
                              const vesk_core::layout::SizeProposal& proposal) override;
  void place(vesk_core::layout::LayoutOps& ops, std::span<const vesk_core::build::RNode> children,
             const vesk_geometry::Rect& bounds) override;
};

// What the renderer's message (the text of a custom event) asks of a pager in `state`; exposed for
// the handler and its tests. Words are separated by white space; the second word is the serial.
struct PagerMessage {
  enum class Kind : std::uint8_t { Begin, Settle, Progress };
  Kind kind = Kind::Begin;
  std::uint64_t serial = 0;
  std::optional<std::uint64_t> page;  // settle: the page that came to rest, when readable
  std::optional<double> progress;     // progress: a finite position in pages
};
// None for a message with fewer than two words, an unknown first word or an unreadable serial.
std::optional<PagerMessage> parse_pager_message(std::string_view text);

// An unsigned decimal: an optional "+" and then digits only, without overflow.
std::optional<std::uint64_t> parse_unsigned(std::string_view word);

class Pager {
 public:
  // `pages` in display order; `state` and `swiping` belong to the application; `on_change`
  // receives the page value the user chose.
  Pager(std::vector<vesk_core::build::AnyPiece> pages, vesk_reactive::Signal<PagerState> state,
        vesk_reactive::Signal<bool> swiping, std::function<void(std::uint64_t)> on_change)
      : pages_(std::move(pages)),
        state_(state),
        swiping_(swiping),
        on_change_(std::move(on_change)) {}

  // Receives the position of the current page (in pages, fractional while the view moves).
  Pager progress(vesk_reactive::AnyBinding<double> binding) && {
    progress_ = std::move(binding);
    return std::move(*this);
  }

  // Builds the pager node and its pages under the context's parent; answers the pager node.
  vesk_core::build::RNode build(vesk_core::build::BuildCx& cx) &&;

 private:
  std::vector<vesk_core::build::AnyPiece> pages_;
  vesk_reactive::Signal<PagerState> state_;
  vesk_reactive::Signal<bool> swiping_;
  std::function<void(std::uint64_t)> on_change_;
  std::optional<vesk_reactive::AnyBinding<double>> progress_;
};

}  // namespace vesk_pieces::pager
