/*
 * Decides how navigation is shown, from what the back end supports, what the caller asked for and
 * the window's size class. NavSupport::ask gathers the capabilities, choose_presentation applies
 * the rules, and choose_at_build adds what the native node should be told where that differs.
 * presentation_follow says what may change the choice later. Apart from ask, the functions depend
 * only on their arguments.
 */
#include <vesk_pieces/nav/presentation.hpp>

#include <vesk_core/tree/access.hpp>

namespace vesk_pieces::nav {

namespace {

using vesk_process::Support;
using vesk_spec::WidthClass;
using vesk_spec::props::NavPresentation;

// Emulated support counts as supported here; places that need the real thing compare with
// Support::Native.
bool supported(Support support) {
  return support != Support::Unsupported;
}

}  // namespace

NavSupport NavSupport::ask() {
  NavSupport support;
  support.split = vesk_core::tree::capability(vesk_spec::Cap::NavSplit);
  support.tabs = vesk_core::tree::capability(vesk_spec::Cap::NavTabs);
  support.tabs_adaptive = vesk_core::tree::capability(vesk_spec::Cap::NavTabsAdaptive);
  support.represent = vesk_core::tree::capability(vesk_spec::Cap::NavRepresent);
  support.content_list = vesk_core::tree::capability(vesk_spec::Cap::NavContentList);
  return support;
}

std::uint8_t effective_tab_preference(const NavSupport& support, std::uint8_t tab_preference) {
  // Preference 0 leaves the choice open. Without tabs it becomes 2, which leads to the sidebar
  // rules.
  if (tab_preference == 0 && !supported(support.tabs)) return 2;
  return tab_preference;
}

// An explicit request wins over preference and size. Otherwise, with a native split, represent and
// adaptive tabs supported and preference 0, a Compact width gives Tabs, Medium gives AdaptiveTabs
// and anything wider Split.
NavPresentation choose_presentation(const NavSupport& support, const NavRequest& request,
                                    std::optional<vesk_spec::SizeClass> size_class) {
  const bool split_native = support.split == Support::Native;
  // An emulated split counts as none.
  const NavPresentation fallback = split_native ? NavPresentation::Split : NavPresentation::Stack;
  if (request.presentation) {
    switch (*request.presentation) {
      case NavPresentation::Split:
        return fallback;
      case NavPresentation::Stack:
        return NavPresentation::Stack;
      case NavPresentation::Tabs:
      case NavPresentation::AdaptiveTabs:
        return supported(support.tabs) ? *request.presentation : fallback;
    }
    return fallback;
  }
  const std::uint8_t preference = effective_tab_preference(support, request.tab_preference);
  if (preference == 1) return NavPresentation::Tabs;
  if (preference == 0) {
    const NavPresentation narrow =
        supported(support.tabs_adaptive) ? NavPresentation::Tabs : NavPresentation::Stack;
    // A back end that cannot change presentation later gets one that does not depend on the
    // current width.
    if (!supported(support.represent)) return split_native ? NavPresentation::Split : narrow;
    if (!split_native) return narrow;
    if (!size_class) return NavPresentation::Split;
    switch (size_class->width) {
      case WidthClass::Compact:
        return narrow;
      case WidthClass::Medium:
        return NavPresentation::AdaptiveTabs;
      case WidthClass::Expanded:
      case WidthClass::Large:
      case WidthClass::ExtraLarge:
        return NavPresentation::Split;
    }
    return NavPresentation::Split;
  }
  // Any other preference prefers a sidebar.
  if (!split_native) return NavPresentation::Stack;
  // A narrow window gets the stack only if the presentation can change again; otherwise the split
  // is kept for when the window widens.
  if (size_class && size_class->width == WidthClass::Compact && supported(support.represent)) {
    return NavPresentation::Stack;
  }
  return NavPresentation::Split;
}

// The framework and native values can differ only when changing presentation is emulated. For
// example, with a native split, preference 2, no explicit request and a Compact width, the
// framework value is Stack while the native one is Split.
PresentationChoice choose_at_build(const NavSupport& support, const NavRequest& request,
                                   std::optional<vesk_spec::SizeClass> size_class) {
  PresentationChoice choice;
  choice.automatic = !request.presentation.has_value();
  choice.framework = choose_presentation(support, request, size_class);
  choice.native = choice.framework;
  if (support.represent == Support::Emulated) {
    const std::uint8_t preference = effective_tab_preference(support, request.tab_preference);
    // Here both values start as Tabs whatever the size class, replacing the choice made above.
    if (supported(support.tabs_adaptive) && choice.automatic && supported(support.tabs) &&
        preference != 2) {
      choice.framework = NavPresentation::Tabs;
      choice.native = NavPresentation::Tabs;
    } else if (support.split == Support::Native && choice.automatic && preference != 1) {
      // The framework shows the narrow presentation itself inside a native split.
      choice.native = NavPresentation::Split;
    }
  }
  // Tested against the native value, so a framework showing Stack inside a native split can still
  // have a content list.
  choice.content_list = choice.native != NavPresentation::Tabs && supported(support.content_list) &&
                        request.has_content;
  choice.emulated_content_list = choice.content_list && support.content_list == Support::Emulated;
  return choice;
}

// An explicit presentation rules out following the size class, but an emulated back end still
// reports through its events.
PresentationFollow presentation_follow(const NavSupport& support, const NavRequest& request) {
  if (support.represent == Support::Native && support.split == Support::Native &&
      !request.presentation) {
    return PresentationFollow::SizeClass;
  }
  if (support.represent == Support::Emulated) return PresentationFollow::BackEndEvent;
  return PresentationFollow::Fixed;
}

}  // namespace vesk_pieces::nav
