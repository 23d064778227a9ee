// GIF encoding with giflib: one frame, a palette made from the image (its own colours when it
// has few enough, otherwise a median cut of them), and one palette entry kept for transparency
// when the image has pixels that are more transparent than opaque.
#include <vesk_platform_drawing/engine.hpp>

#include <gif_lib.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <unordered_map>

namespace vesk_platform_drawing {
namespace {

// Appends what giflib writes to the vector named by the file's user data.
int append_bytes(GifFileType* gif, const GifByteType* data, int length) {
  auto* out = static_cast<std::vector<std::uint8_t>*>(gif->UserData);
  out->insert(out->end(), data, data + length);
  return length;
}

// One colour of the image with the number of pixels that have it.
struct Counted {
  std::array<std::uint8_t, 3> rgb;
  std::uint32_t count;
};

// Median cut: splits the colours into at most `room` boxes, always cutting the box whose widest
// channel spans most, at the pixel-weighted median of that channel. Each box's colour is the
// pixel-weighted mean of its colours. Reorders `colours`; returns each colour's box by its key.
std::vector<GifColorType> median_cut(std::vector<Counted>& colours, int room,
                                     std::unordered_map<std::uint32_t, GifByteType>& box_of) {
  struct Box {
    std::size_t begin;
    std::size_t end;
    int channel = 0;
    int span = 0;
  };
  auto measure = [&](Box& box) {
    std::array<int, 3> low{255, 255, 255}, high{0, 0, 0};
    for (std::size_t i = box.begin; i < box.end; ++i) {
      for (int c = 0; c < 3; ++c) {
        low[c] = std::min<int>(low[c], colours[i].rgb[c]);
        high[c] = std::max<int>(high[c], colours[i].rgb[c]);
      }
    }
    box.channel = 0;
    for (int c = 1; c < 3; ++c) {
      if (high[c] - low[c] > high[box.channel] - low[box.channel]) box.channel = c;
    }
    box.span = high[box.channel] - low[box.channel];
  };
  std::vector<Box> boxes{{0, colours.size()}};
  measure(boxes[0]);
  while (static_cast<int>(boxes.size()) < room) {
    auto widest = std::max_element(boxes.begin(), boxes.end(),
                                   [](const Box& a, const Box& b) { return a.span < b.span; });
    if (widest->span == 0) break;
    Box box = *widest;
    const int c = box.channel;
    std::sort(colours.begin() + static_cast<std::ptrdiff_t>(box.begin),
              colours.begin() + static_cast<std::ptrdiff_t>(box.end),
              [c](const Counted& a, const Counted& b) { return a.rgb[c] < b.rgb[c]; });
    std::uint64_t total = 0;
    for (std::size_t i = box.begin; i < box.end; ++i) total += colours[i].count;
    // The first colour past half of the pixels starts the upper box; both keep one at least.
    std::size_t cut = box.begin + 1;
    std::uint64_t below = colours[box.begin].count;
    while (cut < box.end - 1 && below * 2 < total) below += colours[cut++].count;
    // Equal values stay in one box.
    while (cut < box.end && cut > box.begin + 1 && colours[cut].rgb[c] == colours[cut - 1].rgb[c])
      --cut;
    if (colours[cut].rgb[c] == colours[cut - 1].rgb[c]) {
      while (cut < box.end && colours[cut].rgb[c] == colours[cut - 1].rgb[c]) ++cut;
    }
    Box lower{box.begin, cut};
    Box upper{cut, box.end};
    measure(lower);
    measure(upper);
    *widest = lower;
    boxes.push_back(upper);
  }
  std::vector<GifColorType> palette;
  palette.reserve(boxes.size());
  for (const Box& box : boxes) {
    std::array<std::uint64_t, 3> sum{};
    std::uint64_t pixels = 0;
    for (std::size_t i = box.begin; i < box.end; ++i) {
      for (int c = 0; c < 3; ++c) sum[c] += std::uint64_t{colours[i].rgb[c]} * colours[i].count;
      pixels += colours[i].count;
      const std::uint32_t key = (std::uint32_t{colours[i].rgb[0]} << 16) |
                                (std::uint32_t{colours[i].rgb[1]} << 8) | colours[i].rgb[2];
      box_of[key] = static_cast<GifByteType>(palette.size());
    }
    auto mean = [&](int c) { return static_cast<GifByteType>((sum[c] + pixels / 2) / pixels); };
    palette.push_back(GifColorType{mean(0), mean(1), mean(2)});
  }
  return palette;
}

// The number of bits for a colour table of at least `colours` entries (1 to 8).
int table_bits(int colours) {
  int bits = 1;
  while ((1 << bits) < colours) ++bits;
  return bits;
}

}  // namespace

std::expected<std::vector<std::uint8_t>, vesk_spec::ImageError> encode_gif(const Raster& raster) {
  using vesk_spec::ImageError;
  // A GIF stores its size in 16 bits.
  if (raster.width == 0 || raster.height == 0 || raster.width > 0xFFFF || raster.height > 0xFFFF) {
    return std::unexpected(ImageError::CannotEncode);
  }
  const std::size_t count = static_cast<std::size_t>(raster.width) * raster.height;
  // One bit of transparency: a pixel at least half opaque keeps its colour, any other is clear.
  std::vector<std::uint8_t> clear(count, 0);
  std::vector<GifByteType> red, green, blue;
  red.reserve(count);
  green.reserve(count);
  blue.reserve(count);
  for (std::uint32_t y = 0; y < raster.height; ++y) {
    for (std::uint32_t x = 0; x < raster.width; ++x) {
      const auto pixel = raster.rgba(x, y);
      if (pixel[3] < 128) {
        clear[static_cast<std::size_t>(y) * raster.width + x] = 1;
        continue;
      }
      red.push_back(pixel[0]);
      green.push_back(pixel[1]);
      blue.push_back(pixel[2]);
    }
  }
  const std::size_t opaque = red.size();
  const bool transparent = opaque < count;
  const int room = transparent ? 255 : 256;

  // The image's own colours when they fit, in the order they first appear.
  std::array<GifColorType, 256> colours{};
  int used = 0;
  std::vector<GifByteType> opaque_index(opaque);
  std::unordered_map<std::uint32_t, GifByteType> exact;
  bool fits = true;
  for (std::size_t i = 0; i < opaque; ++i) {
    const std::uint32_t key =
        (std::uint32_t{red[i]} << 16) | (std::uint32_t{green[i]} << 8) | std::uint32_t{blue[i]};
    auto found = exact.find(key);
    if (found == exact.end()) {
      if (used == room) {
        fits = false;
        break;
      }
      colours[used] = GifColorType{red[i], green[i], blue[i]};
      found = exact.emplace(key, static_cast<GifByteType>(used++)).first;
    }
    opaque_index[i] = found->second;
  }
  if (!fits) {
    // Too many colours: a median cut chooses `room` of them for the opaque pixels.
    std::unordered_map<std::uint32_t, std::uint32_t> counts;
    for (std::size_t i = 0; i < opaque; ++i) {
      ++counts[(std::uint32_t{red[i]} << 16) | (std::uint32_t{green[i]} << 8) | blue[i]];
    }
    std::vector<Counted> counted;
    counted.reserve(counts.size());
    for (const auto& [key, n] : counts) {
      counted.push_back(
          Counted{{static_cast<std::uint8_t>(key >> 16), static_cast<std::uint8_t>(key >> 8),
                   static_cast<std::uint8_t>(key)},
                  n});
    }
    exact.clear();
    const std::vector<GifColorType> palette = median_cut(counted, room, exact);
    std::copy(palette.begin(), palette.end(), colours.begin());
    used = static_cast<int>(palette.size());
    for (std::size_t i = 0; i < opaque; ++i) {
      opaque_index[i] =
          exact[(std::uint32_t{red[i]} << 16) | (std::uint32_t{green[i]} << 8) | blue[i]];
    }
  }
  const int transparent_index = used;
  const int bits = table_bits(std::max(2, used + (transparent ? 1 : 0)));
  ColorMapObject* map = GifMakeMapObject(1 << bits, colours.data());
  if (map == nullptr) return std::unexpected(ImageError::CannotEncode);
  // Entries past those used (the transparent one among them) are black.
  for (int i = used; i < (1 << bits); ++i) map->Colors[i] = GifColorType{0, 0, 0};

  std::vector<GifPixelType> row(raster.width);
  std::vector<std::uint8_t> bytes;
  int error = 0;
  GifFileType* gif = EGifOpen(&bytes, &append_bytes, &error);
  if (gif == nullptr) {
    GifFreeMapObject(map);
    return std::unexpected(ImageError::CannotEncode);
  }
  EGifSetGifVersion(gif, true);
  bool ok = EGifPutScreenDesc(gif, static_cast<int>(raster.width), static_cast<int>(raster.height),
                              bits, 0, map) == GIF_OK;
  GifFreeMapObject(map);
  if (ok && transparent) {
    GraphicsControlBlock control{};
    control.DisposalMode = DISPOSAL_UNSPECIFIED;
    control.UserInputFlag = false;
    control.DelayTime = 0;
    control.TransparentColor = transparent_index;
    GifByteType extension[4];
    EGifGCBToExtension(&control, extension);
    ok = EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, sizeof extension, extension) == GIF_OK;
  }
  ok = ok && EGifPutImageDesc(gif, 0, 0, static_cast<int>(raster.width),
                              static_cast<int>(raster.height), false, nullptr) == GIF_OK;
  std::size_t next_opaque = 0;
  for (std::uint32_t y = 0; ok && y < raster.height; ++y) {
    for (std::uint32_t x = 0; x < raster.width; ++x) {
      const std::size_t at = static_cast<std::size_t>(y) * raster.width + x;
      row[x] =
          clear[at] ? static_cast<GifPixelType>(transparent_index) : opaque_index[next_opaque++];
    }
    ok = EGifPutLine(gif, row.data(), static_cast<int>(raster.width)) == GIF_OK;
  }
  if (EGifCloseFile(gif, &error) != GIF_OK) ok = false;
  if (!ok) return std::unexpected(ImageError::CannotEncode);
  return bytes;
}

}  // namespace vesk_platform_drawing
