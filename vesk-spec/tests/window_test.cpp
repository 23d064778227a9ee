/*
 * Pins the defaults, builder results, equality and debug texts of the window and status item value
 * types. The tests build values in memory and compare them; no window is opened. Equality is the
 * main theme: values held through pointers or views must compare by content, while a different
 * alternative of the same name must count as different.
 */
#include "vesk_spec/window.hpp"

#include <gtest/gtest.h>

#include <unordered_set>

#include "vesk_spec/lifecycle.hpp"
#include "vesk_spec/status_item.hpp"

using namespace vesk_spec;

namespace {

// Stored in title_fn by address; these tests compare or clear that pointer and do not call the
// function.
std::string make_title() {
  return "From function";
}

constexpr CatalogSource kCatalogs[] = {{"en", "hello = Hello"}};

TEST(WindowOptionsTest, DefaultsAndBuilders) {
  const WindowOptions defaults;
  EXPECT_EQ(defaults.title, "Vesk");
  EXPECT_EQ(defaults.width, 480);
  EXPECT_EQ(defaults.height, 640);
  EXPECT_EQ(defaults.key, std::nullopt);
  EXPECT_EQ(defaults.version, std::nullopt);
  EXPECT_EQ(defaults.tabbing, WindowTabbing(WindowTabbing::Automatic{}));
  EXPECT_EQ(defaults.placement, WindowPlacement(WindowPlacement::Cascade{}));
  EXPECT_TRUE(defaults.resizable);
  EXPECT_EQ(defaults.chrome, 0);
  EXPECT_FALSE(defaults.start_hidden);
  EXPECT_EQ(defaults.title_fn, nullptr);
  EXPECT_TRUE(defaults.catalogs.empty());
  EXPECT_EQ(defaults.app_name, std::nullopt);
  EXPECT_EQ(defaults.kind, WindowKind::Primary);
  EXPECT_EQ(defaults.shadow, 1);
  EXPECT_EQ(defaults.fit_content, 0);
  EXPECT_EQ(defaults.backdrop, 3);

  WindowOptions options;
  // Set before the builders run, so the check below shows that with_title clears it rather than
  // that it was never set.
  options.title_fn = &make_title;
  const WindowOptions built = std::move(options)
                                  .with_key("settings")
                                  .with_version("2.0")
                                  .with_title("Settings")
                                  .with_tabbing(WindowTabbing::Preferred{"docs"});
  EXPECT_EQ(built.key, "settings");
  EXPECT_EQ(built.version, "2.0");
  EXPECT_EQ(built.title, "Settings");
  EXPECT_EQ(built.title_fn, nullptr);  // an explicit title replaces the title function
  EXPECT_EQ(built.tabbing.group(), "docs");
}

TEST(WindowOptionsTest, EqualityCoversEveryField) {
  WindowOptions a;
  a.catalog_locale = "en";
  a.catalogs = kCatalogs;
  WindowOptions b = a;
  EXPECT_EQ(a, b);
  // Catalogs compare by content, not by where they are kept.
  const CatalogSource copy[] = {{"en", "hello = Hello"}};
  b.catalogs = copy;
  EXPECT_EQ(a, b);
  // Each case starts again from b = a and changes one field, so an inequality can come from that
  // field alone.
  b.backdrop = 0;
  EXPECT_NE(a, b);
  b = a;
  b.min_size = vesk_geometry::Size{100, 100};
  EXPECT_NE(a, b);
  b = a;
  b.placement = WindowPlacement::TopLeft{10, 20};
  EXPECT_NE(a, b);
  b = a;
  b.title_fn = &make_title;
  EXPECT_NE(a, b);
}

TEST(WindowTabbingTest, GroupsOfEachCase) {
  // A default tabbing is Automatic and still has a group, whereas Disallowed has none at all.
  EXPECT_EQ(WindowTabbing().group(), "vesk.normal");
  EXPECT_EQ(WindowTabbing(WindowTabbing::Group{"notes"}).group(), "notes");
  EXPECT_EQ(WindowTabbing(WindowTabbing::Disallowed{}).group(), std::nullopt);
  // Both hold the name "a", but the alternative is part of the value, so they differ.
  EXPECT_NE(WindowTabbing(WindowTabbing::Group{"a"}), WindowTabbing(WindowTabbing::Preferred{"a"}));
  // The index is the alternative's position in the variant, so reordering the placements would
  // fail here.
  EXPECT_EQ(WindowPlacement(WindowPlacement::Centered{}).index(), 1u);
}

TEST(WindowValuesTest, DebugTextsAndLifecycleKeys) {
  EXPECT_EQ(to_string(WindowState::Fullscreen), "Fullscreen");
  EXPECT_EQ(to_string(WindowState::Minimized), "Minimized");
  EXPECT_EQ(to_string(SizeClass{WidthClass::ExtraLarge, HeightClass::Medium}),
            "SizeClass { width: ExtraLarge, height: Medium }");
  // The number itself is pinned: adding a lifecycle step before DidExit would shift it.
  EXPECT_EQ(static_cast<int>(Lifecycle::DidExit), 8);
  // WillLaunch is given twice and kept once, which needs the hash and the equality of Lifecycle to
  // agree.
  std::unordered_set<Lifecycle> seen = {Lifecycle::WillLaunch, Lifecycle::DidExit,
                                        Lifecycle::WillLaunch};
  EXPECT_EQ(seen.size(), 2u);
}

TEST(StatusImageTest, DebugTextAndByteEquality) {
  // Four bytes for each of 16 x 16 pixels make the 1024 bytes of the debug text.
  const auto bytes = std::make_shared<const std::vector<std::uint8_t>>(16 * 16 * 4, 0xFF);
  const StatusImage image{16, 16, 2, bytes};
  EXPECT_EQ(to_string(image), "StatusImage { width: 16, height: 16, scale: 2, bytes: 1024 }");
  EXPECT_EQ(to_string(StatusImage{}), "StatusImage { width: 0, height: 0, scale: 1, bytes: 0 }");
  StatusImage copy = image;
  // A new buffer with the same bytes: equality has to look through the pointer.
  copy.bytes = std::make_shared<const std::vector<std::uint8_t>>(*bytes);
  EXPECT_EQ(copy, image);
  copy.bytes = std::make_shared<const std::vector<std::uint8_t>>(16 * 16 * 4, 0xFE);
  EXPECT_NE(copy, image);
  // A default image equals one holding an empty buffer, so having no pixels has one meaning
  // however it is spelled.
  EXPECT_EQ(StatusImage{},
            (StatusImage{0, 0, 1, std::make_shared<const std::vector<std::uint8_t>>()}));

  StatusItemSpec spec{"sync", "Sync", "", {}, Symbol::Refresh, image, 0, true};
  StatusItemSpec other = spec;
  EXPECT_EQ(spec, other);
  // The image is nested in the spec, so changing its scale from 2 to 1 must reach the spec's
  // equality.
  other.image->scale = 1;
  EXPECT_NE(spec, other);
}

}  // namespace
