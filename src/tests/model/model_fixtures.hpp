// Ids, registers and JSON texts shared by the document model's tests.
#pragma once

#include <veskapp/model/document.hpp>

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>

namespace veskapp::model::testing {

inline const std::string kId = "0123456789abcdef0123456789abcdef";
inline const std::string kOtherId = "fedcba9876543210fedcba9876543210";
inline const std::string kA = std::string(32, 'a');
inline const std::string kB = std::string(32, 'b');
inline const std::string kC = std::string(32, 'c');

inline Register reg(std::initializer_list<std::pair<std::string, std::uint64_t>> seen,
                    std::initializer_list<std::pair<std::string, std::string>> tips) {
  Register r;
  for (const auto& [actor, counter] : seen) r.seen.insert_or_assign(actor, counter);
  for (const auto& [actor, value] : tips) r.tips.insert_or_assign(actor, value);
  return r;
}

// A document of the kind whose title "t" was written once by actor A.
inline Document titled(Kind kind, std::string id = kId) {
  Document d = Document::make(std::move(id), kind);
  d.fields.emplace("title", reg({{kA, 1}}, {{kA, "t"}}));
  return d;
}

// The text with "@ID", "@A", "@B" replaced by the fixture ids.
inline std::string ids(std::string text) {
  const std::pair<std::string_view, const std::string*> names[] = {
      {"@ID", &kId}, {"@A", &kA}, {"@B", &kB}};
  for (const auto& [name, value] : names) {
    for (auto at = text.find(name); at != std::string::npos; at = text.find(name, at)) {
      text.replace(at, name.size(), *value);
      at += value->size();
    }
  }
  return text;
}

}  // namespace veskapp::model::testing
