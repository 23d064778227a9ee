// The checks and ordering of application handler queries (main thread only).
#pragma once

#include <optional>
#include <string_view>
#include <vector>

#include "vesk_spec/applications.hpp"

namespace vesk_toolkit_gtk {

// A letter, then letters, digits, "+", "-" or ".".
bool valid_scheme(std::string_view text);
// Two non-empty runs of token characters around the first "/".
bool valid_mime_type(std::string_view text);
// Non-empty, without ".", "/", "\" or any white space.
bool valid_extension(std::string_view text);
// The default joins the list; then each application once (by id), ordered by name ignoring case,
// then by id.
std::vector<vesk_spec::applications::Application> sort_applications(
    std::vector<vesk_spec::applications::Application> all,
    const std::optional<vesk_spec::applications::Application>& default_handler);

}  // namespace vesk_toolkit_gtk
