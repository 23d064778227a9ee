#include "vesk_spec/window.hpp"

#include <algorithm>

namespace vesk_spec {

std::optional<std::string_view> WindowTabbing::group() const {
  if (std::holds_alternative<Automatic>(*this)) return "vesk.normal";
  if (const auto* group = std::get_if<Group>(this)) return group->name;
  if (const auto* preferred = std::get_if<Preferred>(this)) return preferred->name;
  return std::nullopt;
}

WindowOptions WindowOptions::with_key(std::string value) && {
  key = std::move(value);
  return std::move(*this);
}

WindowOptions WindowOptions::with_title(std::string value) && {
  title = std::move(value);
  title_fn = nullptr;
  return std::move(*this);
}

WindowOptions WindowOptions::with_version(std::string value) && {
  version = std::move(value);
  return std::move(*this);
}

WindowOptions WindowOptions::with_tabbing(WindowTabbing value) && {
  tabbing = std::move(value);
  return std::move(*this);
}

bool operator==(const WindowOptions& a, const WindowOptions& b) {
  return a.title == b.title && a.width == b.width && a.height == b.height &&
         a.version == b.version && a.key == b.key && a.frame_name == b.frame_name &&
         a.tabbing == b.tabbing && a.min_size == b.min_size && a.max_size == b.max_size &&
         a.placement == b.placement && a.resizable == b.resizable && a.chrome == b.chrome &&
         a.start_hidden == b.start_hidden && a.title_fn == b.title_fn &&
         a.catalog_locale == b.catalog_locale && std::ranges::equal(a.catalogs, b.catalogs) &&
         a.app_name == b.app_name && a.kind == b.kind && a.shadow == b.shadow &&
         a.fit_content == b.fit_content && a.backdrop == b.backdrop;
}

std::string_view to_string(WindowState state) {
  static constexpr std::string_view kNames[] = {"Normal", "Minimized", "Maximized", "Fullscreen"};
  const auto index = static_cast<std::size_t>(state);
  return index < std::size(kNames) ? kNames[index] : std::string_view();
}

std::string_view to_string(WidthClass width) {
  static constexpr std::string_view kNames[] = {"Compact", "Medium", "Expanded", "Large",
                                                "ExtraLarge"};
  const auto index = static_cast<std::size_t>(width);
  return index < std::size(kNames) ? kNames[index] : std::string_view();
}

std::string_view to_string(HeightClass height) {
  static constexpr std::string_view kNames[] = {"Compact", "Medium", "Expanded"};
  const auto index = static_cast<std::size_t>(height);
  return index < std::size(kNames) ? kNames[index] : std::string_view();
}

std::string to_string(const SizeClass& size_class) {
  std::string text = "SizeClass { width: ";
  text += to_string(size_class.width);
  text += ", height: ";
  text += to_string(size_class.height);
  text += " }";
  return text;
}

}  // namespace vesk_spec
