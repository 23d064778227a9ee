// Resolving element ids against the declared families and the JSON forms of the catalogue.
#include <set>
#include <string>

#include <fmt/format.h>

#include "../errors.hpp"
#include "../json_access.hpp"
#include "vesk_script_protocol/ids.hpp"

namespace vesk_script_protocol::ids {

namespace {

// The characters that may stand bare in an element key. check_key asks this twice: to accept a
// bare character, and to refuse an escape that spells one.
bool is_unreserved(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '.' || c == '_' || c == '~';
}

// Gives 0 to 15, or -1 for anything else. Lower-case a to f counts as invalid, so a byte has one
// accepted escape spelling: %C3 passes and %c3 does not.
int upper_hex_value(unsigned char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Strict UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF.
bool is_utf8(std::string_view bytes) {
  std::size_t i = 0;
  while (i < bytes.size()) {
    auto c = static_cast<unsigned char>(bytes[i]);
    std::size_t length;
    std::uint32_t code;
    if (c < 0x80) {
      ++i;
      continue;
    } else if (c >= 0xC2 && c <= 0xDF) {
      length = 2;
      code = c & 0x1F;
    } else if (c >= 0xE0 && c <= 0xEF) {
      length = 3;
      code = c & 0x0F;
    } else if (c >= 0xF0 && c <= 0xF4) {
      length = 4;
      code = c & 0x07;
    } else {
      // Reached by a stray continuation byte (80 to BF), by C0 and C1, which could only start
      // overlong forms, and by F5 to FF, which would lie above U+10FFFF.
      return false;
    }
    // A sequence cut off by the end of the input is refused here, which also keeps the loop below
    // inside the view.
    if (i + length > bytes.size()) return false;
    for (std::size_t k = 1; k < length; ++k) {
      auto next = static_cast<unsigned char>(bytes[i + k]);
      if ((next & 0xC0) != 0x80) return false;
      code = (code << 6) | (next & 0x3F);
    }
    // The lead byte alone doesn't settle these cases. E0 80 80 decodes to 0, below 0x800, so it is
    // overlong; ED A0 80 decodes to D800, a surrogate; F4 90 80 80 decodes to 110000, past the
    // last code point.
    if ((length == 3 && (code < 0x800 || (code >= 0xD800 && code <= 0xDFFF))) ||
        (length == 4 && (code < 0x10000 || code > 0x10FFFF))) {
      return false;
    }
    i += length;
  }
  return true;
}

// The position of the key separator: the first colon that is not part of a "::".
std::size_t key_separator(std::string_view id) {
  std::size_t i = 0;
  while (i < id.size()) {
    if (id[i] == ':') {
      if (i + 1 < id.size() && id[i + 1] == ':') {
        // Both colons are skipped as a pair, so nav::tab:home gives 8, and a:::b gives 3, the
        // third colon.
        i += 2;
        continue;
      }
      return i;
    }
    ++i;
  }
  return std::string_view::npos;
}

// Walks the key once, undoing escapes into `decoded`, and succeeds only if the key is already in
// its canonical spelling, so that equal keys are equal as text. caf%C3%A9 passes; caf%c3%a9 fails
// on hex case, %41 fails because A needs no escape, and a raw space fails as noncanonical.
std::expected<void, std::string> check_key(std::string_view key) {
  std::string decoded;
  for (std::size_t i = 0; i < key.size();) {
    auto c = static_cast<unsigned char>(key[i]);
    if (is_unreserved(c)) {
      decoded.push_back(static_cast<char>(c));
      ++i;
    } else if (c == '%') {
      // Two characters must follow the percent sign. For the key %4 the test is 2 >= 2, which
      // refuses before key[i + 2] is read.
      if (i + 2 >= key.size()) {
        return std::unexpected("noncanonical element key; use percent-encoded UTF-8");
      }
      int high = upper_hex_value(static_cast<unsigned char>(key[i + 1]));
      int low = upper_hex_value(static_cast<unsigned char>(key[i + 2]));
      if (high < 0 || low < 0) {
        return std::unexpected("element key escapes require uppercase hexadecimal");
      }
      auto byte = static_cast<unsigned char>(high * 16 + low);
      if (is_unreserved(byte)) return std::unexpected("unnecessary element key escape");
      decoded.push_back(static_cast<char>(byte));
      i += 3;
    } else {
      return std::unexpected("noncanonical element key; use percent-encoded UTF-8");
    }
  }
  // Checked on the decoded bytes as a whole, since one character may be spread over several
  // escapes: %C3%A9 is valid although neither byte is valid alone.
  if (!is_utf8(decoded)) return std::unexpected("element key is not UTF-8");
  return {};
}

// ---- JSON forms ----

using Fail = std::unexpected<DecodeError>;

std::string describe(const Json& json) {
  switch (json.type()) {
    case Json::value_t::null:
      return errors::describe_null();
    case Json::value_t::boolean:
      return errors::describe_boolean(json.get<bool>());
    case Json::value_t::number_unsigned:
      return errors::describe_unsigned(json.get<std::uint64_t>());
    case Json::value_t::number_integer:
      return errors::describe_signed(json.get<std::int64_t>());
    case Json::value_t::number_float:
      return errors::describe_float(json.get<double>());
    case Json::value_t::string:
      return errors::describe_string(json.get_ref<const std::string&>());
    case Json::value_t::array:
      return errors::describe_sequence();
    default:
      return errors::describe_map();
  }
}

// Reads one required member into `out`. An absent member and one of the wrong type give different
// errors, and a null counts as the wrong type. The primary template has no body, so a new field
// type needs its own specialisation.
template <class T>
std::expected<void, DecodeError> field(const Json& object, const char* name, T& out);

template <>
std::expected<void, DecodeError> field(const Json& object, const char* name, std::string& out) {
  auto it = object.find(name);
  if (it == object.end()) return Fail(DecodeError{errors::missing_field(name)});
  if (!it->is_string()) return Fail(DecodeError{errors::invalid_type(describe(*it), "a string")});
  out = it->get<std::string>();
  return {};
}

template <>
std::expected<void, DecodeError> field(const Json& object, const char* name, bool& out) {
  auto it = object.find(name);
  if (it == object.end()) return Fail(DecodeError{errors::missing_field(name)});
  if (!it->is_boolean()) return Fail(DecodeError{errors::invalid_type(describe(*it), "a boolean")});
  out = it->get<bool>();
  return {};
}

template <>
std::expected<void, DecodeError> field(const Json& object, const char* name,
                                       std::vector<std::string>& out) {
  auto it = object.find(name);
  if (it == object.end()) return Fail(DecodeError{errors::missing_field(name)});
  if (!it->is_array()) return Fail(DecodeError{errors::invalid_type(describe(*it), "a sequence")});
  out.clear();
  for (const auto& element : *it) {
    if (!element.is_string()) {
      return Fail(DecodeError{errors::invalid_type(describe(element), "a string")});
    }
    out.push_back(element.get<std::string>());
  }
  return {};
}

template <>
std::expected<void, DecodeError> field(const Json& object, const char* name, std::uint32_t& out) {
  auto it = object.find(name);
  if (it == object.end()) return Fail(DecodeError{errors::missing_field(name)});
  // The JSON library may hold a non-negative number in its signed type, so both types are taken.
  // 4294967295 is accepted, 4294967296 is an invalid value, -1 gets the signed message further
  // down, and 1.0 is an invalid type because it is stored as a float.
  if (it->is_number_unsigned() || (it->is_number_integer() && it->get<std::int64_t>() >= 0)) {
    auto value = it->get<std::uint64_t>();
    if (value > UINT32_MAX) {
      return Fail(DecodeError{errors::invalid_value(errors::describe_unsigned(value), "u32")});
    }
    out = static_cast<std::uint32_t>(value);
    return {};
  }
  if (it->is_number_integer()) {
    return Fail(DecodeError{
        errors::invalid_value(errors::describe_signed(it->get<std::int64_t>()), "u32")});
  }
  return Fail(DecodeError{errors::invalid_type(describe(*it), "u32")});
}

// Run before any field lookup, so that a value of the wrong shape is reported as such and not as a
// missing field.
std::expected<void, DecodeError> require_object(const Json& json, std::string_view what) {
  if (!json.is_object()) {
    return Fail(DecodeError{errors::invalid_type(describe(json), fmt::format("struct {}", what))});
  }
  return {};
}

// Each read runs only if the ones before it succeeded, so the error is that of the first bad field
// in this order, whatever the order in the text. Members with other names are ignored.
std::expected<IdDeclaration, DecodeError> declaration_from_native(const Json& json) {
  IdDeclaration declaration;
  std::expected<void, DecodeError> step = require_object(json, "IdDeclaration");
  if (step) step = field(json, "family", declaration.family);
  if (step) step = field(json, "keyed", declaration.keyed);
  if (step) step = field(json, "package", declaration.package);
  if (step) step = field(json, "version", declaration.version);
  if (step) step = field(json, "locations", declaration.locations);
  if (!step) return Fail(step.error());
  return declaration;
}

// evidence_from_json casts a position in this list to EvidenceClass, so the order has to follow
// the enumerators.
constexpr std::string_view kClassNames[] = {"interaction", "assertion", "observed", "negative"};

}  // namespace

// Splits the id at its key separator, finds the family by exact match, then checks that the id has
// a key exactly when the family is keyed, and last that the key is canonical. With a keyed family
// nav::tab, nav::tab:home resolves, while nav::tab alone has the wrong shape. The declaration
// comes back as a copy.
std::expected<IdDeclaration, std::string> IdCatalog::resolve(std::string_view element_id) const {
  std::size_t separator = key_separator(element_id);
  // With no separator the position is npos, and substr then takes the whole id as the family.
  std::string_view family = element_id.substr(0, separator);
  const IdDeclaration* found = nullptr;
  for (const auto& declaration : declarations) {
    if (declaration.family == family) {
      found = &declaration;
      break;
    }
  }
  if (!found) return std::unexpected("undeclared element ID " + errors::quoted(family));
  bool has_key = separator != std::string_view::npos;
  if (has_key != found->keyed) {
    return std::unexpected(
        fmt::format("element ID {} has wrong static/keyed shape", errors::quoted(element_id)));
  }
  if (has_key) {
    // Everything after the first separator is the key, so a further bare colon reaches check_key
    // and is refused there; it has to be written %3A.
    if (auto checked = check_key(element_id.substr(separator + 1)); !checked) {
      return std::unexpected(checked.error());
    }
  }
  return *found;
}

// resolve stops at the first declaration with a matching family, so a repeated family would hide
// the later one. from_json does not run this check itself.
std::expected<void, std::string> IdCatalog::validate() const {
  if (schema_version != 1) return std::unexpected("unsupported element registry version");
  std::set<std::string_view> seen;
  for (const auto& declaration : declarations) {
    if (!seen.insert(declaration.family).second) {
      return std::unexpected("duplicate registry family " + declaration.family);
    }
  }
  return {};
}

JsonValue to_json(const IdDeclaration& declaration) {
  Json json = Json::object();
  json["family"] = declaration.family;
  json["keyed"] = declaration.keyed;
  json["package"] = declaration.package;
  json["version"] = declaration.version;
  json["locations"] = declaration.locations;
  return JsonAccess::wrap(std::move(json));
}

std::expected<IdDeclaration, DecodeError> declaration_from_json(const JsonValue& value) {
  return declaration_from_native(JsonAccess::native(value));
}

JsonValue IdCatalog::to_json() const {
  Json json = Json::object();
  json["schema_version"] = schema_version;
  Json list = Json::array();
  for (const auto& declaration : declarations) {
    // The qualification is needed: inside this member function a plain to_json would find the
    // member and not the free function.
    list.push_back(JsonAccess::native(ids::to_json(declaration)));
  }
  json["declarations"] = std::move(list);
  return JsonAccess::wrap(std::move(json));
}

// The first bad declaration ends the reading with its error, so a partly loaded catalogue is not
// returned.
std::expected<IdCatalog, DecodeError> IdCatalog::from_json(const JsonValue& value) {
  const Json& json = JsonAccess::native(value);
  IdCatalog catalog;
  if (auto ok = require_object(json, "IdCatalog"); !ok) return Fail(ok.error());
  if (auto ok = field(json, "schema_version", catalog.schema_version); !ok) {
    return Fail(ok.error());
  }
  auto list = json.find("declarations");
  if (list == json.end()) return Fail(DecodeError{errors::missing_field("declarations")});
  if (!list->is_array()) {
    return Fail(DecodeError{errors::invalid_type(describe(*list), "a sequence")});
  }
  for (const auto& element : *list) {
    auto declaration = declaration_from_native(element);
    if (!declaration) return Fail(declaration.error());
    catalog.declarations.push_back(std::move(*declaration));
  }
  return catalog;
}

std::string_view evidence_class_name(EvidenceClass value) noexcept {
  auto index = static_cast<std::size_t>(value);
  return index < 4 ? kClassNames[index] : kClassNames[0];
}

JsonValue to_json(const IdEvidence& evidence) {
  Json json = Json::object();
  json["family"] = evidence.family;
  json["class"] = std::string(evidence_class_name(evidence.evidence_class));
  return JsonAccess::wrap(std::move(json));
}

std::expected<IdEvidence, DecodeError> evidence_from_json(const JsonValue& value) {
  const Json& json = JsonAccess::native(value);
  IdEvidence evidence;
  if (auto ok = require_object(json, "IdEvidence"); !ok) return Fail(ok.error());
  if (auto ok = field(json, "family", evidence.family); !ok) return Fail(ok.error());
  std::string name;
  if (auto ok = field(json, "class", name); !ok) return Fail(ok.error());
  for (std::size_t i = 0; i < 4; ++i) {
    if (kClassNames[i] == name) {
      evidence.evidence_class = static_cast<EvidenceClass>(i);
      return evidence;
    }
  }
  return Fail(DecodeError{
      errors::unknown_variant(name, "one of `interaction`, `assertion`, `observed`, `negative`")});
}

}  // namespace vesk_script_protocol::ids
