// Links handed to the application from outside its windows (the operating system, launch
// arguments, the environment, launcher shortcuts, automation): a process-wide queue any thread
// may fill, emptied on the main thread through the application's link handlers, falling back to
// navigating to the link's route; shared texts with their own handlers; finding a web link in a
// text; and the application's own links.
#pragma once

#include <vesk_core/root.hpp>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vesk_core::urls {

using UrlHandler = std::shared_ptr<const std::function<bool(const std::string& url)>>;
using SharedTextHandler = std::shared_ptr<const std::function<void(const std::string& text)>>;

// Any thread. Queues the link (an empty one is ignored) and posts a drain to the main thread
// once the main-thread poster exists.
void request_open_url(std::string url);
// Main thread. Offers each queued link to the handlers in order until one takes it; a link none
// takes becomes a route request.
void drain();

// Any thread. A web link in `text`, else in `extra`, is requested as a link; otherwise the text
// (or `extra` when the text is blank) is queued unchanged for the shared-text handler.
void request_shared_text(std::string text, std::optional<std::string> extra = std::nullopt);
// Main thread. Hands queued texts to the handler registered last; they wait while there is none.
void drain_shared();

// The first web link ("http://" or "https://", any case) in the text that does not start inside
// a word, without trailing punctuation or unbalanced closing brackets; a slice of the text.
std::optional<std::string_view> web_link_in(std::string_view text);

// The application's own link for a route: its scheme, "://" and the route.
std::string launch_link(std::string_view route);

// Main thread. Handlers of links (answering whether they took the link) and of shared texts.
void add_url_handler(std::function<bool(const std::string& url)> handler);
void add_shared_text_handler(std::function<void(const std::string& text)> handler);
// Removes every handler of both kinds.
void clear_handlers();

// The links and texts waiting now (for tests and automation); any thread.
std::size_t pending_links();
std::size_t pending_texts();

struct TlsGroupSlots {
  LoanedCell<std::vector<UrlHandler>> handlers;
  LoanedCell<std::vector<SharedTextHandler>> shared_handlers;
};

}  // namespace vesk_core::urls

VESK_CORE_ROOT_GROUP(vesk_core::urls::TlsGroupSlots)

namespace vesk_core::urls {

inline constexpr CellName<TlsGroupSlots, &TlsGroupSlots::handlers> HANDLERS{};
inline constexpr CellName<TlsGroupSlots, &TlsGroupSlots::shared_handlers> SHARED_HANDLERS{};

}  // namespace vesk_core::urls
