// The list item on the recording back end: the native leaf with patches only for computed parts
// that change, and the composed row of icon, texts and check mark.
#include "piece_fixture.hpp"

#include <vesk_pieces/structure/list_item.hpp>

#include <vesk_reactive/signal.hpp>
#include <vesk_spec/builtin.hpp>
#include <vesk_spec/list_props.hpp>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vesk_pieces::testing {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using vesk_reactive::Signal;
namespace props = vesk_spec::props;
using structure::ItemIcon;
using structure::list_item;

// Fixture for both forms of the item. With the toolkit left as it is, an item becomes one
// kListItem leaf; after composed() it becomes a row of separate nodes. The helpers below walk the
// tree, so a test can look for labels and images without fixing how deeply the row nests them.
class ListItemPiece : public PieceFixture {
 protected:
  // Call this before build(): the tests rely on the item choosing its form while it is built.
  void composed() {
    toolkit_->set_capability(vesk_spec::Cap::ListItem, vesk_process::Support::Unsupported);
  }
  std::vector<props::ListItemPatch> patches(RNode node) {
    return view_of(node).patches_of<props::ListItemPatch>();
  }
  // Every node below `node` in pre-order with its kind.
  void collect(RNode node, std::vector<RNode>& out) {
    // A child is stored before its own subtree is walked. Results therefore come out in reading
    // order, which lets a test take labels[0] for the title.
    for (const RNode child : children(node)) {
      out.push_back(child);
      collect(child, out);
    }
  }
  std::vector<RNode> below(RNode node) {
    std::vector<RNode> out;
    collect(node, out);
    return out;
  }
  // Looks below the node and leaves the node itself out. A bare native item, which is its own
  // kListItem node, would not be found this way; a wrapped one is.
  std::vector<RNode> of_kind(RNode node, std::string_view kind) {
    std::vector<RNode> found;
    for (const RNode n : below(node)) {
      if (tree_->node_kind(n) == kind) found.push_back(n);
    }
    return found;
  }
};

TEST_F(ListItemPiece, AConstantItemIsOneLeafWithoutBindings) {
  const RNode node = build(list_item("Title"));
  EXPECT_EQ(tree_->node_kind(node), vesk_spec::kind::kListItem);
  props::ListItemProps expected;
  expected.title = "Title";
  EXPECT_EQ(*view_of(node).props_as<props::ListItemProps>(), expected);
  // Bindings push their changes during a flush, so the empty patch list says something only after
  // one has run.
  flush();
  EXPECT_THAT(patches(node), IsEmpty());
}

TEST_F(ListItemPiece, ComputedPartsPatchOnlyOnChange) {
  // The signals are made inside scope_ so that they have an owner that lives as long as the test's
  // nodes.
  auto [title, name, check] = scope_.enter([] {
    return std::tuple{
        Signal<std::string>("a"),
        Signal<vesk_spec::resource::VectorName>(vesk_spec::resource::VectorName("v1")),
        Signal<bool>(false)};
  });
  const RNode node = build(list_item([title] { return title.get(); })
                               .subtitle("sub")
                               .icon(ItemIcon::computed([name] { return name.get(); }))
                               .check_mark(check));
  const auto& made = *view_of(node).props_as<props::ListItemProps>();
  EXPECT_EQ(made.title, "a");
  EXPECT_EQ(made.subtitle, "sub");
  EXPECT_EQ(made.icon, vesk_spec::Icon("v1"));
  flush();
  EXPECT_THAT(patches(node), IsEmpty());
  // Both signals are written with the values they already hold. Whatever runs because of that, no
  // patch may reach the native item.
  title.set("a");
  name.set(vesk_spec::resource::VectorName("v1"));
  flush();
  EXPECT_THAT(patches(node), IsEmpty());
  title.set("b");
  name.set(vesk_spec::resource::VectorName("v2"));
  check.set(true);
  flush();
  // Three sources change before one flush, and each gives one patch with just its own part. The
  // constant subtitle gives none.
  EXPECT_THAT(patches(node),
              ElementsAre(props::ListItemPatch(props::ListItemPatch::Title{"b"}),
                          props::ListItemPatch(props::ListItemPatch::Icon{vesk_spec::Icon("v2")}),
                          props::ListItemPatch(props::ListItemPatch::Checked{true})));
}

TEST_F(ListItemPiece, ASymbolReplacesAComputedIcon) {
  // Counts runs of the computed name. Zero after the build shows that the replaced closure is
  // dropped without even a first evaluation.
  int calls = 0;
  const RNode node = build(list_item("t")
                               .icon(ItemIcon::computed([&] {
                                 ++calls;
                                 return vesk_spec::resource::VectorName("v");
                               }))
                               .symbol(vesk_spec::Symbol::Add));
  EXPECT_EQ(calls, 0);
  EXPECT_EQ(view_of(node).props_as<props::ListItemProps>()->icon,
            vesk_spec::Icon(vesk_spec::Symbol::Add));
}

TEST_F(ListItemPiece, TheSymbolReachesAWrappedItem) {
  // Checked at compile time: the item's own settings stay callable after decorated() and
  // padding(), which return a Decorated type instead of a ListItem.
  static_assert(structure::ListItemBuilder<structure::ListItem>);
  static_assert(structure::ListItemBuilder<decorators::Decorated<structure::ListItem>>);
  const RNode outer = build(list_item("t").decorated().padding(4.0).symbol(vesk_spec::Symbol::Add));
  // build() returned the padding's node here, so the item has to be searched for below it.
  const std::vector<RNode> items = of_kind(outer, vesk_spec::kind::kListItem);
  ASSERT_EQ(items.size(), 1u);
  EXPECT_EQ(view_of(items[0]).props_as<props::ListItemProps>()->icon,
            vesk_spec::Icon(vesk_spec::Symbol::Add));
}

TEST_F(ListItemPiece, AComposedVectorIconTakesTheTint) {
  composed();
  const Signal<vesk_spec::ink::Ink> tint =
      scope_.enter([] { return Signal<vesk_spec::ink::Ink>(vesk_spec::ink::System{}); });
  const RNode row =
      build(list_item("t").icon(ItemIcon::vector(vesk_spec::resource::VectorName("v"))).tint(tint));
  const std::vector<RNode> images = of_kind(row, vesk_spec::kind::kImage);
  ASSERT_EQ(images.size(), 1u);
  // The tint was given as a signal; the image's props carry the value the signal held at the
  // build.
  EXPECT_EQ(view_of(images[0]).props_as<props::ImageProps>()->tint,
            vesk_spec::ink::Ink(vesk_spec::ink::System{}));
}

TEST_F(ListItemPiece, ComposedIconsKeepTheirColumn) {
  composed();
  // An item without an icon has no leading piece: the texts come first.
  const RNode plain = build(list_item("t").detail("d"));
  EXPECT_NE(tree_->node_kind(plain), vesk_spec::kind::kListItem);
  std::vector<RNode> labels = of_kind(plain, vesk_spec::kind::kLabel);
  ASSERT_EQ(labels.size(), 2u);
  EXPECT_EQ(view_of(labels[0]).native().text, "t");
  EXPECT_THAT(of_kind(plain, vesk_spec::kind::kImage), IsEmpty());
  place(plain, vesk_geometry::Rect{{0, 0}, {300, 40}});
  // The inner front() is the first piece of the row. With no icon it is the text block, and it
  // starts at x 0 with no column reserved.
  EXPECT_EQ(frame(children(children(plain).front()).front()).origin.x, 0);

  // A symbol without an outline leaves a 20 × 20 gap; a symbol is shown untinted.
  std::optional<vesk_spec::Symbol> bare;
  std::optional<vesk_spec::Symbol> drawn;
  // Tries the symbol values 0 to 57 and keeps one of each sort. emplace overwrites, so the last
  // match wins; which symbol that is does not matter to the checks.
  for (unsigned i = 0; i < 58; ++i) {
    const auto symbol = static_cast<vesk_spec::Symbol>(i);
    (vesk_spec::outline_svg(symbol) ? drawn : bare).emplace(symbol);
  }
  // The gap is checked if some symbol lacks an outline. A symbol with an outline is required
  // further down, because the tint check needs an image.
  if (bare) {
    const RNode gap = build(list_item("t").symbol(*bare));
    EXPECT_THAT(of_kind(gap, vesk_spec::kind::kImage), IsEmpty());
    place(gap, vesk_geometry::Rect{{0, 0}, {300, 40}});
    const RNode first = children(children(gap).front()).front();
    EXPECT_EQ(frame(first).size, (vesk_geometry::Size{20, 20}));
    // The texts start after the gap and the 12-point spacing.
    EXPECT_EQ(frame(children(children(gap).front())[1]).origin.x, 32);
  }
  ASSERT_TRUE(drawn);
  const RNode tinted =
      build(list_item("t").symbol(*drawn).tint(vesk_spec::ink::Ink(vesk_spec::ink::System{})));
  const std::vector<RNode> images = of_kind(tinted, vesk_spec::kind::kImage);
  ASSERT_EQ(images.size(), 1u);
  // A tint was set on the item, yet the image has none: the tint applies to vector icons, as the
  // test above shows, and not to symbols.
  EXPECT_FALSE(view_of(images[0]).props_as<props::ImageProps>()->tint.has_value());
}

TEST_F(ListItemPiece, AComposedComputedCheckMarkShowsAndSelects) {
  composed();
  const Signal<bool> check = scope_.enter([] { return Signal<bool>(false); });
  const RNode row = build(list_item("t").check_mark(check));
  EXPECT_THAT(of_kind(row, vesk_spec::kind::kImage), IsEmpty());
  check.set(true);
  flush();
  // The image node comes into being during the flush, so the search has to follow it. Placing the
  // row then gives the new node its frame.
  const std::vector<RNode> images = of_kind(row, vesk_spec::kind::kImage);
  ASSERT_EQ(images.size(), 1u);
  place(row, vesk_geometry::Rect{{0, 0}, {300, 40}});
  EXPECT_EQ(frame(images[0]).size, (vesk_geometry::Size{16, 16}));
  // The check mark also drives the row's accessibility state, so both the image and this flag must
  // go back when the signal turns false.
  EXPECT_EQ(tree_->node_data(row)->a11y().selected, true);
  check.set(false);
  flush();
  EXPECT_THAT(of_kind(row, vesk_spec::kind::kImage), IsEmpty());
  EXPECT_EQ(tree_->node_data(row)->a11y().selected, false);
}

}  // namespace
}  // namespace vesk_pieces::testing
