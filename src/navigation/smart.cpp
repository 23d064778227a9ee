// The smart view table, view titles, row summaries and the completion toggle.
#include <veskapp/navigation/middle.hpp>

#include <vesk_localization_ui/localized_text.hpp>

#include <array>
#include <cstdint>

namespace veskapp::navigation {

namespace smart_parts {

using vesk_localization_ui::tr;

struct SmartRow {
  std::string_view key;
  std::string_view icon;
  std::array<std::uint8_t, 3> rgb;
};

// The first row is the Inbox, which also stands for every key not listed.
constexpr std::array<SmartRow, 8> kSmart{{
    {"inbox", "inbox", {121, 101, 190}},
    {"today", "sun", {189, 112, 27}},
    {"planned", "calendar", {196, 89, 114}},
    {"starred", "star", {189, 112, 27}},
    {"all", "stack", {57, 121, 184}},
    {"notes", "kind_note", {36, 135, 114}},
    {"completed", "kind_todo", {36, 135, 114}},
    {"trash", "trash_bin", {115, 131, 150}},
}};

constexpr std::string_view kTagPrefix = "tag:";
constexpr std::size_t kSummaryCharacters = 120;

// The prefix of `text` holding at most `count` UTF-8 characters.
std::string_view first_characters(std::string_view text, std::size_t count) {
  std::size_t seen = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto byte = static_cast<unsigned char>(text[i]);
    if ((byte & 0xC0U) == 0x80U) continue;  // a continuation byte
    if (seen == count) return text.substr(0, i);
    ++seen;
  }
  return text;
}

}  // namespace smart_parts

SmartView smart(std::string_view key) {
  const smart_parts::SmartRow* row = &smart_parts::kSmart.front();
  for (const smart_parts::SmartRow& candidate : smart_parts::kSmart) {
    if (candidate.key == key) row = &candidate;
  }
  return SmartView{
      vesk_localization_ui::tr(row->key), vesk_spec::resource::VectorName(std::string(row->icon)),
      vesk_geometry::Color{row->rgb[0] / 255.0, row->rgb[1] / 255.0, row->rgb[2] / 255.0, 1.0}};
}

std::optional<std::string> scope_title(const scene::ItemMap& items, std::string_view key) {
  const auto found = items.find(key);
  if (found == items.end()) return std::nullopt;
  return scene::name(*found->second);
}

std::string view_title(const scene::ItemMap& items, const std::optional<std::string>& view) {
  if (!view) return smart("").title.format();
  const std::string& key = *view;
  if (key.size() >= smart_parts::kTagPrefix.size() && key.starts_with(smart_parts::kTagPrefix)) {
    return key.substr(smart_parts::kTagPrefix.size());
  }
  if (std::optional<std::string> name = scope_title(items, key)) return *std::move(name);
  return smart(key).title.format();
}

std::string summary(const model::Document& document, const scene::Scene& scene) {
  const std::string_view due = document.get("due");
  if (!due.empty()) {
    const bool overdue = due < std::string_view(scene.today.get()) && !document.flag("done");
    return vesk_localization_ui::tr(overdue ? "overdue" : "due_on")
        .arg("date", std::string(due))
        .format();
  }
  const std::vector<std::string> tags = document.tags();
  if (!tags.empty()) {
    std::string joined;
    for (const std::string& tag : tags) {
      if (!joined.empty()) joined += ", ";
      joined += tag;
    }
    return joined;
  }
  std::string_view line = document.get("body");
  if (const std::size_t end = line.find('\n'); end != std::string_view::npos) {
    line = line.substr(0, end);
    if (line.ends_with('\r')) line.remove_suffix(1);
  }
  return std::string(smart_parts::first_characters(line, smart_parts::kSummaryCharacters));
}

void change_done(const scene::Scene& scene, const model::Document& document) {
  const std::string value = document.get("done") == "1" ? "0" : "1";
  scene.edit(document.id, "done", value);
}

}  // namespace veskapp::navigation
