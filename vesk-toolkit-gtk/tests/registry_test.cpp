// The image registry and exports: decoding, encoding with a size limit and a quality, released
// bitmaps, EXIF and resolution metadata, bitmaps painted on the painting threads, PDF documents
// checked by pdfinfo, and the installed font families.
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <libexif/exif-data.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "exif_library.hpp"
#include "registry_internal.hpp"
#include "support.hpp"
#include "vesk_spec/draw_op.hpp"
#include "vesk_spec/image_jobs.hpp"

namespace vesk_toolkit_gtk {
namespace {

using testing::pump_until;
using vesk_spec::ImageError;
using vesk_spec::ImageFormat;
namespace ev = vesk_spec::event;

// Encodes a pixbuf in memory with gdk-pixbuf's own savers, so the inputs of these tests do not
// come from the toolkit's encoder. The options are name and value pairs that the saver
// understands, such as x-dpi for PNG.
std::vector<std::uint8_t> saved(GdkPixbuf* pixbuf, const char* type,
                                std::vector<std::pair<const char*, const char*>> options = {}) {
  // The save call takes two parallel arrays of non-const strings, hence the const_cast. Only the
  // pointers are copied here, so the option strings must outlive the call.
  std::vector<char*> keys, values;
  for (const auto& [k, v] : options) {
    keys.push_back(const_cast<char*>(k));
    values.push_back(const_cast<char*>(v));
  }
  // Both arrays need a closing null because the call takes no count. With no options they hold
  // just that null.
  keys.push_back(nullptr);
  values.push_back(nullptr);
  gchar* buffer = nullptr;
  gsize size = 0;
  EXPECT_TRUE(gdk_pixbuf_save_to_bufferv(pixbuf, &buffer, &size, type, keys.data(), values.data(),
                                         nullptr));
  // The buffer belongs to GLib's allocator, so the bytes are copied into the vector before g_free.
  std::vector<std::uint8_t> bytes(buffer, buffer + size);
  g_free(buffer);
  return bytes;
}

std::vector<std::uint8_t> image_bytes(
    int width, int height, const char* type,
    std::vector<std::pair<const char*, const char*>> options = {}) {
  // A new pixbuf has uninitialised pixels, so it is filled to make the encoded bytes repeatable.
  // The colour is packed as RGBA, and its last byte has no effect because the pixbuf has no alpha
  // channel.
  GdkPixbuf* pixbuf = gdk_pixbuf_new(GDK_COLORSPACE_RGB, FALSE, 8, width, height);
  gdk_pixbuf_fill(pixbuf, 0x3366ccff);
  auto bytes = saved(pixbuf, type, std::move(options));
  g_object_unref(pixbuf);
  return bytes;
}

// The pixel size of encoded bytes.
std::pair<int, int> size_of(const std::vector<std::uint8_t>& bytes) {
  GdkPixbufLoader* loader = gdk_pixbuf_loader_new();
  gdk_pixbuf_loader_write(loader, bytes.data(), bytes.size(), nullptr);
  // Closing tells the loader that no more data will come, which completes the decoding. It has to
  // happen before the pixbuf is asked for and before the loader is released.
  gdk_pixbuf_loader_close(loader, nullptr);
  // The loader keeps ownership of this pixbuf, so its size is read before the loader is
  // unreferenced and the pixbuf itself is not. Bytes that give no pixbuf yield {-1, -1}, which
  // matches no real size.
  GdkPixbuf* pixbuf = gdk_pixbuf_loader_get_pixbuf(loader);
  std::pair<int, int> out{-1, -1};
  if (pixbuf != nullptr) out = {gdk_pixbuf_get_width(pixbuf), gdk_pixbuf_get_height(pixbuf)};
  g_object_unref(loader);
  return out;
}

// A JPEG carrying EXIF fields: orientation 6 and an original date.
std::vector<std::uint8_t> jpeg_with_exif() {
  ExifData* exif = exif_data_new();
  exif_data_set_byte_order(exif, EXIF_BYTE_ORDER_INTEL);
  ExifEntry* orientation = exif_entry_new();
  // The entry must be in its directory before it is initialised, because libexif looks up the byte
  // order through the parent. Initialising then allocates the data that the next line writes to.
  exif_content_add_entry(exif->ifd[EXIF_IFD_0], orientation);
  exif_entry_initialize(orientation, EXIF_TAG_ORIENTATION);
  exif_set_short(orientation->data, EXIF_BYTE_ORDER_INTEL, 6);
  // The directory holds its own reference, so dropping this one leaves the entry alive until the
  // whole EXIF data is released.
  exif_entry_unref(orientation);
  ExifEntry* date = exif_entry_new();
  exif_content_add_entry(exif->ifd[EXIF_IFD_EXIF], date);
  exif_entry_initialize(date, EXIF_TAG_DATE_TIME_ORIGINAL);
  // An EXIF date is 19 characters plus a closing zero, so the 20 bytes copied include the
  // literal's terminator.
  std::memcpy(date->data, "2024:05:06 07:08:09", 20);
  exif_entry_unref(date);
  unsigned char* data = nullptr;
  unsigned size = 0;
  exif_data_save_data(exif, &data, &size);
  exif_data_unref(exif);
  const std::vector<std::uint8_t> plain = image_bytes(8, 8, "jpeg");
  // The EXIF segment goes right after the two-byte start marker, and the rest of the plain JPEG
  // follows it unchanged.
  std::vector<std::uint8_t> out(plain.begin(), plain.begin() + 2);  // FF D8
  // A JPEG segment length counts its own two bytes but not the marker, and is stored high byte
  // first. A payload of 300 bytes gives 302, written as 01 2E.
  const unsigned length = size + 2;
  out.insert(out.end(), {0xFF, 0xE1, static_cast<std::uint8_t>(length >> 8),
                         static_cast<std::uint8_t>(length & 0xFF)});
  out.insert(out.end(), data, data + size);
  out.insert(out.end(), plain.begin() + 2, plain.end());
  free(data);
  return out;
}

class RegistryTest : public ShownWindowTest {
 protected:
  // Picks the events of one type out of the recorded ones, in the order they arrived. The results
  // are copies, so they stay valid when the event list is cleared.
  template <typename E>
  std::vector<E> events_of() const {
    std::vector<E> out;
    for (const auto& [node, event] : events) {
      if (const auto* e = std::get_if<E>(&event)) out.push_back(*e);
    }
    return out;
  }

  // Encodes and returns the answer at once. No loop is pumped, so the event has to arrive during
  // the call itself, exactly once and with the same request number.
  std::expected<std::vector<std::uint8_t>, ImageError> encode(vesk_spec::BitmapId id,
                                                              vesk_spec::EncodeRequest request) {
    events.clear();
    toolkit.encode_image(77, id, request);
    const auto encoded = events_of<ev::ImageEncoded>();
    EXPECT_EQ(encoded.size(), 1u);
    EXPECT_EQ(encoded.at(0).request, 77u);
    return encoded.at(0).result;
  }

  // Renders and waits for the answer.
  std::expected<vesk_spec::BitmapInfo, vesk_spec::ExportError> render(
      vesk_spec::BitmapId id, const std::vector<vesk_spec::DrawOp>& ops, vesk_geometry::Size size,
      double scale) {
    // An earlier BitmapRendered event would end the wait below immediately and be returned as this
    // answer, so the list is emptied first.
    events.clear();
    toolkit.render_bitmap(31, id, ops, size, scale);
    // The painting happens on other threads, so the main loop has to run until the answer is
    // delivered.
    EXPECT_TRUE(pump_until([&] { return !events_of<ev::BitmapRendered>().empty(); }));
    const auto rendered = events_of<ev::BitmapRendered>();
    EXPECT_EQ(rendered.at(0).request, 31u);
    return rendered.at(0).result;
  }
};

TEST_F(RegistryTest, DecodedImagesAreRegisteredWithTheirFacts) {
  toolkit.decode_image(5, 40, image_bytes(300, 200, "png"));
  auto decoded = events_of<ev::ImageDecoded>();
  ASSERT_EQ(decoded.size(), 1u);
  EXPECT_EQ(decoded[0].request, 5u);
  ASSERT_TRUE(decoded[0].result.has_value());
  vesk_spec::BitmapInfo expected;
  expected.pixels = {300, 200};
  expected.scale = 1;
  expected.format = ImageFormat::Png;
  expected.has_alpha = false;
  EXPECT_EQ(*decoded[0].result, expected);
  EXPECT_EQ(toolkit.image_info(40), expected);

  const std::vector<std::uint8_t> junk{'n', 'o', 't', ' ', 'a', 'n', ' ', 'i', 'm', 'a', 'g', 'e'};
  toolkit.decode_image(6, 41, junk);
  // The events were not cleared, so the list still starts with the first decode and the new answer
  // is at the back.
  decoded = events_of<ev::ImageDecoded>();
  EXPECT_EQ(decoded.back().result, std::unexpected(ImageError::Undecodable));
  EXPECT_FALSE(toolkit.image_info(41).has_value());
}

TEST_F(RegistryTest, EncodingScalesDownToTheLimitClampsTheQualityAndKnowsItsFormats) {
  ASSERT_TRUE(render(1, {}, {4000, 3000}, 1).has_value());
  // The limit applies to the longer side and the shape is kept: 4000 becomes 1000, and 3000 * 1000
  // / 4000 gives 750.
  auto limited = encode(1, {ImageFormat::Png, std::nullopt, 1000});
  ASSERT_TRUE(limited.has_value());
  EXPECT_EQ(size_of(*limited), (std::pair{1000, 750}));
  // A limit above the longer side changes nothing, as images are not scaled up.
  auto roomy = encode(1, {ImageFormat::Png, std::nullopt, 8000});
  ASSERT_TRUE(roomy.has_value());
  EXPECT_EQ(size_of(*roomy), (std::pair{4000, 3000}));

  toolkit.decode_image(2, 2, image_bytes(16, 16, "png"));
  // Clamping is checked by comparing bytes: 1.7 must encode just like 1.0, and -0.2 just like 0.0.
  EXPECT_EQ(encode(2, {ImageFormat::Jpeg, 1.7, std::nullopt}),
            encode(2, {ImageFormat::Jpeg, 1.0, std::nullopt}));
  EXPECT_EQ(encode(2, {ImageFormat::Jpeg, -0.2, std::nullopt}),
            encode(2, {ImageFormat::Jpeg, 0.0, std::nullopt}));
  // Without this check the two comparisons above would also pass if the quality were ignored.
  EXPECT_NE(encode(2, {ImageFormat::Jpeg, 0.0, std::nullopt}),
            encode(2, {ImageFormat::Jpeg, 1.0, std::nullopt}));

  EXPECT_EQ(toolkit.encode_formats(),
            (std::vector{ImageFormat::Png, ImageFormat::Jpeg, ImageFormat::Tiff, ImageFormat::Bmp,
                         ImageFormat::Gif}));
  for (const ImageFormat format : toolkit.encode_formats()) {
    const auto bytes = encode(2, {format, std::nullopt, std::nullopt});
    ASSERT_TRUE(bytes.has_value()) << vesk_spec::to_string(format);
    // The format is recognised from the bytes themselves, so an encoder that wrote another format
    // under this name would fail here.
    EXPECT_EQ(vesk_spec::sniff_image_format(*bytes), format);
    EXPECT_EQ(size_of(*bytes), (std::pair{16, 16}));
  }
  // These formats exist in the enum but are not in the list above, so asking for them gives an
  // error and no substitute format.
  for (const ImageFormat format : {ImageFormat::Webp, ImageFormat::Heif}) {
    EXPECT_EQ(encode(2, {format, std::nullopt, std::nullopt}),
              std::unexpected(ImageError::CannotEncode));
  }

  toolkit.release_image(2);
  EXPECT_FALSE(toolkit.image_info(2).has_value());
  const auto released = encode(2, {ImageFormat::Png, std::nullopt, std::nullopt});
  ASSERT_FALSE(released.has_value());
  EXPECT_EQ(vesk_spec::to_string(released.error()), "the image was released");
  toolkit.release_image(2);  // again: nothing happens
}

TEST_F(RegistryTest, WithoutLibexifAJpegDecodesWithoutExifFields) {
  // A fresh process, so that libexif is not loaded yet when the test chooses its file.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The statement runs in a child process, so the replaced library name does not reach the other
  // tests. The child reports through its exit code, and std::_Exit ends it without running
  // destructors or exit handlers. The image must still decode and have properties, just with no
  // EXIF fields in them.
  EXPECT_EXIT(
      {
        bool ok = use_exif_library_file_for_tests("libvesk-no-such-exif.so.12");
        toolkit.decode_image(1, 1, jpeg_with_exif());
        const auto properties = toolkit.image_properties(1);
        ok = ok && properties.has_value() && properties->entries.empty() &&
             !properties->orientation && !properties->capture_date;
        ok = ok && exif_library() == nullptr;
        std::_Exit(ok ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

TEST_F(RegistryTest, MetadataReportsExifFieldsAndAResolutionOtherThan72) {
  toolkit.decode_image(1, 1, jpeg_with_exif());
  const auto exif = toolkit.image_properties(1);
  ASSERT_TRUE(exif.has_value());
  EXPECT_EQ(exif->orientation, std::optional<std::uint16_t>(6));
  EXPECT_EQ(exif->capture_date, std::optional<std::string>("2024:05:06 07:08:09"));
  // The entry holds the number as text, not a description such as "Right-top", which
  // parse_orientation rejects below.
  EXPECT_NE(std::find(exif->entries.begin(), exif->entries.end(),
                      std::pair<std::string, std::string>{"Orientation", "6"}),
            exif->entries.end());

  toolkit.decode_image(2, 2, image_bytes(144, 144, "png", {{"x-dpi", "144"}, {"y-dpi", "144"}}));
  ASSERT_TRUE(toolkit.image_properties(2).has_value());
  // PNG stores whole pixels per metre: 144 dpi becomes 5669, which converts back to about 143.99.
  // Expecting exactly 144 therefore relies on rounding.
  EXPECT_EQ(toolkit.image_properties(2)->dpi, std::optional<double>(144));
  EXPECT_TRUE(toolkit.image_properties(2)->entries.empty());
  toolkit.decode_image(3, 3, image_bytes(72, 72, "png", {{"x-dpi", "72"}, {"y-dpi", "72"}}));
  // A resolution of 72 counts as the ordinary one and is reported as no value.
  EXPECT_EQ(toolkit.image_properties(3)->dpi, std::nullopt);
  EXPECT_FALSE(toolkit.image_properties(99).has_value());

  struct Case {
    const char* text;
    std::optional<std::uint16_t> value;
  };
  // The whole text must be digits after an optional plus sign, and the number must fit 16 bits, so
  // 65535 passes and 65536 does not. A lone plus, a minus sign or trailing letters give no value.
  for (const Case c :
       {Case{"6", 6}, Case{"+6", 6}, Case{"65535", 65535}, Case{"65536", {}}, Case{"6a", {}},
        Case{"", {}}, Case{"+", {}}, Case{"-1", {}}, Case{"Right-top", {}}}) {
    EXPECT_EQ(parse_orientation(c.text), c.value) << c.text;
  }
}

TEST_F(RegistryTest, BitmapsArePaintedAtTheirPixelSizeAndEmptyDrawingsAreRefused) {
  const std::vector<vesk_spec::DrawOp> ops{vesk_spec::DrawOp::Fill{
      vesk_spec::Shape::Rect{{{0, 0}, {10, 10}}},
      vesk_spec::Paint(vesk_spec::ink::Ink(vesk_geometry::Color{1, 0, 0, 1}))}};
  const auto painted = render(8, ops, {100, 50}, 2);
  ASSERT_TRUE(painted.has_value());
  // The pixel size is the drawing's size times the scale, 100 x 50 at 2 giving 200 x 100. The
  // format keeps its default, since these pixels were not decoded from a file.
  vesk_spec::BitmapInfo expected;
  expected.pixels = {200, 100};
  expected.scale = 2;
  expected.has_alpha = true;
  EXPECT_EQ(*painted, expected);
  EXPECT_EQ(toolkit.image_info(8), expected);
  const auto png = encode(8, {ImageFormat::Png, std::nullopt, std::nullopt});
  ASSERT_TRUE(png.has_value());
  EXPECT_EQ(size_of(*png), (std::pair{200, 100}));

  // A fractional pixel size is rounded up so the edge is not cut off: 10.2 gives 11, where
  // rounding to nearest would give 10.
  EXPECT_EQ(render(9, {}, {10.2, 5}, 1)->pixels.width, 11);

  // A drawing without a size answers the empty kind and leaves the bitmap under its id.
  const auto empty = render(8, ops, {0, 0}, 1);
  ASSERT_FALSE(empty.has_value());
  EXPECT_EQ(vesk_spec::to_string(empty.error()), "the drawing has no size or the PDF has no pages");
  EXPECT_EQ(toolkit.image_info(8), expected);
}

TEST_F(RegistryTest, PdfDocumentsKeepEachPagesSize) {
  const std::vector<vesk_spec::PdfPage> pages{{{}, {80, 80}}, {{}, {200, 100}}, {{}, {300, 150}}};
  toolkit.render_pdf(12, pages, {"Week", std::nullopt});
  const auto rendered = events_of<ev::PdfRendered>();
  ASSERT_EQ(rendered.size(), 1u);
  ASSERT_TRUE(rendered[0].result.has_value());
  // mkdtemp replaces the X characters in place, so this must be a writable array and not a pointer
  // to a literal.
  char folder[] = "/tmp/vesk-pdf-XXXXXX";
  ASSERT_NE(::mkdtemp(folder), nullptr);
  const std::string file = std::string(folder) + "/doc.pdf";
  // The stream is a temporary that closes at the end of this statement, so the file is fully
  // written before pdfinfo reads it.
  std::ofstream(file, std::ios::binary)
      .write(reinterpret_cast<const char*>(rendered[0].result->data()),
             static_cast<std::streamsize>(rendered[0].result->size()));
  gchar* out = nullptr;
  // The page range makes pdfinfo print a size line for each page instead of one for the first page
  // only.
  const gchar* argv[] = {"pdfinfo", "-f", "1", "-l", "3", file.c_str(), nullptr};
  ASSERT_TRUE(g_spawn_sync(nullptr, const_cast<gchar**>(argv), nullptr, G_SPAWN_SEARCH_PATH,
                           nullptr, nullptr, &out, nullptr, nullptr, nullptr));
  const std::string info = out != nullptr ? out : "";
  g_free(out);
  std::filesystem::remove_all(folder);
  // The searched text includes pdfinfo's column padding, so the spaces matter. The full output is
  // shown when a check fails.
  EXPECT_NE(info.find("Pages:           3"), std::string::npos) << info;
  EXPECT_NE(info.find("Page    1 size:  80 x 80 pts"), std::string::npos) << info;
  EXPECT_NE(info.find("Page    2 size:  200 x 100 pts"), std::string::npos) << info;
  EXPECT_NE(info.find("Page    3 size:  300 x 150 pts"), std::string::npos) << info;

  // A document without pages is answered with the Empty error. That answer is the last event,
  // after the one for the first document.
  toolkit.render_pdf(13, {}, {});
  EXPECT_EQ(events_of<ev::PdfRendered>().back().result,
            std::unexpected(vesk_spec::ExportError(vesk_spec::ExportError::Empty{})));
}

TEST_F(RegistryTest, FontFamiliesListTheInstalledFacesByWeight) {
  const auto families = toolkit.font_families();
  ASSERT_FALSE(families.empty());
  const vesk_spec::FontFamilyInfo* dejavu = nullptr;
  // Iterating by reference matters, because the pointer kept below must refer to the element in
  // families and not to a loop copy.
  for (const auto& family : families) {
    EXPECT_FALSE(family.name.starts_with(".")) << family.name;
    if (family.name == "DejaVu Sans") dejavu = &family;
  }
  ASSERT_NE(dejavu, nullptr);
  EXPECT_TRUE(dejavu->has_bold());
  bool regular = false;
  for (const auto& face : dejavu->faces) {
    // One face has to be both regular in weight and upright; a regular italic together with an
    // upright bold would not count.
    regular = regular || (face.weight == vesk_spec::FontWeight::Regular && !face.italic);
  }
  EXPECT_TRUE(regular);
}

}  // namespace
}  // namespace vesk_toolkit_gtk
