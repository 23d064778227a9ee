// Whatever the bytes: reading a planner document never fails other than by giving none, and a
// document that reads back encodes to a text that reads back to the same document and encodes to
// itself; merging it with itself changes nothing.
#include <veskapp/model/document.hpp>
#include <veskapp/model/views.hpp>

#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using veskapp::model::Document;
  constexpr std::string_view kId = "0123456789abcdef0123456789abcdef";
  const auto read =
      Document::decode(kId, std::string_view(reinterpret_cast<const char*>(data), size));
  if (!read) return 0;
  const auto text = read->encode();
  if (!text || text->size() > veskapp::model::kMaxDocumentBytes) std::abort();
  const auto again = Document::decode(kId, *text);
  if (!again || *again != *read || again->encode() != text) std::abort();
  const auto self = read->join(*read);
  if (!self || *self != *read) std::abort();
  for (const auto& [name, reg] : read->fields) {
    const auto current = read->get(name);
    const auto values = read->alternatives(name);
    bool listed = false;
    for (const auto& value : values) listed = listed || value == current;
    if (!listed) std::abort();
  }
  (void)read->tags();
  const veskapp::model::ItemMap items;
  for (const std::string_view view : {"inbox", "today", "trash", "tag:a", ""}) {
    (void)veskapp::model::in_scope(*read, view, items, "2025-01-01");
  }
  return 0;
}
