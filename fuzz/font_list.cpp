// Feeds arbitrary bytes to the font catalogue parser and checks what it returns: names are
// trimmed and not empty, no family repeats a weight and italic pair, face matching finds a face
// of the family, and the families written back as catalogue text read back unchanged.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "vesk_spec/font.hpp"

using vesk_spec::FontFamilyInfo;
using vesk_spec::FontWeight;

namespace {

void check(bool condition) {
  if (!condition) std::abort();
}

bool is_blank_edge(char c) {
  return c == ' ' || (c >= '\t' && c <= '\r');
}

std::string write_back(const std::vector<FontFamilyInfo>& families) {
  std::string text;
  for (const FontFamilyInfo& family : families) {
    text += family.name;
    for (const auto& face : family.faces) {
      text += vesk_spec::kFontFieldSeparator;
      text += face.name;
      text += vesk_spec::kFontFieldSeparator;
      text += std::to_string(face.weight.css());
      text += vesk_spec::kFontFieldSeparator;
      text += face.italic ? "true" : "0";
    }
    text += vesk_spec::kFontRecordSeparator;
  }
  return text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto families = vesk_spec::parse_font_list(text);
  for (const FontFamilyInfo& family : families) {
    check(!family.name.empty());
    check(!is_blank_edge(family.name.front()) && !is_blank_edge(family.name.back()));
    for (std::size_t i = 0; i < family.faces.size(); ++i) {
      const auto& face = family.faces[i];
      check(!face.name.empty());
      check(face.weight.index() <= FontWeight::Black);
      for (std::size_t j = 0; j < i; ++j) {
        check(family.faces[j].weight != face.weight || family.faces[j].italic != face.italic);
      }
    }
    for (int index = 0; index <= FontWeight::Black; ++index) {
      for (const bool italic : {false, true}) {
        const auto* face =
            family.face_for(FontWeight(static_cast<FontWeight::Value>(index)), italic);
        check((face == nullptr) == family.faces.empty());
        if (face != nullptr) {
          check(face >= family.faces.data() && face < family.faces.data() + family.faces.size());
          // A face with the asked italic flag always wins over one without.
          const bool matchable = std::any_of(family.faces.begin(), family.faces.end(),
                                             [&](const auto& f) { return f.italic == italic; });
          check(!matchable || face->italic == italic);
        }
      }
    }
  }
  check(vesk_spec::parse_font_list(write_back(families)) == families);
  return 0;
}
