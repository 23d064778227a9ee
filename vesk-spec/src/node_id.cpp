/*
 * Formats a node id as text: value 7 gives "NodeId(7)".
 */
#include "vesk_spec/node_id.hpp"

namespace vesk_spec {

std::string to_string(NodeId id) {
  return "NodeId(" + std::to_string(id.value) + ")";
}

}  // namespace vesk_spec
