/*
 * Maps an evidence class to its lower-case name in the JSON forms; a value outside the four
 * enumerators gives the interaction name.
 */
#include "vesk_script_protocol/ids.hpp"

namespace vesk_script_protocol::ids {

std::string_view evidence_class_name(EvidenceClass value) noexcept {
  switch (value) {
    case EvidenceClass::Interaction:
      return "interaction";
    case EvidenceClass::Assertion:
      return "assertion";
    case EvidenceClass::Observed:
      return "observed";
    case EvidenceClass::Negative:
      return "negative";
  }
  return "interaction";
}

}  // namespace vesk_script_protocol::ids
