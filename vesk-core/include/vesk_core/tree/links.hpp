// Links outside the application: opening a link with the system's default handler, asking which
// installed applications handle a link, and the allow-list of link schemes that may be opened at
// all (link targets come from synced notes, so a link is only handed to the system when its
// scheme is one the application accepts).
#pragma once

#include <vesk_core/root.hpp>

#include <vesk_spec/applications.hpp>

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vesk_core::tree::links {

// The links module's group of the per-thread root: the schemes set by the application (none
// until it sets them: the default list applies).
struct TlsGroupSlots {
  LoanedCell<std::optional<std::vector<std::string>>> schemes;
};

}  // namespace vesk_core::tree::links

VESK_CORE_ROOT_GROUP(vesk_core::tree::links::TlsGroupSlots)

namespace vesk_core::tree {

namespace links {
inline constexpr CellName<TlsGroupSlots, &TlsGroupSlots::schemes> URL_SCHEMES{};
}  // namespace links

// The scheme of the application's own links: the value of VESK_APP_SCHEME when it is set and not
// empty, else "fernquill".
std::string app_link_scheme();
// "http", "https", "mailto" and the application's own scheme (the value of VESK_APP_SCHEME
// when it is set and not empty, else "fernquill").
std::vector<std::string> default_url_schemes();
// The schemes links may have to be opened, in lower case: the list the application set, else
// the default list.
std::vector<std::string> allowed_url_schemes();
// Replaces the allowed schemes (compared without regard to ASCII case; an empty list refuses
// every link). Main thread.
void set_allowed_url_schemes(std::vector<std::string> schemes);
// Goes back to the default list.
void reset_allowed_url_schemes();
// The scheme the link starts with ("https" of «HTTPS://a»): a letter followed by letters,
// digits, "+", "-" or ".", then ":"; none when the text does not start with one.
std::optional<std::string_view> url_scheme(std::string_view url);
// Whether the link starts with an allowed scheme. A refused link is logged (a warning with the
// target "vesk_core::tree" that names the scheme, never the whole link) and false is answered.
bool check_url_scheme(std::string_view url);

// Opens the link outside the application, through one tree access (fatal without a tree or
// while it is in use). A link whose scheme is not allowed is logged and not opened.
void open_url(std::string_view url);
// The installed application that opens "https" links by default; none when there is none. The
// back end's error is passed on.
std::expected<std::optional<vesk_spec::applications::Application>,
              vesk_spec::applications::ApplicationError>
default_browser();
// The installed applications that can open what the query names, and the default one.
std::expected<vesk_spec::applications::ApplicationHandlers,
              vesk_spec::applications::ApplicationError>
application_handlers(const vesk_spec::applications::ApplicationQuery& query);

}  // namespace vesk_core::tree
