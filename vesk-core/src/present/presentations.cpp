// Presentations: request ids, the pending table, the first poll that shows a request (live) or
// only keeps it waiting (scripted), answers from the pump or from automation, and the mode.
#include <vesk_core/present.hpp>
#include <vesk_core/presentations.hpp>
#include <vesk_core/tree/access.hpp>
#include <vesk_core/tree/events.hpp>

#include <vesk_process/env.hpp>
#include <vesk_spec/event.hpp>

#include <string_view>
#include <utility>

namespace vesk_core::present {

using vesk_spec::present::PresentResult;
using vesk_spec::present::PresentSpec;

// Carries a dialog request from creation to answer. present() only hands out an id; the first poll
// files the request in PENDING and, in live mode, shows it through the tree. An answer, from the
// event route or from respond_presentation, ends in resolve_presentation, which takes the entry
// out, stores the result in the state shared with the future and wakes it, so the next poll
// returns it. The mode is fixed per entry at that first poll and can't be switched while entries
// are pending.
std::optional<PresentResult> PresentFuture::poll(const vesk_async::Waker& waker) {
  if (std::optional<PresentResult> result = std::exchange(shared_->result, std::nullopt)) {
    return result;
  }
  if (!started_) {
    started_ = true;
    if (std::optional<PresentSpec> spec = std::exchange(spec_, std::nullopt)) {
      const bool live = presentation_mode() == PresentationMode::Live;
      std::optional<PendingEntry> replaced;
      PENDING.with([&](auto& pending) {
        auto [it, inserted] = pending.try_emplace(id_, PendingEntry{*spec, shared_, live});
        if (!inserted) {
          replaced.emplace(std::move(it->second));
          it->second = PendingEntry{*spec, shared_, live};
        }
      });
      // Destroying the old entry can run other destructors, which must not find PENDING still
      // lent.
      replaced.reset();  // dropped outside the cell
      // The entry is filed before the tree is asked to show it, so an answer for this id already
      // finds it.
      if (live) tree::with_tree([&](tree::TreeOps& tree) { tree.present(id_, *spec); });
    }
  }
  // Each pending poll stores the latest waker; the old one is destroyed at return, once the slot
  // already holds the new one.
  vesk_async::Waker previous = std::exchange(shared_->waker, waker);
  return std::nullopt;
}

PresentFuture present(PresentSpec spec) {
  const RequestId id = NEXT_REQ.get();
  NEXT_REQ.set(id + 1);
  return PresentFuture(std::move(spec), std::make_shared<PendingShared>(), id);
}

// The entry leaves the table first, so a second answer for the same id finds nothing and is
// ignored.
void resolve_presentation(RequestId id, PresentResult result) {
  std::optional<PendingEntry> entry =
      PENDING.with([&](auto& pending) -> std::optional<PendingEntry> {
        auto it = pending.find(id);
        if (it == pending.end()) return std::nullopt;
        PendingEntry taken = std::move(it->second);
        pending.erase(it);
        return taken;
      });
  if (!entry) return;
  std::optional<PresentResult> replaced = std::exchange(entry->shared->result, std::move(result));
  replaced.reset();
  // The result is already stored here, so a poll triggered by the wake sees it.
  const vesk_async::Waker waker = std::exchange(entry->shared->waker, vesk_async::Waker());
  waker.wake();
}

bool respond_presentation(RequestId id, PresentResult result) {
  // Read before resolving, because resolve_presentation erases the entry that holds the flag.
  const std::optional<bool> live = PENDING.with_shared([&](const auto& pending) {
    auto it = pending.find(id);
    return it == pending.end() ? std::nullopt : std::optional<bool>(it->second.live);
  });
  if (!live) return false;
  resolve_presentation(id, std::move(result));
  // A scripted request was never shown, so there is nothing to dismiss.
  if (*live) tree::with_tree([&](tree::TreeOps& tree) { tree.dismiss(id); });
  return true;
}

std::optional<std::pair<RequestId, PresentSpec>> pending_presentation() {
  return PENDING.with_shared(
      [](const auto& pending) -> std::optional<std::pair<RequestId, PresentSpec>> {
        if (pending.empty()) return std::nullopt;
        // Takes the last entry in key order: with ids 3 and 5 pending, 5 is reported.
        const auto& [id, entry] = *pending.rbegin();
        return std::pair<RequestId, PresentSpec>(id, entry.spec);
      });
}

PresentationMode presentation_mode() {
  if (const std::optional<PresentationMode> mode = PRESENTATION_MODE.get()) return *mode;
  const PresentationMode mode = vesk_process::env_text("VESK_TEST_DIALOGS") == "scripted"
                                    ? PresentationMode::Scripted
                                    : PresentationMode::Live;
  // Stored so that the environment is read only while no mode is set.
  PRESENTATION_MODE.set(mode);
  return mode;
}

std::expected<void, std::string> set_presentation_mode(PresentationMode mode) {
  if (mode != presentation_mode()) {
    const bool any_pending =
        PENDING.with_shared([](const auto& pending) { return !pending.empty(); });
    if (any_pending) {
      return std::unexpected(
          std::string("answer pending dialogs with respond before changing dialog_mode"));
    }
  }
  PRESENTATION_MODE.set(mode);
  return {};
}

void init_presentation_mode(PresentationMode mode) {
  // Has no effect once a mode is stored, even one that presentation_mode() derived itself.
  if (!PRESENTATION_MODE.get()) PRESENTATION_MODE.set(mode);
}

void plug_into(tree::EventRoutes& routes) {
  routes.presentation = [](const vesk_spec::Event& event) {
    if (const auto* answer = std::get_if<vesk_spec::Event::PresentationAnswered>(&event)) {
      resolve_presentation(answer->request, answer->result);
    }
  };
}

}  // namespace vesk_core::present
