// Catalog warnings that may be raised before the process has a logger: written at once when a
// record would be written, otherwise kept until a logger is installed.
#pragma once

#include <string>

namespace vesk_localization::detail {

// Writes `message` as a Warn record of target "vesk_localization", or keeps it.
void catalog_warning(std::string message);
// Writes the kept warnings when a logger is installed now.
void flush_deferred_if_logger();

}  // namespace vesk_localization::detail
