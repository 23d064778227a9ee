// Members of the automation server's replies and the screenshots they carry.
#include <vesk_script_testing/reply.hpp>

#include <png.h>

namespace vesk_script_testing {

using vesk_script_protocol::JsonValue;

// Looks up fields in JSON replies and turns a screenshot carried as base64 text into RGBA pixels.
// A lookup copies the value out; the text and flag readers build on it and turn an absent or
// wrongly typed field into an empty string or false. Screenshot text goes through the base64
// decoder to the PNG decoder, whose picture is then read by pixel.
std::optional<JsonValue> member(const JsonValue& object, std::string_view key) {
  if (object.kind() != JsonValue::Kind::Object) return std::nullopt;
  for (auto& [name, value] : object.members()) {
    if (name == key) return value;
  }
  return std::nullopt;
}

std::string member_text(const JsonValue& object, std::string_view key) {
  const auto found = member(object, key);
  return found && found->kind() == JsonValue::Kind::String ? std::string(found->as_string())
                                                           : std::string();
}

bool ok(const JsonValue& reply) {
  const auto flag = member(reply, "ok");
  return flag && flag->kind() == JsonValue::Kind::Boolean && flag->as_boolean();
}

std::vector<std::uint8_t> from_base64(std::string_view text) {
  std::vector<std::uint8_t> bytes;
  std::uint32_t bits = 0;
  int count = 0;
  for (char c : text) {
    int v = -1;
    if (c >= 'A' && c <= 'Z') v = c - 'A';
    if (c >= 'a' && c <= 'z') v = c - 'a' + 26;
    if (c >= '0' && c <= '9') v = c - '0' + 52;
    if (c == '+') v = 62;
    if (c == '/') v = 63;
    // Characters outside the alphabet, such as `=` padding and line breaks, are skipped and add no
    // bits.
    if (v < 0) continue;
    bits = (bits << 6) | static_cast<std::uint32_t>(v);
    count += 6;
    if (count >= 8) {
      count -= 8;
      // `count` is the number of bits still held: two characters give 12, the upper 8 go out and 4
      // wait for the next character.
      bytes.push_back(static_cast<std::uint8_t>((bits >> count) & 0xff));
    }
  }
  return bytes;
}

std::array<std::uint8_t, 3> Picture::at(std::size_t x, std::size_t y) const {
  // Rows lie back to back at four bytes a pixel, so (1, 0) starts at byte 4. The caller keeps x
  // below width and y below height.
  const std::size_t i = (y * width + x) * 4;
  return {rgba[i], rgba[i + 1], rgba[i + 2]};
}

std::expected<Picture, std::string> decode_png(std::span<const std::uint8_t> bytes) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&image, bytes.data(), bytes.size()))
    return std::unexpected(std::string(image.message));
  image.format = PNG_FORMAT_RGBA;
  Picture picture;
  picture.width = image.width;
  picture.height = image.height;
  picture.rgba.resize(PNG_IMAGE_SIZE(image));
  // A row stride of 0 means rows without gaps, which `Picture::at` relies on.
  if (!png_image_finish_read(&image, nullptr, picture.rgba.data(), 0, nullptr)) {
    std::string message(image.message);
    png_image_free(&image);
    return std::unexpected(std::move(message));
  }
  return picture;
}

}  // namespace vesk_script_testing
