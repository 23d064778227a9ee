// The element-id catalogue as the automation protocol sees it: the declared id families, the
// resolution of an element id against them, and the evidence about element ids attached to
// failed replies (the family of the element a failed step named and how the step used it).
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "vesk_script_protocol/json_value.hpp"
#include "vesk_script_protocol/step.hpp"

namespace vesk_script_protocol::ids {

// One declared family of element ids.
struct IdDeclaration {
  std::string family;  // "::"-joined snake_case segments
  bool keyed = false;  // ids carry a percent-encoded key after a single colon
  std::string package;
  std::string version;
  std::vector<std::string> locations;
  bool operator==(const IdDeclaration&) const = default;
};

struct IdCatalog {
  std::uint32_t schema_version = 1;
  std::vector<IdDeclaration> declarations;  // in registry order

  // The declaration of the id's family (the first one with that name), or the message saying
  // why the id does not resolve. The key, when there is one, is checked but not returned.
  std::expected<IdDeclaration, std::string> resolve(std::string_view element_id) const;
  // Nothing, or the message: a version other than 1, or a family declared twice.
  std::expected<void, std::string> validate() const;

  JsonValue to_json() const;
  static std::expected<IdCatalog, DecodeError> from_json(const JsonValue& value);

  bool operator==(const IdCatalog&) const = default;
};

JsonValue to_json(const IdDeclaration& declaration);
std::expected<IdDeclaration, DecodeError> declaration_from_json(const JsonValue& value);

enum class EvidenceClass { Interaction, Assertion, Observed, Negative };

// "interaction", "assertion", "observed" or "negative".
std::string_view evidence_class_name(EvidenceClass value) noexcept;

struct IdEvidence {
  std::string family;
  EvidenceClass evidence_class = EvidenceClass::Interaction;  // written as "class"
  bool operator==(const IdEvidence&) const = default;
};

// {"class": ..., "family": ...} as a JSON value (the reply writer keeps "family" first).
JsonValue to_json(const IdEvidence& evidence);
std::expected<IdEvidence, DecodeError> evidence_from_json(const JsonValue& value);

}  // namespace vesk_script_protocol::ids
