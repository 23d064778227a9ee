// Images as pieces and back ends exchange them: where an image comes from (`ImageSource`), its
// encoded format recognised from the first bytes with the pixel size read from the header alone
// (`ImageFormat`), and the failures of decoding and encoding (`ImageError`).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "vesk_spec/resource.hpp"

namespace vesk_spec {

// Where an image comes from.
struct ImageSource {
  // An image name, resolved with resource::resolve_image_file.
  struct Named {
    std::string name;
  };
  // Encoded image bytes; copies share the buffer.
  struct Bytes {
    std::shared_ptr<const std::vector<std::uint8_t>> bytes;
  };
  // An image the back end has already decoded, named by the back end's bitmap id.
  struct Decoded {
    std::uint64_t id = 0;
  };
  using Value = std::variant<Named, Bytes, Decoded>;
  Value value;

  ImageSource(Named named) : value(std::move(named)) {}
  ImageSource(Bytes bytes) : value(std::move(bytes)) {}
  ImageSource(Decoded decoded) : value(decoded) {}
  ImageSource(const resource::ImageName& name) : value(Named{name.str()}) {}
  ImageSource(const resource::VectorName& name) : value(Named{name.str()}) {}
  // Takes the bytes into a new shared buffer.
  ImageSource(std::vector<std::uint8_t> bytes)
      : value(Bytes{std::make_shared<const std::vector<std::uint8_t>>(std::move(bytes))}) {}

  // Named sources are equal by name, decoded ones by id, byte sources only when they share one
  // buffer (identity, not content).
  friend bool operator==(const ImageSource& a, const ImageSource& b);
};

// Debug text: Named("logo"), Bytes(120), Decoded(7).
std::string to_string(const ImageSource& source);

enum class ImageFormat : std::uint8_t { Png, Jpeg, Webp, Gif, Bmp, Tiff, Heif, Unknown };

// The case name ("Png", ...).
std::string_view to_string(ImageFormat format);

// The format recognised from the first bytes, or none; never Unknown.
std::optional<ImageFormat> sniff_image_format(std::span<const std::uint8_t> bytes);

// Pixel width and height read from an image header.
struct ImageDimensions {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  friend bool operator==(const ImageDimensions&, const ImageDimensions&) = default;
};

// The pixel size from the header of a PNG, JPEG, WebP, GIF or BMP image without decoding it;
// none for other formats, short or malformed headers.
std::optional<ImageDimensions> image_dimensions(std::span<const std::uint8_t> bytes);

enum class ImageError : std::uint8_t { Undecodable, CannotEncode, Unsupported, Released };

// The display text ("the bytes are not a decodable image", ...).
std::string_view to_string(ImageError error);

}  // namespace vesk_spec
