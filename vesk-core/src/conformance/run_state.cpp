// The run state of conformance cases: the active case and its test host, the page failure, and
// the recording of opened URLs and announcements. Every cell is lent only for its own short
// step; callbacks and the destruction of replaced values happen outside the loans.
#include <vesk_core/conformance/run_state.hpp>

#include <string>
#include <utility>

namespace vesk_core::conformance {

// Keeps the active case in step with the host callback that shows it. Starting a case stores it,
// forgets the previous page failure and then calls the host, so a host that reads active() sees
// the new case; clearing follows the same order with an empty slot. Page failures are stored by
// note_page_panic and handed out once by take_page_panic. URLs and announcements are recorded only
// between switching interception on and off.
bool set_active(Case active_case) {
  std::optional<Case> replaced = ACTIVE.with([&](std::optional<Case>& active) {
    return std::exchange(active, std::optional<Case>(std::move(active_case)));
  });
  PAGE_PANIC.with([](std::optional<std::string>& panic) { panic.reset(); });
  replaced.reset();
  std::shared_ptr<const HostFn> host = HOST.with_shared([](const auto& held) { return held; });
  if (!host) return false;
  (*host)();
  return true;
}

void clear_active() {
  std::optional<Case> replaced =
      ACTIVE.with([](std::optional<Case>& active) { return std::exchange(active, std::nullopt); });
  // The old case is destroyed before the host runs, so the host is not called while this function
  // still holds it.
  replaced.reset();
  notify_host();
}

std::optional<Case> active() {
  return ACTIVE.with_shared([](const std::optional<Case>& active) { return active; });
}

void set_host(HostFn host) {
  std::shared_ptr<const HostFn> next =
      host ? std::make_shared<const HostFn>(std::move(host)) : nullptr;
  std::shared_ptr<const HostFn> replaced =
      HOST.with([&](std::shared_ptr<const HostFn>& held) { return std::exchange(held, next); });
}

void notify_host() {
  // The copied pointer keeps the callback alive during the call, even if the callback installs
  // another host through set_host.
  std::shared_ptr<const HostFn> host = HOST.with_shared([](const auto& held) { return held; });
  if (host) (*host)();
}

void note_page_panic(std::string text) {
  PAGE_PANIC.with([&](std::optional<std::string>& panic) { panic = std::move(text); });
}

std::optional<std::string> take_page_panic() {
  // Reading empties the slot, so a second call without a new failure gives nullopt.
  return PAGE_PANIC.with(
      [](std::optional<std::string>& panic) { return std::exchange(panic, std::nullopt); });
}

std::string panic_message(std::exception_ptr payload) {
  if (!payload) return "a panic with no message";
  try {
    std::rethrow_exception(payload);
  } catch (const std::exception& failure) {
    return failure.what();
  } catch (const std::string& text) {
    return text;
  } catch (std::string_view text) {
    return std::string(text);
  } catch (const char* text) {
    // A null pointer falls through to the generic message, because building a string from it is
    // undefined.
    if (text != nullptr) return text;
  } catch (...) {
  }
  return "a panic with no message";
}

void set_intercepting_urls(bool on) {
  using List = std::optional<std::vector<std::string>>;
  // Switching on installs fresh empty lists, even if recording was already on, so earlier entries
  // are dropped. Switching off leaves no list at all.
  List opened = on ? List(std::in_place) : List();
  List announced = opened;
  // The old lists are freed after the loans end.
  opened = OPENED.with([&](List& list) { return std::exchange(list, std::move(opened)); });
  announced = ANNOUNCED.with([&](List& list) { return std::exchange(list, std::move(announced)); });
}

bool intercept_open_url(std::string_view url) {
  return OPENED.with([&](std::optional<std::vector<std::string>>& list) {
    // False means that nothing was recorded because interception is off; the caller learns from it
    // whether the URL was taken.
    if (!list) return false;
    list->emplace_back(url);
    return true;
  });
}

std::vector<std::string> opened_urls() {
  return OPENED.with_shared([](const std::optional<std::vector<std::string>>& list) {
    // An empty result can mean either that interception is off or that nothing has been opened
    // yet.
    return list ? *list : std::vector<std::string>();
  });
}

void note_announcement(std::string_view text) {
  ANNOUNCED.with([&](std::optional<std::vector<std::string>>& list) {
    if (list) list->emplace_back(text);
  });
}

std::vector<std::string> announcements() {
  return ANNOUNCED.with_shared([](const std::optional<std::vector<std::string>>& list) {
    return list ? *list : std::vector<std::string>();
  });
}

}  // namespace vesk_core::conformance
