// The presentation choice of a navigation host: from the requested presentation (or none, for an
// automatic choice), the tab preference, the back end's support of the navigation capabilities and
// the window's width class, which of split, stack, tabs and adaptive tabs the host shows, what the
// native host is told, and whether the content list is a column of the native host.
#pragma once

#include <vesk_process/support.hpp>
#include <vesk_spec/list_props.hpp>
#include <vesk_spec/window.hpp>

#include <cstdint>
#include <optional>

namespace vesk_pieces::nav {

// The back end's answers for the navigation capabilities, asked once when a host is built.
struct NavSupport {
  vesk_process::Support split = vesk_process::Support::Unsupported;
  vesk_process::Support tabs = vesk_process::Support::Unsupported;
  vesk_process::Support tabs_adaptive = vesk_process::Support::Unsupported;
  vesk_process::Support represent = vesk_process::Support::Unsupported;
  vesk_process::Support content_list = vesk_process::Support::Unsupported;

  // Asks the installed tree for NavSplit, NavTabs, NavTabsAdaptive, NavRepresent and
  // NavContentList, in this order.
  static NavSupport ask();

  bool operator==(const NavSupport&) const = default;
};

// What a host asked for.
struct NavRequest {
  std::optional<vesk_spec::props::NavPresentation> presentation;  // none: automatic
  std::uint8_t tab_preference = 2;
  bool has_content = false;  // the description has a content builder
};

struct PresentationChoice {
  vesk_spec::props::NavPresentation framework;  // what the host's presentation signal starts at
  vesk_spec::props::NavPresentation native;     // what the native host is told
  bool automatic = false;
  bool content_list = false;           // the content list is a column of the native host
  bool emulated_content_list = false;  // ... which the framework composes itself
};

// The effective tab preference: 0 behaves as 2 without tab support.
std::uint8_t effective_tab_preference(const NavSupport& support, std::uint8_t tab_preference);

// The framework presentation for a size class (none before the window was measured); used at
// build time and again whenever the size class changes.
vesk_spec::props::NavPresentation choose_presentation(
    const NavSupport& support, const NavRequest& request,
    std::optional<vesk_spec::SizeClass> size_class);

// The whole build-time choice.
PresentationChoice choose_at_build(const NavSupport& support, const NavRequest& request,
                                   std::optional<vesk_spec::SizeClass> size_class);

// How the presentation follows the window after the build.
enum class PresentationFollow : std::uint8_t {
  SizeClass = 0,     // recomputed from the window's size class
  BackEndEvent = 1,  // reported by the back end
  Fixed = 2,         // stays as chosen
};
PresentationFollow presentation_follow(const NavSupport& support, const NavRequest& request);

}  // namespace vesk_pieces::nav
