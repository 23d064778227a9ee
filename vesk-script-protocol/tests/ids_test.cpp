#include <gtest/gtest.h>

#include <string>

#include "vesk_script_protocol/ids.hpp"

namespace vesk_script_protocol::ids {
namespace {

IdCatalog catalog() {
  IdCatalog result;
  result.declarations = {
      {"app::save", false, "app", "1.0.2", {"src/toolbar.cpp:12"}},
      {"app::row", true, "app", "1.0.2", {}},
      {"a", false, "p", "1", {}},
      {"a::b", false, "p", "1", {}},
      {"k", true, "p", "1", {}},
      {"a::b", true, "later", "2", {}},  // the first declaration of a family wins
  };
  return result;
}

TEST(IdCatalogResolve, Accepted) {
  struct Case {
    const char* id;
    const char* family;
  } cases[] = {
      {"app::save", "app::save"}, {"app::row:42", "app::row"},
      {"app::row:", "app::row"},  {"k:%2F", "k"},
      {"k:%C3%A9", "k"},          {"k:a-b.c_d~e", "k"},
      {"a::b", "a::b"},           {"a", "a"},
  };
  for (const auto& c : cases) {
    auto declaration = catalog().resolve(c.id);
    ASSERT_TRUE(declaration.has_value()) << c.id << ": " << declaration.error();
    EXPECT_EQ(declaration->family, c.family) << c.id;
  }
  EXPECT_EQ(catalog().resolve("a::b")->package, "p");
}

TEST(IdCatalogResolve, Refused) {
  struct Case {
    const char* id;
    const char* message;
  } cases[] = {
      {"x:k", R"(undeclared element ID "x")"},
      {"x\"y", R"(undeclared element ID "x\"y")"},
      {"a:k", R"(element ID "a:k" has wrong static/keyed shape)"},
      {"k", R"(element ID "k" has wrong static/keyed shape)"},
      // In "a:::x" the first two colons pass as "::" and the third separates the key.
      {"a:::x", R"(undeclared element ID "a::")"},
      {"k:%2f", "element key escapes require uppercase hexadecimal"},
      {"k:%41", "unnecessary element key escape"},
      {"k:a b", "noncanonical element key; use percent-encoded UTF-8"},
      {"k:ab%2", "noncanonical element key; use percent-encoded UTF-8"},
      {"k:%", "noncanonical element key; use percent-encoded UTF-8"},
      {"k:a:b", "noncanonical element key; use percent-encoded UTF-8"},
      {"k:\xc3\xa9", "noncanonical element key; use percent-encoded UTF-8"},
      {"k:%C3", "element key is not UTF-8"},
      {"k:%ED%A0%80", "element key is not UTF-8"},
  };
  for (const auto& c : cases) {
    auto declaration = catalog().resolve(c.id);
    ASSERT_FALSE(declaration.has_value()) << c.id;
    EXPECT_EQ(declaration.error(), c.message) << c.id;
  }
  IdCatalog keyed;
  keyed.declarations = {{"a::b", true, "p", "1", {}}};
  EXPECT_TRUE(keyed.resolve("a::b:x").has_value());
  keyed.declarations.push_back({"a::", true, "p", "1", {}});
  EXPECT_TRUE(keyed.resolve("a:::x").has_value());
  EXPECT_EQ(keyed.resolve("a::b::").error(), R"(undeclared element ID "a::b::")");
}

TEST(IdCatalogValidate, VersionThenDuplicates) {
  IdCatalog empty;
  EXPECT_TRUE(empty.validate().has_value());
  IdCatalog twice = catalog();
  EXPECT_EQ(twice.validate().error(), "duplicate registry family a::b");
  twice.schema_version = 2;
  EXPECT_EQ(twice.validate().error(), "unsupported element registry version");
  IdCatalog fine;
  fine.declarations = {{"a", false, "p", "1", {}}, {"b", true, "p", "1", {}}};
  EXPECT_TRUE(fine.validate().has_value());
}

TEST(IdCatalogJson, KeysInByteOrderAndBack) {
  IdCatalog one;
  one.declarations = {{"app::row", true, "app", "1.0.2", {"a.cpp:1", "b.cpp:2"}}};
  EXPECT_EQ(
      one.to_json().dump(),
      R"({"declarations":[{"family":"app::row","keyed":true,"locations":["a.cpp:1","b.cpp:2"],)"
      R"("package":"app","version":"1.0.2"}],"schema_version":1})");
  auto back = IdCatalog::from_json(one.to_json());
  ASSERT_TRUE(back.has_value());
  EXPECT_EQ(*back, one);

  auto missing = IdCatalog::from_json(*JsonValue::parse(R"({"declarations":[]})"));
  EXPECT_EQ(missing.error().message, "missing field `schema_version`");
  auto wrong = IdCatalog::from_json(
      *JsonValue::parse(R"({"schema_version":1,"declarations":[{"family":"a","keyed":1}]})"));
  EXPECT_EQ(wrong.error().message, "invalid type: integer `1`, expected a boolean");

  IdEvidence evidence{"app::row", EvidenceClass::Observed};
  EXPECT_EQ(to_json(evidence).dump(), R"({"class":"observed","family":"app::row"})");
  EXPECT_EQ(evidence_from_json(to_json(evidence)), evidence);
  auto unknown = evidence_from_json(*JsonValue::parse(R"({"family":"a","class":"seen"})"));
  EXPECT_EQ(unknown.error().message,
            "unknown variant `seen`, expected one of `interaction`, `assertion`, `observed`, "
            "`negative`");
}

}  // namespace
}  // namespace vesk_script_protocol::ids
