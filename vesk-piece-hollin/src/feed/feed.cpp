// The publisher feed's parser and catalog. Values are taken out of the parsed document by move
// where they are kept, so a large feed costs little more than reading its JSON.
#include <vesk_piece_hollin/feed.hpp>
#include <vesk_piece_hollin/feed_json.hpp>

#include <vesk_log/log.hpp>
#include <vesk_spec/resource.hpp>

#include <nlohmann/json.hpp>

#include <fmt/core.h>

#include <algorithm>
#include <cstring>

namespace vesk_piece_hollin::feed {
namespace {

using nlohmann::json;

constexpr std::string_view kLogTarget = "vesk_piece_hollin::feed";

// One decoded character and its length in bytes; a byte that starts no valid sequence counts
// as one character of its own value.
struct Decoded {
  char32_t code;
  std::size_t length;
};

Decoded decode(std::string_view text, std::size_t at) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char first = byte(at);
  if (first < 0x80) return {first, 1};
  std::size_t length = 0;
  char32_t code = 0;
  if ((first & 0xE0) == 0xC0) {
    length = 2;
    code = first & 0x1F;
  } else if ((first & 0xF0) == 0xE0) {
    length = 3;
    code = first & 0x0F;
  } else if ((first & 0xF8) == 0xF0) {
    length = 4;
    code = first & 0x07;
  } else {
    return {first, 1};
  }
  if (at + length > text.size()) return {first, 1};
  for (std::size_t i = 1; i < length; ++i) {
    const unsigned char next = byte(at + i);
    if ((next & 0xC0) != 0x80) return {first, 1};
    code = (code << 6) | (next & 0x3F);
  }
  return {code, length};
}

bool is_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F ||
         c == 0x205F || c == 0x3000;
}

bool is_control(char32_t c) {
  return c < 0x20 || (c >= 0x7F && c <= 0x9F);
}

// Trims Unicode white space at both ends and cuts to kMaxChars characters, in place; false when
// nothing is left.
bool shorten(std::string& text) {
  const std::string_view view = text;
  const auto ascii_solid = [](unsigned char c) { return c > 0x20 && c < 0x80; };
  const bool untrimmed = !view.empty() && ascii_solid(static_cast<unsigned char>(view.front())) &&
                         ascii_solid(static_cast<unsigned char>(view.back()));
  if (untrimmed && view.size() <= kMaxChars) return true;

  // Leading white space.
  std::size_t begin = 0;
  while (begin < view.size()) {
    const Decoded d = decode(view, begin);
    if (!is_white_space(d.code)) break;
    begin += d.length;
  }
  // Walk forward over at most kMaxChars characters, remembering where the last non-space one
  // ends.
  std::size_t end = begin;
  std::size_t at = begin;
  std::size_t count = 0;
  while (at < view.size() && count < kMaxChars) {
    const Decoded d = decode(view, at);
    at += d.length;
    ++count;
    if (!is_white_space(d.code)) end = at;
  }
  if (end == begin) {
    text.clear();
    return false;
  }
  // Stopped by the limit with more than white space after it: the trimmed text is longer than
  // kMaxChars and is cut right there.
  for (std::size_t rest = at; rest < view.size();) {
    const Decoded d = decode(view, rest);
    if (!is_white_space(d.code)) {
      end = at;
      break;
    }
    rest += d.length;
  }
  text.erase(end);
  text.erase(0, begin);
  return true;
}

// The moving forms of the value rules: strings kept are moved out of the document.
std::optional<std::string> take_short(json& value) {
  if (!value.is_string()) return std::nullopt;
  std::string text = std::move(value.get_ref<std::string&>());
  if (!shorten(text)) return std::nullopt;
  return text;
}

json* member(json& object, std::string_view key) {
  auto& members = object.get_ref<json::object_t&>();
  auto found = members.find(key);
  return found == members.end() ? nullptr : &found->second;
}

std::optional<std::string> take_short_member(json& object, std::string_view key) {
  json* value = member(object, key);
  return value ? take_short(*value) : std::nullopt;
}

Texts take_texts(json& value) {
  Texts out;
  if (!value.is_object()) return out;
  for (auto& [key, text] : value.get_ref<json::object_t&>()) {
    if (out.size() == kMaxTexts) break;
    if (auto kept = take_short(text)) out.emplace_back(key, std::move(*kept));
  }
  return out;
}

Texts take_texts_member(json& object, std::string_view key) {
  json* value = member(object, key);
  return value ? take_texts(*value) : Texts{};
}

bool valid_address(std::string_view text) {
  if (!text.starts_with("https://") || text.size() > kMaxAddressBytes) return false;
  const std::string_view rest = text.substr(8);
  const std::string_view authority = rest.substr(0, rest.find_first_of("/?#"));
  if (authority.empty() || authority.find('@') != std::string_view::npos) return false;
  for (std::size_t at = 0; at < text.size();) {
    const unsigned char c = static_cast<unsigned char>(text[at]);
    if (c > 0x20 && c < 0x7F) {
      ++at;
      continue;
    }
    const Decoded d = decode(text, at);
    if (is_control(d.code) || is_white_space(d.code)) return false;
    at += d.length;
  }
  return true;
}

std::optional<std::string> take_https(json& value) {
  if (!value.is_string() || !valid_address(value.get_ref<const std::string&>())) {
    return std::nullopt;
  }
  return std::move(value.get_ref<std::string&>());
}

std::optional<std::string> take_https_member(json& object, std::string_view key) {
  json* value = member(object, key);
  return value ? take_https(*value) : std::nullopt;
}

bool is_date(std::string_view text) {
  if (text.size() != 10 || text[4] != '-' || text[7] != '-') return false;
  for (std::size_t i : {0, 1, 2, 3, 5, 6, 8, 9}) {
    if (text[i] < '0' || text[i] > '9') return false;
  }
  return true;
}

std::optional<std::string> take_date(json& value) {
  auto text = take_short(value);
  if (!text || !is_date(*text)) return std::nullopt;
  return text;
}

std::optional<Listing> take_listing(json& value) {
  if (!value.is_object()) return std::nullopt;
  auto store = take_https_member(value, "store");
  if (!store) return std::nullopt;
  return Listing{std::move(*store), take_short_member(value, "id")};
}

std::optional<Listing> take_listing_member(json& object, std::string_view key) {
  json* value = member(object, key);
  return value ? take_listing(*value) : std::nullopt;
}

std::optional<App> take_app(json& value) {
  if (!value.is_object()) return std::nullopt;
  App app;
  auto token = take_short_member(value, "token");
  if (!token) return std::nullopt;
  app.token = std::move(*token);
  app.name = take_texts_member(value, "name");
  if (app.name.empty()) return std::nullopt;
  if (auto locale = take_short_member(value, "locale")) app.locale = std::move(*locale);
  app.summary = take_texts_member(value, "summary");
  app.icon = take_https_member(value, "icon");
  app.page = take_https_member(value, "page");
  app.ios = take_listing_member(value, "ios");
  app.android = take_listing_member(value, "android");
  if (!app.page && !app.ios && !app.android) return std::nullopt;
  return app;
}

std::optional<Announcement> take_announcement(json& value) {
  if (!value.is_object()) return std::nullopt;
  Announcement announcement;
  announcement.title = take_texts_member(value, "title");
  if (announcement.title.empty()) return std::nullopt;
  auto id = take_short_member(value, "id");
  if (!id) return std::nullopt;
  announcement.id = std::move(*id);
  announcement.body = take_texts_member(value, "body");
  announcement.url = take_https_member(value, "url");
  if (json* platforms = member(value, "platforms"); platforms && platforms->is_array()) {
    for (json& entry : platforms->get_ref<json::array_t&>()) {
      if (auto word = take_short(entry)) announcement.platforms.push_back(std::move(*word));
    }
  }
  for (auto [key, slot] : {std::pair{"from", &announcement.from},
                           std::pair{"until", &announcement.until}}) {
    json* bound = member(value, key);
    if (!bound || bound->is_null()) continue;
    auto day = take_date(*bound);
    if (!day) return std::nullopt;
    *slot = std::move(day);
  }
  return announcement;
}

std::string schema_text(const json& document) {
  if (document.is_object()) {
    const auto& members = document.get_ref<const json::object_t&>();
    if (auto found = members.find("schema"); found != members.end()) {
      const json& schema = found->second;
      if (schema.is_number_unsigned()) {
        return fmt::format("Some({})", schema.get<std::uint64_t>());
      }
      if (schema.is_number_integer() && schema.get<std::int64_t>() >= 0) {
        return fmt::format("Some({})", schema.get<std::int64_t>());
      }
    }
  }
  return "None";
}

bool schema_is_one(const json& document) {
  const auto& members = document.get_ref<const json::object_t&>();
  auto found = members.find("schema");
  if (found == members.end() || !found->second.is_number_integer()) return false;
  const json& schema = found->second;
  return schema.is_number_unsigned() ? schema.get<std::uint64_t>() == 1
                                     : schema.get<std::int64_t>() == 1;
}

char ascii_lower(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool equal_ignoring_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (ascii_lower(a[i]) != ascii_lower(b[i])) return false;
  }
  return true;
}

std::string language_of(std::string_view tag) {
  std::string language(tag.substr(0, tag.find_first_of("-_")));
  for (char& c : language) c = ascii_lower(c);
  return language;
}

std::string normalised(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    if ((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z')) {
      out.push_back(c);
    } else if (c >= 'A' && c <= 'Z') {
      out.push_back(ascii_lower(c));
    }
  }
  return out;
}

}  // namespace

// ---- value rules ----

std::optional<std::string> short_string(const json& value) {
  if (!value.is_string()) return std::nullopt;
  json copy = value;
  return take_short(copy);
}

Texts texts(const json& value) {
  if (!value.is_object()) return {};
  json copy = value;
  return take_texts(copy);
}

std::optional<std::string> https(const json& value) {
  if (!value.is_string()) return std::nullopt;
  json copy = value;
  return take_https(copy);
}

std::optional<std::string> date(const json& value) {
  if (!value.is_string()) return std::nullopt;
  json copy = value;
  return take_date(copy);
}

std::optional<Listing> parse_listing(const json& value) {
  json copy = value;
  return take_listing(copy);
}

std::optional<App> parse_app(const json& value) {
  json copy = value;
  return take_app(copy);
}

std::optional<Announcement> parse_announcement(const json& value) {
  json copy = value;
  return take_announcement(copy);
}

// ---- the document ----

std::expected<Feed, std::string> Feed::parse(std::span<const std::uint8_t> bytes) {
  return parse(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

std::expected<Feed, std::string> Feed::parse(std::string_view text) {
  json document;
  try {
    document = json::parse(text);
  } catch (const json::exception& error) {
    std::string_view what = error.what();
    // Drop the library's "[json.exception.parse_error.101] " prefix.
    if (what.starts_with("[json.exception.")) {
      if (auto end = what.find("] "); end != std::string_view::npos) what.remove_prefix(end + 2);
    }
    return std::unexpected("not JSON: " + std::string(what));
  }
  if (!document.is_object() || !schema_is_one(document)) {
    return std::unexpected("schema " + schema_text(document) + ", expected 1");
  }
  json* apps = member(document, "apps");
  if (!apps || !apps->is_array()) return std::unexpected(std::string("no apps array"));
  Feed feed;
  for (json& entry : apps->get_ref<json::array_t&>()) {
    if (auto app = take_app(entry)) {
      feed.apps.push_back(std::move(*app));
      if (feed.apps.size() == kMaxApps) break;
    }
  }
  if (json* news = member(document, "announcements"); news && news->is_array()) {
    for (json& entry : news->get_ref<json::array_t&>()) {
      if (auto announcement = take_announcement(entry)) {
        feed.announcements.push_back(std::move(*announcement));
        if (feed.announcements.size() == kMaxAnnouncements) break;
      }
    }
  }
  return feed;
}

// ---- entries ----

bool App::is(std::string_view app_id) const {
  const std::string wanted = normalised(app_id);
  if (ios && ios->id && normalised(*ios->id) == wanted) return true;
  if (android && android->id && normalised(*android->id) == wanted) return true;
  return normalised(std::string(kPublisherPrefix) + token) == wanted;
}

bool Announcement::shows(std::string_view platform, std::string_view today) const {
  const bool here =
      platforms.empty() || std::any_of(platforms.begin(), platforms.end(), [&](const auto& word) {
        return equal_ignoring_case(word, platform);
      });
  return here && (!from || *from <= today) && (!until || today <= *until);
}

std::optional<std::string> pick(const Texts& texts, std::string_view locale,
                                std::string_view fallback) {
  if (texts.empty()) return std::nullopt;
  for (const auto& [tag, text] : texts) {
    if (equal_ignoring_case(tag, locale)) return text;
  }
  if (const std::string language = language_of(locale); !language.empty()) {
    for (const auto& [tag, text] : texts) {
      if (language_of(tag) == language) return text;
    }
  }
  for (const auto& [tag, text] : texts) {
    if (equal_ignoring_case(tag, fallback)) return text;
  }
  for (const auto& [tag, text] : texts) {
    if (equal_ignoring_case(tag, "en")) return text;
  }
  return texts.front().second;
}

bool safe_file_name(std::string_view token) {
  if (token.empty() || token.size() > 64) return false;
  const auto alnum = [](char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
  };
  if (!alnum(token.front())) return false;
  return std::all_of(token.begin(), token.end(),
                     [&](char c) { return alnum(c) || c == '-' || c == '.' || c == '_'; });
}

// ---- catalog ----

std::vector<Announcement> Catalog::news(std::string_view today) const {
  std::vector<Announcement> out;
  for (const Announcement& announcement : announcements) {
    if (announcement.shows(kPlatform, today)) out.push_back(announcement);
  }
  return out;
}

std::vector<App> Catalog::listed(StoreKind kind, std::string_view app_id) const {
  std::vector<App> out;
  for (const App& app : apps) {
    bool destination = false;
    switch (kind) {
      case StoreKind::Ios:
        destination = app.ios.has_value();
        break;
      case StoreKind::Android:
        destination = app.android.has_value();
        break;
      case StoreKind::Other:
        destination = app.page || app.ios || app.android;
        break;
    }
    if (destination && !app.is(app_id)) out.push_back(app);
  }
  return out;
}

std::shared_ptr<const Bytes> Catalog::icon(std::string_view token) const {
  auto found = icons.find(std::string(token));
  return found == icons.end() ? nullptr : found->second.bytes;
}

bool Catalog::differs(const Catalog& other) const {
  if (apps != other.apps || announcements != other.announcements) return true;
  return !std::equal(icons.begin(), icons.end(), other.icons.begin(), other.icons.end(),
                     [](const auto& a, const auto& b) {
                       return a.first == b.first && a.second.url == b.second.url;
                     });
}

Catalog Catalog::bundled_with(const Loader& loader) {
  Catalog catalog;
  auto document = loader("vesk-piece-hollin/apps.json");
  if (!document) {
    vesk_log::debug(kLogTarget, "Hollin: no bundled feed in this build");
    return catalog;
  }
  Feed feed;
  if (auto parsed = Feed::parse(*document)) {
    feed = std::move(*parsed);
  } else {
    vesk_log::warn(kLogTarget, "Hollin: the bundled feed does not parse: {}", parsed.error());
  }
  const vesk_spec::resource::AssetDir folder("vesk-piece-hollin/icons");
  for (const App& app : feed.apps) {
    if (!safe_file_name(app.token)) continue;
    auto name = folder.join(app.token + ".png");
    if (!name) continue;
    if (auto bytes = loader(*name)) {
      catalog.icons.insert_or_assign(
          app.token, Icon{app.icon.value_or(""), std::make_shared<const Bytes>(std::move(*bytes))});
    }
  }
  catalog.apps = std::move(feed.apps);
  catalog.announcements = std::move(feed.announcements);
  return catalog;
}

Catalog Catalog::bundled() {
  return bundled_with([](std::string_view name) -> std::optional<Bytes> {
    auto opened = vesk_spec::resource::resource(vesk_spec::resource::AssetName(name));
    if (!opened) return std::nullopt;
    return opened->to_vec();
  });
}

}  // namespace vesk_piece_hollin::feed
