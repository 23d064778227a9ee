// The publisher feed's parser on arbitrary bytes: it never fails other than with one of its
// messages, and what it keeps stays within the feed's limits.
#include <vesk_piece_hollin/feed.hpp>

#include <cstdint>
#include <cstdlib>

namespace feed = vesk_piece_hollin::feed;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto parsed = feed::Feed::parse(std::span<const std::uint8_t>(data, size));
  if (!parsed) {
    const std::string& message = parsed.error();
    if (!message.starts_with("not JSON: ") && !message.starts_with("schema ") &&
        message != "no apps array") {
      std::abort();
    }
    return 0;
  }
  if (parsed->apps.size() > feed::kMaxApps ||
      parsed->announcements.size() > feed::kMaxAnnouncements) {
    std::abort();
  }
  for (const feed::App& app : parsed->apps) {
    if (app.token.empty() || app.name.empty() || app.name.size() > feed::kMaxTexts) std::abort();
    if (!app.page && !app.ios && !app.android) std::abort();
    if (app.page && (!app.page->starts_with("https://") ||
                     app.page->size() > feed::kMaxAddressBytes)) {
      std::abort();
    }
    (void)feed::pick(app.name, "pt_BR", app.locale);
  }
  for (const feed::Announcement& announcement : parsed->announcements) {
    if (announcement.id.empty() || announcement.title.empty()) std::abort();
    if (announcement.from && announcement.from->size() != 10) std::abort();
  }
  return 0;
}
