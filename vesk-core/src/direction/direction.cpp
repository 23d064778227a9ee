// Layout direction of the thread and of locale tags.
#include <vesk_core/direction.hpp>

#include <algorithm>
#include <string>

namespace vesk_core {
namespace {
thread_local vesk_geometry::LayoutDirection g_direction =
    vesk_geometry::LayoutDirection::LeftToRight;
}  // namespace

vesk_geometry::LayoutDirection direction_of_locale(std::string_view tag) {
  std::string language(tag.substr(0, tag.find_first_of("_-")));
  for (char& c : language) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  static constexpr std::string_view kRightToLeft[] = {"ar", "he", "iw", "fa", "ur", "ps",
                                                      "sd", "ug", "yi", "dv", "ku"};
  const bool rtl = std::find(std::begin(kRightToLeft), std::end(kRightToLeft), language) !=
                   std::end(kRightToLeft);
  return rtl ? vesk_geometry::LayoutDirection::RightToLeft
             : vesk_geometry::LayoutDirection::LeftToRight;
}

void set_layout_direction(vesk_geometry::LayoutDirection direction) {
  g_direction = direction;
}

vesk_geometry::LayoutDirection layout_direction() {
  return g_direction;
}

}  // namespace vesk_core
