// Announcements to assistive technologies, made through the thread's element tree.
#pragma once

#include <string_view>

namespace vesk_core::tree {

// Posts an accessibility announcement of the text (normal priority), through `with_tree`. While a
// conformance run records announcements, the text is recorded first.
void announce(std::string_view text);
// The same with high priority.
void announce_urgent(std::string_view text);

}  // namespace vesk_core::tree
