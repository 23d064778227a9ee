// Evidence about element ids attached to failed replies: the family of the element a failed
// step named and how the step used it.
#pragma once

#include <string>
#include <string_view>

namespace vesk_script_protocol::ids {

enum class EvidenceClass { Interaction, Assertion, Observed, Negative };

// "interaction", "assertion", "observed" or "negative".
std::string_view evidence_class_name(EvidenceClass value) noexcept;

struct IdEvidence {
  std::string family;
  EvidenceClass evidence_class = EvidenceClass::Interaction;  // written as "class"
  bool operator==(const IdEvidence&) const = default;
};

}  // namespace vesk_script_protocol::ids
