// Incoming application links: a link is a scheme, "://" and a route, and the framework navigates
// by the route alone.
#pragma once

#include <string>
#include <string_view>

namespace vesk_spec {

// Everything after the first "://" of the link; the whole text when it has none. The scheme is
// not examined, and query and fragment stay part of the route.
std::string route_of_url(std::string_view url);

}  // namespace vesk_spec
