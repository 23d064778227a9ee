// The link and shared-text queues, their drains, web links in texts and the application's own
// links.
#include <vesk_core/nav/nav.hpp>
#include <vesk_core/tree/links.hpp>
#include <vesk_core/urls.hpp>

#include <vesk_process/utf8.hpp>
#include <vesk_reactive/posting.hpp>
#include <vesk_spec/links.hpp>

#include <unicode/uchar.h>

#include <deque>
#include <mutex>
#include <utility>

namespace vesk_core::urls {

namespace {

// A first-in first-out queue of texts that any thread may use; the lock is held only to add or
// take one entry.
class TextQueue {
 public:
  void push(std::string text) {
    const std::lock_guard lock(mutex_);
    queue_.push_back(std::move(text));
  }
  // The empty check and the removal share one lock, so two threads draining at once cannot take
  // the same entry.
  std::optional<std::string> pop() {
    const std::lock_guard lock(mutex_);
    if (queue_.empty()) return std::nullopt;
    std::string text = std::move(queue_.front());
    queue_.pop_front();
    return text;
  }
  // The count may be out of date as soon as the lock is released.
  std::size_t size() {
    const std::lock_guard lock(mutex_);
    return queue_.size();
  }

 private:
  std::mutex mutex_;
  std::deque<std::string> queue_;
};

// Holds links waiting for drain; the local static is created on first use, and C++ makes that
// creation thread-safe.
TextQueue& pending() {
  static TextQueue queue;
  return queue;
}

// Holds shared texts in which no web link was found, waiting for drain_shared.
TextQueue& shared() {
  static TextQueue queue;
  return queue;
}

// Independent of the locale, and bytes of multi-byte UTF-8 characters pass through unchanged.
char ascii_lower(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

bool ascii_alnum(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

// Whether the text continues at `at` with `word` (lower case), ASCII letters in any case.
bool continues_with(std::string_view text, std::size_t at, std::string_view word) {
  // Needs `at` to be no greater than the text's size, as the unsigned subtraction would otherwise
  // wrap around.
  if (text.size() - at < word.size()) return false;
  for (std::size_t i = 0; i < word.size(); ++i) {
    if (ascii_lower(text[at + i]) != word[i]) return false;
  }
  return true;
}

std::size_t find_http(std::string_view text, std::size_t from) {
  // Adding to `at` rather than subtracting from the size keeps texts shorter than four bytes from
  // wrapping; they give npos.
  for (std::size_t at = from; at + 4 <= text.size(); ++at) {
    if (continues_with(text, at, "http")) return at;
  }
  return std::string_view::npos;
}

// Also reports the decoded length, by which is_blank advances. Invalid UTF-8 never counts as white
// space.
bool is_white_space_at(std::string_view text, std::size_t at, std::size_t& length) {
  const vesk_process::utf8::Decoded decoded = vesk_process::utf8::decode(text, at);
  length = decoded.length;
  return decoded.valid &&
         u_hasBinaryProperty(static_cast<UChar32>(decoded.code), UCHAR_WHITE_SPACE);
}

// An empty text counts as blank.
bool is_blank(std::string_view text) {
  for (std::size_t at = 0, length = 0; at < text.size(); at += length) {
    if (!is_white_space_at(text, at, length)) return false;
  }
  return true;
}

// The end of a link candidate starting at `from`: the first white space, '"', '<', '>', '`' or
// U+001F, or the end of the text.
std::size_t candidate_end(std::string_view text, std::size_t from) {
  std::size_t at = from;
  while (at < text.size()) {
    const char c = text[at];
    if (c == '"' || c == '<' || c == '>' || c == '`' || c == '\x1f') return at;
    const vesk_process::utf8::Decoded decoded = vesk_process::utf8::decode(text, at);
    if (decoded.valid &&
        u_hasBinaryProperty(static_cast<UChar32>(decoded.code), UCHAR_WHITE_SPACE)) {
      return at;
    }
    // Invalid bytes do not end the candidate; they are stepped over by their decoded length.
    at += decoded.length;
  }
  return at;
}

// Without a main poster nothing is scheduled, and the entry waits in its queue until a drain runs.
void post_if_running(void (*drain_fn)()) {
  if (vesk_reactive::has_main_poster()) vesk_reactive::on_main(drain_fn);
}

}  // namespace

void request_open_url(std::string url) {
  if (url.empty()) return;
  // The link is queued before the drain is posted, so that drain can find it.
  pending().push(std::move(url));
  post_if_running(drain);
}

void drain() {
  while (std::optional<std::string> link = pending().pop()) {
    // The list is copied for each link, so handlers run outside the access to HANDLERS, and a
    // handler added or cleared by one of them counts from the next link.
    const std::vector<UrlHandler> handlers =
        HANDLERS.with_shared([](const std::vector<UrlHandler>& list) { return list; });
    bool taken = false;
    for (const UrlHandler& handler : handlers) {
      if ((*handler)(*link)) {
        taken = true;
        break;
      }
    }
    // A link that no handler accepts becomes a route request; handlers are asked in the order they
    // were added, up to the first that returns true.
    if (!taken) nav::request_route(vesk_spec::route_of_url(*link));
  }
}

// A web link wins over plain text, first in `text`, then in `extra`, and goes through the link
// queue. Otherwise the first of the two that is not blank is queued as text, and nothing is queued
// if both are blank.
void request_shared_text(std::string text, std::optional<std::string> extra) {
  if (const auto link = web_link_in(text)) {
    request_open_url(std::string(*link));
    return;
  }
  if (extra) {
    if (const auto link = web_link_in(*extra)) {
      request_open_url(std::string(*link));
      return;
    }
  }
  std::string chosen = !is_blank(text) ? std::move(text) : extra.value_or(std::string());
  if (is_blank(chosen)) return;
  shared().push(std::move(chosen));
  post_if_running(drain_shared);
}

void drain_shared() {
  while (true) {
    // Only the handler added last receives texts; it is looked up anew for each one.
    const SharedTextHandler handler =
        SHARED_HANDLERS.with_shared([](const std::vector<SharedTextHandler>& list) {
          return list.empty() ? SharedTextHandler() : list.back();
        });
    // Checked before the pop, so texts stay queued while no handler exists.
    if (!handler) return;
    std::optional<std::string> text = shared().pop();
    if (!text) return;
    (*handler)(*text);
  }
}

// Returns the first acceptable http or https link as a view into `text`, which must therefore
// outlive the result.
std::optional<std::string_view> web_link_in(std::string_view text) {
  std::size_t from = 0;
  while (true) {
    const std::size_t at = find_http(text, from);
    if (at == std::string_view::npos) return std::nullopt;
    // Moves past this match at once, so each `continue` below makes progress.
    from = at + 4;
    std::size_t scheme = 0;
    if (continues_with(text, at, "https://")) {
      scheme = 8;
    } else if (continues_with(text, at, "http://")) {
      scheme = 7;
    } else {
      continue;
    }
    // An ASCII letter or digit right before the scheme means it is the tail of a longer word, so
    // the match is refused.
    if (at > 0 && ascii_alnum(text[at - 1])) continue;
    // A third slash fails whatever the trimming leaves, so it is checked before the scan.
    if (at + scheme < text.size() && text[at + scheme] == '/') continue;
    std::size_t end = candidate_end(text, at + scheme);
    // Brackets are counted so that a closing one is trimmed only when it has no partner inside the
    // link.
    std::size_t open_round = 0, close_round = 0, open_square = 0, close_square = 0;
    for (std::size_t i = at + scheme; i < end; ++i) {
      switch (text[i]) {
        case '(':
          ++open_round;
          break;
        case ')':
          ++close_round;
          break;
        case '[':
          ++open_square;
          break;
        case ']':
          ++close_square;
          break;
        default:
          break;
      }
    }
    // Trims sentence punctuation from the end, one character at a time. A candidate ending in
    // "b)." with no "(" loses the dot, then the bracket, as 1 exceeds 0; one ending in "_(b)"
    // keeps its bracket, as the counts are equal.
    while (end > at) {
      const char last = text[end - 1];
      if (last == '.' || last == ',' || last == '!' || last == '\'' || last == '*' || last == ':' ||
          last == ';' || last == '?') {
        --end;
      } else if (last == ')' && close_round > open_round) {
        --close_round;
        --end;
      } else if (last == ']' && close_square > open_square) {
        --close_square;
        --end;
      } else {
        break;
      }
    }
    // Everything after the scheme was trimmed away; no later link starts inside it.
    if (end - at <= scheme) continue;
    return text.substr(at, end - at);
  }
}

std::string launch_link(std::string_view route) {
  return tree::app_link_scheme() + "://" + std::string(route);
}

void add_url_handler(std::function<bool(const std::string& url)> handler) {
  // Held by shared pointer, so the copies of the list made in drain share the function and keep it
  // alive while it runs.
  auto shared_handler =
      std::make_shared<const std::function<bool(const std::string&)>>(std::move(handler));
  HANDLERS.with([&](std::vector<UrlHandler>& list) { list.push_back(std::move(shared_handler)); });
}

void add_shared_text_handler(std::function<void(const std::string& text)> handler) {
  auto shared_handler =
      std::make_shared<const std::function<void(const std::string&)>>(std::move(handler));
  SHARED_HANDLERS.with(
      [&](std::vector<SharedTextHandler>& list) { list.push_back(std::move(shared_handler)); });
}

// The old lists are moved out and destroyed at the end of this function, after both accesses have
// ended, so destructors of captured values do not run inside them. Queued links and texts stay.
void clear_handlers() {
  auto links = HANDLERS.with([](auto& list) { return std::exchange(list, {}); });
  auto texts = SHARED_HANDLERS.with([](auto& list) { return std::exchange(list, {}); });
}

std::size_t pending_links() {
  return pending().size();
}

std::size_t pending_texts() {
  return shared().size();
}

}  // namespace vesk_core::urls
