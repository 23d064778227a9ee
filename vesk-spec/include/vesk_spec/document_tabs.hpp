// The patch that shows or hides a node's document-tab chrome; what the flag means is up to the
// back end that consumes it.
#pragma once

namespace vesk_spec::props {

struct DocumentTabsPatch {
  bool shown = false;
  bool operator==(const DocumentTabsPatch&) const = default;
};

}  // namespace vesk_spec::props
