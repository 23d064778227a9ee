// Links opened outside the application: the allow-list of link schemes, and the free functions
// that reach the back end's link and application services through one tree access.
#include "tree_internal.hpp"

#include <vesk_core/tree/access.hpp>
#include <vesk_core/tree/links.hpp>

#include <vesk_core/conformance/run_state.hpp>

#include <vesk_log/log.hpp>
#include <vesk_process/env.hpp>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>
#include <utility>
#include <vesk_process/ascii.hpp>

namespace vesk_core::tree {

namespace {

// Decides which link schemes are allowed and passes links and application queries on to the tree.
// The list in links::URL_SCHEMES is used if one was set; otherwise the defaults are built on each
// call, with the application's own scheme among them. Schemes are compared in lower case, so both
// sides are lowered before check_url_scheme compares them.
constexpr std::string_view kDefaultAppScheme = "fernquill";

using vesk_process::ascii::is_letter;

std::string lower_ascii(std::string_view text) {
  return vesk_process::ascii::lowered(text);
}

}  // namespace

// A variable that is set but empty counts as not set. The value is returned as written;
// default_url_schemes lowers it.
std::string app_link_scheme() {
  if (std::optional<std::string> value = vesk_process::env_text("VESK_APP_SCHEME");
      value && !value->empty()) {
    return std::move(*value);
  }
  return std::string(kDefaultAppScheme);
}

std::vector<std::string> default_url_schemes() {
  return {"http", "https", "mailto", lower_ascii(app_link_scheme())};
}

// Returns a copy of the list. A list that was set but is empty stays in force and allows nothing;
// only an unset one gives the defaults.
std::vector<std::string> allowed_url_schemes() {
  std::optional<std::vector<std::string>> set =
      links::URL_SCHEMES.with_shared([](const auto& schemes) { return schemes; });
  return set ? std::move(*set) : default_url_schemes();
}

void set_allowed_url_schemes(std::vector<std::string> schemes) {
  for (std::string& scheme : schemes) scheme = lower_ascii(scheme);
  // The old list is moved out and destroyed after the access to the slot has ended.
  std::optional<std::vector<std::string>> replaced =
      links::URL_SCHEMES.with([&](auto& slot) { return std::exchange(slot, std::move(schemes)); });
}

void reset_allowed_url_schemes() {
  std::optional<std::vector<std::string>> replaced =
      links::URL_SCHEMES.with([](auto& slot) { return std::exchange(slot, std::nullopt); });
}

std::optional<std::string_view> url_scheme(std::string_view url) {
  if (url.empty() || !is_letter(url.front())) return std::nullopt;
  for (std::size_t i = 1; i < url.size(); ++i) {
    const char c = url[i];
    if (c == ':') return url.substr(0, i);
    const bool scheme_char =
        is_letter(c) || (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.';
    if (!scheme_char) return std::nullopt;
  }
  return std::nullopt;
}

bool check_url_scheme(std::string_view url) {
  const std::optional<std::string_view> scheme = url_scheme(url);
  const std::vector<std::string> allowed = allowed_url_schemes();
  if (scheme) {
    const std::string lowered = lower_ascii(*scheme);
    if (std::find(allowed.begin(), allowed.end(), lowered) != allowed.end()) return true;
    vesk_log::warn(detail::kTarget,
                   "refused to open a link of scheme \"{}\": the allowed schemes are [{}]", lowered,
                   fmt::join(allowed, ", "));
  } else {
    vesk_log::warn(detail::kTarget,
                   "refused to open a link without a scheme: the allowed schemes are [{}]",
                   fmt::join(allowed, ", "));
  }
  return false;
}

void open_url(std::string_view url) {
  // While a conformance run records opened links, the link is kept there and nothing opens.
  if (conformance::intercept_open_url(url)) return;
  with_tree([&](TreeOps& tree) { tree.open_url(url); });
}

std::expected<std::optional<vesk_spec::applications::Application>,
              vesk_spec::applications::ApplicationError>
default_browser() {
  // The handler of https links is taken as the browser. A failed query is passed on as the error.
  auto handlers = application_handlers(
      vesk_spec::applications::ApplicationQuery{vesk_spec::applications::query::Scheme{"https"}});
  if (!handlers) return std::unexpected(std::move(handlers.error()));
  return std::move(handlers->default_handler);
}

std::expected<vesk_spec::applications::ApplicationHandlers,
              vesk_spec::applications::ApplicationError>
application_handlers(const vesk_spec::applications::ApplicationQuery& query) {
  return with_tree([&](TreeOps& tree) { return tree.application_handlers(query); });
}

}  // namespace vesk_core::tree
