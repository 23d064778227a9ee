/*
 * Builds a JSON library value in place inside JsonValue's own bytes and manages its lifetime by
 * hand. Constructors place the value, assignment works on the one already there, and the
 * destructor ends it, so the storage holds a live value from construction on. Factories and copies
 * of parts go through JsonAccess. The typed readers give a neutral result, such as 0 or an empty
 * view, when the kind doesn't match.
 */
#include "vesk_script_protocol/json_value.hpp"

#include <new>

#include "json_access.hpp"

namespace vesk_script_protocol {

// The constructors place a Json directly into the storage, so a library value that outgrew it
// would overwrite what lies behind; this stops the build instead.
static_assert(sizeof(Json) <= sizeof(JsonValue) && alignof(Json) <= 8,
              "JsonValue's storage must fit the JSON library's value");

namespace {
// launder is needed because the pointer is made from a byte array in which another object was
// constructed.
Json* slot(unsigned char* storage) noexcept {
  return std::launder(reinterpret_cast<Json*>(storage));
}
}  // namespace

// The library's default error handler throws on bytes that are not UTF-8, so the replacing one is
// passed; -1 means no line breaks or indentation.
std::string dump_compact(const Json& value) {
  return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

JsonValue::JsonValue() noexcept {
  new (storage_) Json();
}
JsonValue::JsonValue(std::nullptr_t) noexcept {
  new (storage_) Json(nullptr);
}
JsonValue::JsonValue(bool value) noexcept {
  new (storage_) Json(value);
}
JsonValue::JsonValue(std::string value) {
  new (storage_) Json(std::move(value));
}
JsonValue::JsonValue(std::string_view value) {
  new (storage_) Json(std::string(value));
}
JsonValue::JsonValue(const char* value) {
  new (storage_) Json(std::string(value));
}

// A non-negative integer is held as unsigned, as it is when read from text.
void JsonValue::init_signed(std::int64_t value) noexcept {
  if (value >= 0) {
    new (storage_) Json(static_cast<Json::number_unsigned_t>(value));
  } else {
    new (storage_) Json(static_cast<Json::number_integer_t>(value));
  }
}
void JsonValue::init_unsigned(std::uint64_t value) noexcept {
  new (storage_) Json(static_cast<Json::number_unsigned_t>(value));
}
void JsonValue::init_float(double value) noexcept {
  new (storage_) Json(static_cast<Json::number_float_t>(value));
}

JsonValue JsonValue::array(std::vector<JsonValue> elements) {
  // Started as an explicit array so that an empty list gives [] and not null.
  Json result = Json::array();
  for (auto& element : elements) result.push_back(std::move(JsonAccess::native(element)));
  return JsonAccess::wrap(std::move(result));
}

JsonValue JsonValue::object(std::map<std::string, JsonValue> members) {
  Json result = Json::object();
  for (auto& [key, member] : members) result[key] = std::move(JsonAccess::native(member));
  return JsonAccess::wrap(std::move(result));
}

std::optional<JsonValue> JsonValue::parse(std::string_view text) {
  // The false turns exceptions off: malformed or empty text, or text left over after the value,
  // comes back as a discarded value.
  Json parsed = Json::parse(text.begin(), text.end(), nullptr, false);
  if (parsed.is_discarded()) return std::nullopt;
  return JsonAccess::wrap(std::move(parsed));
}

JsonValue::JsonValue(const JsonValue& other) {
  new (storage_) Json(JsonAccess::native(other));
}
// The source is left holding a null, still a live value that its own destructor ends.
JsonValue::JsonValue(JsonValue&& other) noexcept {
  new (storage_) Json(std::move(JsonAccess::native(other)));
}
JsonValue& JsonValue::operator=(const JsonValue& other) {
  if (this != &other) *slot(storage_) = JsonAccess::native(other);
  return *this;
}
JsonValue& JsonValue::operator=(JsonValue&& other) noexcept {
  if (this != &other) *slot(storage_) = std::move(JsonAccess::native(other));
  return *this;
}
JsonValue::~JsonValue() {
  slot(storage_)->~Json();
}

JsonValue::Kind JsonValue::kind() const noexcept {
  switch (JsonAccess::native(*this).type()) {
    case Json::value_t::boolean:
      return Kind::Boolean;
    case Json::value_t::number_unsigned:
      return Kind::Unsigned;
    case Json::value_t::number_integer:
      return Kind::Signed;
    case Json::value_t::number_float:
      return Kind::Float;
    case Json::value_t::string:
      return Kind::String;
    case Json::value_t::array:
      return Kind::Array;
    case Json::value_t::object:
      return Kind::Object;
    default:
      return Kind::Null;
  }
}

bool JsonValue::as_boolean() const noexcept {
  const Json& json = JsonAccess::native(*this);
  return json.is_boolean() && json.get<bool>();
}

std::uint64_t JsonValue::as_unsigned() const noexcept {
  const Json& json = JsonAccess::native(*this);
  return json.is_number_unsigned() ? json.get<std::uint64_t>() : 0;
}

// Answers only for a value held as signed. init_signed holds 5 as unsigned, so it gives 0 here;
// callers go by kind() to pick the reader.
std::int64_t JsonValue::as_signed() const noexcept {
  const Json& json = JsonAccess::native(*this);
  return json.is_number_integer() && !json.is_number_unsigned() ? json.get<std::int64_t>() : 0;
}

// Takes all number types; integers beyond 2^53 may be rounded.
double JsonValue::as_double() const noexcept {
  const Json& json = JsonAccess::native(*this);
  return json.is_number() ? json.get<double>() : 0.0;
}

// The view points into this value and ends with its next change or destruction.
std::string_view JsonValue::as_string() const noexcept {
  const Json& json = JsonAccess::native(*this);
  if (!json.is_string()) return {};
  return json.get_ref<const std::string&>();
}

std::vector<JsonValue> JsonValue::elements() const {
  std::vector<JsonValue> result;
  const Json& json = JsonAccess::native(*this);
  if (!json.is_array()) return result;
  result.reserve(json.size());
  // Each element is a deep copy, so changing the result doesn't touch this value.
  for (const auto& element : json) result.push_back(JsonAccess::wrap(element));
  return result;
}

std::vector<std::pair<std::string, JsonValue>> JsonValue::members() const {
  std::vector<std::pair<std::string, JsonValue>> result;
  const Json& json = JsonAccess::native(*this);
  if (!json.is_object()) return result;
  result.reserve(json.size());
  for (const auto& [key, member] : json.items()) result.emplace_back(key, JsonAccess::wrap(member));
  return result;
}

std::string JsonValue::dump() const {
  return dump_compact(JsonAccess::native(*this));
}

// The library compares numbers across types, so an unsigned 1 equals a float 1.0.
bool operator==(const JsonValue& a, const JsonValue& b) noexcept {
  return JsonAccess::native(a) == JsonAccess::native(b);
}

}  // namespace vesk_script_protocol
