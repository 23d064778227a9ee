// The records of image and export jobs a back end runs for the framework: what an image encode
// asks for, the metadata of a kept bitmap, and the pages and document information of a PDF.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "vesk_geometry/geometry.hpp"
#include "vesk_spec/draw_op.hpp"
#include "vesk_spec/image.hpp"

namespace vesk_spec {

// An encode of a kept bitmap: the format, an optional quality (0 to 1, for lossy formats) and an
// optional maximum side in pixels (the bitmap is scaled down to fit).
struct EncodeRequest {
  ImageFormat format = ImageFormat::Png;
  std::optional<double> quality;
  std::optional<std::uint32_t> max_size;

  bool operator==(const EncodeRequest&) const = default;
};

// The metadata of a kept bitmap: as text, and the facts a back end reads from it.
struct ImageProperties {
  std::string text;
  // Pixels per inch, when the image says and it is not 72.
  std::optional<double> dpi;
  // The EXIF fields as name and value, in the order the image holds them.
  std::vector<std::pair<std::string, std::string>> entries;
  std::optional<std::string> capture_date;  // EXIF DateTimeOriginal
  std::optional<std::uint16_t> orientation;  // EXIF Orientation, 1 to 8

  bool operator==(const ImageProperties&) const = default;
};

// Written into the PDF's title and author entries.
struct PdfInfo {
  std::optional<std::string> title;
  std::optional<std::string> author;

  bool operator==(const PdfInfo&) const = default;
};

// One page of a PDF job: its drawing and its size in points.
struct PdfPage {
  std::vector<DrawOp> ops;
  vesk_geometry::Size size;

  bool operator==(const PdfPage&) const = default;
};

}  // namespace vesk_spec
