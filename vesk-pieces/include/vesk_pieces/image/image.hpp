// Pictures as "vesk.image" nodes that the back end draws: `Image` shows a named image, encoded
// bytes or a decoded bitmap, constant or computed; `Vector` shows a named vector icon in one of
// three weights with an optional tint. Changed sources and tints are patched onto the node, and
// only a changed source asks for a new measurement. Main thread only.
#pragma once

#include <vesk_pieces/canvas/reactive.hpp>
#include <vesk_pieces/decorators/decorated.hpp>
#include <vesk_pieces/image/vector_builder.hpp>

#include <vesk_core/build.hpp>
#include <vesk_core/image/bitmap.hpp>
#include <vesk_reactive/signal.hpp>
#include <vesk_spec/image.hpp>
#include <vesk_spec/ink.hpp>
#include <vesk_spec/props.hpp>
#include <vesk_spec/resource.hpp>

#include <concepts>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

namespace vesk_pieces::image {

using canvas::Reactive;
using vesk_core::build::BuildCx;
using vesk_core::tree::RNode;
using vesk_spec::ImageSource;
using vesk_spec::props::ImageFit;

// ---- Image sources ----

// Marks the conversions of plain values apart from the conversion of a signal.
struct ImageValueMark {};
struct ImageSignalMark {};

template <typename T, typename Mark>
struct IntoImageSource {};

// Encoded bytes: a constant source over a new shared buffer.
template <>
struct IntoImageSource<std::vector<std::uint8_t>, ImageValueMark> {
  static Reactive<ImageSource> into_image_source(std::vector<std::uint8_t> bytes) {
    return Reactive<ImageSource>(ImageSource(std::move(bytes)));
  }
};

// A bitmap: a computed source naming its id that keeps the bitmap registered while it lives.
template <>
struct IntoImageSource<vesk_core::image::Bitmap, ImageValueMark> {
  static Reactive<ImageSource> into_image_source(const vesk_core::image::Bitmap& bitmap) {
    return Reactive<ImageSource>::computed(
        [held = bitmap] { return ImageSource(ImageSource::Decoded{held.id()}); });
  }
};

template <>
struct IntoImageSource<vesk_spec::resource::ImageName, ImageValueMark> {
  static Reactive<ImageSource> into_image_source(const vesk_spec::resource::ImageName& name) {
    return Reactive<ImageSource>(ImageSource(name));
  }
};

template <>
struct IntoImageSource<vesk_spec::resource::VectorName, ImageValueMark> {
  static Reactive<ImageSource> into_image_source(const vesk_spec::resource::VectorName& name) {
    return Reactive<ImageSource>(ImageSource(name));
  }
};

// A source as it is: constant.
template <>
struct IntoImageSource<ImageSource, ImageValueMark> {
  static Reactive<ImageSource> into_image_source(ImageSource source) {
    return Reactive<ImageSource>(std::move(source));
  }
};

template <>
struct IntoImageSource<Reactive<ImageSource>, ImageValueMark> {
  static Reactive<ImageSource> into_image_source(Reactive<ImageSource> source) { return source; }
};

// A signal of sources: computed, reading the signal tracked.
template <>
struct IntoImageSource<vesk_reactive::Signal<ImageSource>, ImageSignalMark> {
  static Reactive<ImageSource> into_image_source(vesk_reactive::Signal<ImageSource> signal) {
    return Reactive<ImageSource>::computed([signal] { return signal.get(); });
  }
};

template <typename T>
using image_source_mark_t =
    std::conditional_t<std::same_as<std::decay_t<T>, vesk_reactive::Signal<ImageSource>>,
                       ImageSignalMark, ImageValueMark>;

template <typename T>
concept IntoImageSourceValue = requires(T&& value) {
  {
    IntoImageSource<std::decay_t<T>, image_source_mark_t<T>>::into_image_source(
        std::forward<T>(value))
    } -> std::same_as<Reactive<ImageSource>>;
};

// Converts the value once.
template <IntoImageSourceValue T>
Reactive<ImageSource> into_image_source(T&& value) {
  return IntoImageSource<std::decay_t<T>, image_source_mark_t<T>>::into_image_source(
      std::forward<T>(value));
}

// ---- Image ----

class Image : public decorators::Decorate<Image> {
 public:
  template <IntoImageSourceValue S>
  explicit Image(S&& source) : source_(into_image_source(std::forward<S>(source))) {}

  // Keeps the width-to-height ratio in layout.
  Image aspect_ratio(double ratio) && {
    aspect_ratio_ = ratio;
    return std::move(*this);
  }
  Image fit(ImageFit fit) && {
    fit_ = fit;
    return std::move(*this);
  }
  // Drawn as a template: its shape in the tint or the control colour.
  Image template_image(bool on = true) && {
    template_ = on;
    return std::move(*this);
  }
  Image tint(vesk_spec::ink::Ink tint) && {
    tint_ = std::move(tint);
    return std::move(*this);
  }
  Image decorative(bool on = true) && {
    decorative_ = on;
    return std::move(*this);
  }

  RNode build(BuildCx& cx) &&;

 private:
  std::optional<double> aspect_ratio_;
  Reactive<ImageSource> source_;
  std::optional<vesk_spec::ink::Ink> tint_;
  bool decorative_ = false;
  bool template_ = false;
  ImageFit fit_ = ImageFit::Fit;
};

template <IntoImageSourceValue S>
Image image(S&& source) {
  return Image(std::forward<S>(source));
}

// ---- Vector ----

enum class VectorWeight : std::uint8_t { Light = 0, Regular = 1, Bold = 2 };

// The resource name of a weight: "{}__light", the name itself, "{}__bold".
std::string weighted_name(const vesk_spec::resource::VectorName& name, VectorWeight weight);

class Vector : public decorators::Decorate<Vector> {
 public:
  // The name: a VectorName, a signal of one or a closure computing one.
  template <canvas::IntoReactiveValue<vesk_spec::resource::VectorName> N>
  explicit Vector(N&& name)
      : name_(canvas::into_reactive<vesk_spec::resource::VectorName>(std::forward<N>(name))) {}

  // The tint: a colour or ink, a signal of one or a closure computing one; replaces an earlier
  // tint.
  template <canvas::IntoReactiveValue<vesk_spec::ink::Ink> T>
  Vector tint(T&& tint) && {
    tint_ = canvas::into_reactive<vesk_spec::ink::Ink>(std::forward<T>(tint));
    return std::move(*this);
  }
  Vector weight(VectorWeight weight) && {
    weight_ = weight;
    return std::move(*this);
  }
  Vector template_image(bool on) && {
    template_ = on;
    return std::move(*this);
  }
  Vector decorative() && {
    decorative_ = true;
    return std::move(*this);
  }

  RNode build(BuildCx& cx) &&;

 private:
  Reactive<vesk_spec::resource::VectorName> name_;
  std::optional<Reactive<vesk_spec::ink::Ink>> tint_;
  bool decorative_ = false;
  bool template_ = true;
  VectorWeight weight_ = VectorWeight::Regular;
};

template <canvas::IntoReactiveValue<vesk_spec::resource::VectorName> N>
Vector vector(N&& name) {
  return Vector(std::forward<N>(name));
}

}  // namespace vesk_pieces::image
