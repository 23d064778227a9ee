// Builds of the image and vector pieces: the node with its first source and tint, and seeded
// bindings that patch only values that changed.
#include <vesk_pieces/image/image.hpp>

#include <vesk_core/layout/wraps.hpp>
#include <vesk_core/tree/tree_ops.hpp>
#include <vesk_reactive/bind.hpp>
#include <vesk_spec/builtin.hpp>

#include <fmt/format.h>

namespace vesk_pieces::image {

namespace {

using vesk_core::tree::TreeOps;
using vesk_spec::props::ImagePatch;
using vesk_spec::props::ImageProps;

// Patches a new source; a new picture may have another natural size.
void bind_source(RNode node, ImageSource seed, std::function<ImageSource()> compute) {
  vesk_reactive::bind_seeded(
      std::move(seed), std::move(compute),
      [](TreeOps& tree, RNode target, const ImageSource& source) {
        tree.patch(target, ImagePatch(ImagePatch::Source{source}), true);
      },
      node);
}

}  // namespace

RNode Image::build(BuildCx& cx) && {
  // Read untracked, so that a change of the source does not make the code around the build run
  // again; the binding below follows it instead.
  ImageSource initial = source_.get_untracked();
  ImageProps props;
  props.aspect_ratio = aspect_ratio_;
  props.source = initial;
  props.tint = tint_;
  props.decorative = decorative_;
  props.template_image = template_;
  props.fit = fit_;
  const RNode node =
      aspect_ratio_
          ? cx.native(vesk_spec::kind::kImage, props,
                      std::make_shared<vesk_core::layout::AspectRatioLayout>(*aspect_ratio_), {},
                      false)
          : cx.leaf(vesk_spec::kind::kImage, props, {});
  if (source_.is_computed()) {
    // The binding is seeded with the source that the node already shows. `initial` can be moved
    // here because the props hold their own copy.
    bind_source(node, std::move(initial), [source = source_] { return source.get(); });
  }
  return node;
}

std::string weighted_name(const vesk_spec::resource::VectorName& name, VectorWeight weight) {
  // The weight is part of the resource name: "gear" becomes "gear__light" or "gear__bold", and
  // Regular keeps "gear". Pictures have to be registered under these names to be found.
  switch (weight) {
    case VectorWeight::Light:
      return fmt::format("{}__light", name.str());
    case VectorWeight::Bold:
      return fmt::format("{}__bold", name.str());
    case VectorWeight::Regular:
      break;
  }
  return name.str();
}

RNode Vector::build(BuildCx& cx) && {
  // The weighted name is settled before the node exists, so its first picture is already the right
  // one.
  ImageSource source(ImageSource::Named{weighted_name(name_.get_untracked(), weight_)});
  std::optional<vesk_spec::ink::Ink> tint;
  if (tint_) tint = tint_->get_untracked();
  ImageProps props;
  props.source = source;
  props.tint = tint;
  props.decorative = decorative_;
  props.template_image = template_;
  props.fit = ImageFit::Fit;
  const RNode node = cx.leaf(vesk_spec::kind::kImage, props, {});
  if (name_.is_computed()) {
    // The weight is fixed at build and captured by value; a new name gets the same suffix as the
    // first.
    bind_source(node, std::move(source), [name = name_, weight = weight_] {
      return ImageSource(ImageSource::Named{weighted_name(name.get(), weight)});
    });
  }
  if (tint_ && tint_->is_computed()) {
    // A tint repaints the picture; its size stays.
    vesk_reactive::bind_seeded(
        std::move(*tint), [ink = *tint_] { return ink.get(); },
        [](TreeOps& tree, RNode target, const vesk_spec::ink::Ink& ink) {
          tree.patch(target, ImagePatch(ImagePatch::Tint{ink}), false);
        },
        node);
  }
  return node;
}

}  // namespace vesk_pieces::image
