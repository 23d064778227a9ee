// Conditional pieces over the shared branch host.
#include <vesk_pieces/structure/when.hpp>

namespace vesk_pieces::structure {

namespace {

// An unset builder empties the host. Otherwise the reference points at the local make, so it is
// valid only until this call returns.
void show(detail::BranchHost& host, const When::Builder& then, const When::Builder& otherwise,
          bool condition) {
  const When::Builder& chosen = condition ? then : otherwise;
  if (!chosen) {
    host.rebuild(nullptr);
    return;
  }
  auto make = [&] { return (*chosen)(); };
  const vesk_reactive::FunctionRef<vesk_core::build::AnyPiece()> ref(make);
  host.rebuild(&ref);
}

}  // namespace

vesk_core::build::RNode When::build(vesk_core::build::BuildCx& cx) && {
  auto host = std::make_shared<detail::BranchHost>(cx);
  // Read untracked, so a reaction that builds this piece does not rebuild it when the condition
  // changes; the watch below does the tracking.
  const bool initial = vesk_reactive::untrack([&] { return (*condition_)(); });
  show(*host, then_, otherwise_, initial);
  vesk_reactive::watch([condition = condition_] { return (*condition)(); },
                       [host, then = then_, otherwise = otherwise_](bool next, bool previous) {
                         // A condition recomputed to the same value keeps the branch already
                         // built, along with its state.
                         if (next == previous) return;
                         show(*host, then, otherwise, next);
                       });
  return host->host();
}

}  // namespace vesk_pieces::structure
