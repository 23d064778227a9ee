// Image and vector pieces: weighted vector names, patches sent only for changed sources and
// tints (byte sources compared by buffer), the aspect-ratio node, bitmaps kept registered by
// the source that names them, and the decorative flag set through the modifier wrapper.
#include "support/modifier_fixture.hpp"

#include <vesk_pieces/image/image.hpp>

#include <vesk_core/image/bitmap.hpp>
#include <vesk_core/layout/wraps.hpp>
#include <vesk_reactive/scope.hpp>
#include <vesk_reactive/signal.hpp>
#include <vesk_spec/builtin.hpp>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

using namespace vesk_pieces::image;
using vesk_core::tree::RNode;
using vesk_geometry::Color;
using vesk_pieces::modifier_testing::ModifierFixture;
using vesk_reactive::Signal;
using vesk_spec::ImageSource;
using vesk_spec::ink::Ink;
using vesk_spec::props::ImagePatch;
using vesk_spec::props::ImageProps;
using vesk_spec::resource::VectorName;

class ImageTest : public ModifierFixture {
 protected:
  void flush() { vesk_reactive::flush_sync(); }
  // Patches sent after the build. The initial props are not among them, so an untouched node gives
  // an empty list.
  std::vector<ImagePatch> patches(RNode node) const {
    return view_of(node).patches_of<ImagePatch>();
  }
  static ImageSource named(std::string name) { return ImageSource(ImageSource::Named{name}); }
  // Measures the node so that only a later request marks it again.
  bool remeasured_after(RNode node, const std::function<void()>& change) {
    // Measuring first clears the mark, and the check below proves it, so a true result can only
    // come from the change. The change must flush by itself, or a pending update would be missed.
    measure(node, 100, 100);
    EXPECT_FALSE(data(node).needs_measure);
    change();
    return data(node).needs_measure;
  }
};

TEST_F(ImageTest, VectorWeightsPickTheirResourceNames) {
  struct Case {
    VectorWeight weight;
    const char* name;
  };
  // Bold and Light add a suffix to the name, while Regular uses the name as it stands.
  for (const Case& c :
       {Case{VectorWeight::Bold, "star__bold"}, Case{VectorWeight::Light, "star__light"},
        Case{VectorWeight::Regular, "star"}}) {
    const RNode node = build(Vector(VectorName("star")).weight(c.weight));
    EXPECT_EQ(view_of(node).kind, "vesk.image");
    const auto& props = props_of<ImageProps>(node);
    EXPECT_EQ(props.source, named(c.name));
    EXPECT_TRUE(props.template_image);
    EXPECT_EQ(props.fit, ImageFit::Fit);
    EXPECT_FALSE(props.aspect_ratio.has_value());
  }
}

TEST_F(ImageTest, AComputedVectorNameSendsOneWeightedPatch) {
  Signal<VectorName> name(VectorName("star"));
  const RNode node = build(Vector(name).weight(VectorWeight::Light));
  EXPECT_EQ(props_of<ImageProps>(node).source, named("star__light"));
  // Writing an equal name must not reach the native view, so no patch follows.
  name.set(VectorName("star"));
  flush();
  EXPECT_TRUE(patches(node).empty());
  // A new source also marks the node for measuring, unlike a new tint.
  EXPECT_TRUE(remeasured_after(node, [&] {
    name.set(VectorName("heart"));
    flush();
  }));
  ASSERT_EQ(patches(node).size(), 1u);
  // The weight is applied again to each new name: "heart" with Light becomes "heart__light". The
  // patch carries the source alone.
  EXPECT_EQ(patches(node)[0], ImagePatch(ImagePatch::Source{named("heart__light")}));
}

TEST_F(ImageTest, TintsAreReplacedAndComputedTintsPatchWithoutMeasuring) {
  // The second tint replaces the first, so blue is what remains; the two are not combined.
  const RNode fixed =
      build(Vector(VectorName("star")).tint(Color{1, 0, 0, 1}).tint(Color{0, 0, 1, 1}));
  EXPECT_EQ(props_of<ImageProps>(fixed).tint, Ink(Color{0, 0, 1, 1}));
  EXPECT_TRUE(props_of<ImageProps>(fixed).renders_as_template());

  const Ink red(Color{1, 0, 0, 1});
  const Ink pair(Ink::LightDark{Color{1, 1, 1, 1}, Color{0, 0, 0, 1}});
  Signal<Ink> ink(red);
  const RNode node = build(Vector(VectorName("star")).tint(ink));
  EXPECT_EQ(props_of<ImageProps>(node).tint, red);
  // A separately built ink with the same color counts as equal, so nothing is sent.
  ink.set(Ink(Color{1, 0, 0, 1}));
  flush();
  EXPECT_TRUE(patches(node).empty());
  // A tint changes color but not size: the patch goes out while the node's measurement stays
  // valid.
  EXPECT_FALSE(remeasured_after(node, [&] {
    ink.set(pair);
    flush();
  }));
  ASSERT_EQ(patches(node).size(), 1u);
  EXPECT_EQ(patches(node)[0], ImagePatch(ImagePatch::Tint{pair}));
}

TEST_F(ImageTest, ByteSourcesCompareByBuffer) {
  // Kept by the test so that the buffer's identity, and not only its contents, can be compared
  // later.
  auto first = std::make_shared<const std::vector<std::uint8_t>>(std::vector<std::uint8_t>{1, 2});
  Signal<ImageSource> source(ImageSource(ImageSource::Bytes{first}));
  const RNode node = build(Image(source));
  // A new source object around the same buffer is equal to the old one, so no patch is sent.
  source.set(ImageSource(ImageSource::Bytes{first}));
  flush();
  EXPECT_TRUE(patches(node).empty());
  EXPECT_TRUE(remeasured_after(node, [&] {
    // The same two bytes in a new buffer count as a change, because contents are not compared. One
    // patch and a new measurement follow.
    source.set(ImageSource(std::vector<std::uint8_t>{1, 2}));
    flush();
  }));
  const std::vector<ImagePatch> sent = patches(node);
  ASSERT_EQ(sent.size(), 1u);
  // std::get throws if the patch or the source holds another alternative, which fails the test.
  const auto& patched = std::get<ImagePatch::Source>(sent[0]).source;
  const auto& bytes = std::get<ImageSource::Bytes>(patched.value).bytes;
  // Compares the shared pointers, then the bytes behind them: different buffers with equal
  // contents.
  EXPECT_NE(bytes, first);
  EXPECT_EQ(*bytes, *first);
}

TEST_F(ImageTest, AnAspectRatioMakesANativeNodeWithItsLayout) {
  const RNode kept = build(Image(std::vector<std::uint8_t>{1}).aspect_ratio(2).fit(ImageFit::Fill));
  EXPECT_EQ(props_of<ImageProps>(kept).aspect_ratio, 2.0);
  EXPECT_EQ(props_of<ImageProps>(kept).fit, ImageFit::Fill);
  // The cast gives null for any other layout type, so this checks which layout the node received.
  EXPECT_NE(dynamic_cast<vesk_core::layout::AspectRatioLayout*>(data(kept).layout.get()), nullptr);
  // Ratio 2 in a 100 by 100 space: the full width of 100 is used and the height becomes 100 / 2 =
  // 50.
  EXPECT_EQ(measure(kept, 100, 100), (vesk_geometry::Size{100, 50}));

  // Without an aspect ratio the node must not get the ratio layout.
  const RNode leaf = build(Image(vesk_spec::resource::ImageName("logo")));
  EXPECT_EQ(props_of<ImageProps>(leaf).source, named("logo"));
  EXPECT_EQ(dynamic_cast<vesk_core::layout::AspectRatioLayout*>(data(leaf).layout.get()), nullptr);
}

TEST_F(ImageTest, ABitmapStaysRegisteredWhileTheImageScopeLives) {
  const vesk_reactive::Scope scope = vesk_reactive::Scope::child();
  RNode node{};
  {
    // The local handle ends with this block. From then on only what the built image holds can keep
    // bitmap 7 registered.
    const auto bitmap =
        vesk_core::image::bitmap_from(7, vesk_spec::BitmapInfo{{4, 2}, 1, {}, false});
    // Building inside the scope ties the image's hold on the bitmap to that scope, so disposing it
    // is what lets go.
    node = scope.enter([&] { return build(Image(bitmap)); });
  }
  EXPECT_EQ(props_of<ImageProps>(node).source, ImageSource(ImageSource::Decoded{7}));
  // Flushed before looking at the log, so that a release still waiting in the queue would show up
  // here.
  flush();
  EXPECT_TRUE(log_of("release_image").empty());
  // Disposal drops the last hold. After the flush the log must have exactly one release, for id 7;
  // a second entry would mean a double release.
  scope.dispose();
  flush();
  EXPECT_EQ(log_of("release_image"), (std::vector<std::string>{"release_image 7"}));
}

TEST_F(ImageTest, DecorativeReachesAWrappedVector) {
  // The corner radius puts a wrapper around the vector, so the image is the wrapper's first child.
  // The flag is set after wrapping and still has to reach that child.
  const RNode plain = build(Vector(VectorName("star")).decorated().corner_radius(4).decorative());
  const RNode inner = children_of(plain).front();
  EXPECT_TRUE(props_of<ImageProps>(inner).decorative);
  // Without the modifier the flag stays false, so the check above cannot pass by default.
  EXPECT_FALSE(props_of<ImageProps>(build(Vector(VectorName("moon")))).decorative);
}

}  // namespace
