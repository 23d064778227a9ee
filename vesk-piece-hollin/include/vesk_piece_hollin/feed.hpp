// The publisher feed: the JSON document of the publisher's news and apps, its strict parser that
// drops broken entries without a word, and the catalog the publisher's group shows (localised
// text choice, the date and platform window of news, the running application's own entry).
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vesk_piece_hollin::feed {

using Bytes = std::vector<std::uint8_t>;

// A text map: locale tag → text, in ascending byte order of the tags, at most 64 entries.
using Texts = std::vector<std::pair<std::string, std::string>>;

// The largest numbers of entries and characters the parser keeps.
inline constexpr std::size_t kMaxApps = 200;
inline constexpr std::size_t kMaxAnnouncements = 10;
inline constexpr std::size_t kMaxTexts = 64;
inline constexpr std::size_t kMaxChars = 240;
inline constexpr std::size_t kMaxAddressBytes = 2048;

// The publisher's reverse-domain prefix of application ids (its letters and digits count).
inline constexpr std::string_view kPublisherPrefix = "org.hollin.";
// The word the news of this platform are addressed with.
inline constexpr std::string_view kPlatform = "linux";

// Where app rows send the user.
enum class StoreKind : std::uint8_t { Ios, Android, Other };

// A store listing: the store page and the app's id in that store.
struct Listing {
  std::string store;
  std::optional<std::string> id;

  friend bool operator==(const Listing&, const Listing&) = default;
};

struct App {
  std::string token;
  Texts name;
  std::string locale = "en";
  Texts summary;
  std::optional<std::string> icon;
  std::optional<std::string> page;
  std::optional<Listing> ios;
  std::optional<Listing> android;

  // Whether this app is the application with `app_id`: the id, keeping only its ASCII letters
  // and digits lower-cased, equals the same form of a listing's store id or of the publisher
  // prefix followed by the token.
  bool is(std::string_view app_id) const;

  friend bool operator==(const App&, const App&) = default;
};

struct Announcement {
  std::string id;
  Texts title;
  Texts body;
  std::optional<std::string> url;
  std::vector<std::string> platforms;
  // YYYY-MM-DD, both ends inclusive.
  std::optional<std::string> from;
  std::optional<std::string> until;

  // Shown on `platform` (ASCII case ignored; no platforms means all) on the date `today`.
  bool shows(std::string_view platform, std::string_view today) const;

  friend bool operator==(const Announcement&, const Announcement&) = default;
};

struct Feed {
  std::vector<App> apps;
  std::vector<Announcement> announcements;

  // The document, or the reason it is unusable as a whole: "not JSON: …", "schema None,
  // expected 1", "schema Some(n), expected 1" or "no apps array". Broken entries are dropped.
  static std::expected<Feed, std::string> parse(std::span<const std::uint8_t> bytes);
  static std::expected<Feed, std::string> parse(std::string_view text);

  friend bool operator==(const Feed&, const Feed&) = default;
};

// The image of one app: the address its bytes came from (empty when the app had none).
struct Icon {
  std::string url;
  std::shared_ptr<const Bytes> bytes;
};

// What the publisher's group shows.
struct Catalog {
  std::vector<App> apps;
  std::vector<Announcement> announcements;
  std::optional<std::string> etag;
  std::optional<std::string> last_modified;
  std::map<std::string, Icon> icons;

  // Loads a named resource whole, or nothing.
  using Loader = std::function<std::optional<Bytes>(std::string_view name)>;

  // The announcements shown on this platform on `today`, in feed order.
  std::vector<Announcement> news(std::string_view today) const;
  // The apps with a destination of `kind`, in feed order, without the running application.
  std::vector<App> listed(StoreKind kind, std::string_view app_id) const;
  // The icon's shared bytes, or nothing.
  std::shared_ptr<const Bytes> icon(std::string_view token) const;
  // Whether the two differ in anything the group shows (validators and icon bytes do not count).
  bool differs(const Catalog& other) const;

  // The built-in catalog from the application's resources; empty when the build has none.
  static Catalog bundled();
  static Catalog bundled_with(const Loader& loader);
};

// The text of `texts` for `locale`: exact tag, same language, `fallback`, "en", then the first
// tag (tags compared without ASCII case). Nothing for an empty map.
std::optional<std::string> pick(const Texts& texts, std::string_view locale,
                                std::string_view fallback);

// Whether a token can name a file: 1 to 64 bytes, ASCII letters, digits, "-", "." and "_",
// beginning with a letter or digit.
bool safe_file_name(std::string_view token);

}  // namespace vesk_piece_hollin::feed
