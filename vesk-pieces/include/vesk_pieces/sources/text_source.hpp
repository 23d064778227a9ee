// The text a piece shows, whatever the caller handed in: fixed text, or a shared closure that
// computes it (from a closure, a string signal or a localised message), and the conversion
// IntoText that makes one, its implementation chosen by a mark.
#pragma once

#include <vesk_core/tree/node.hpp>
#include <vesk_localization_ui/localized_text.hpp>
#include <vesk_reactive/signal.hpp>
#include <vesk_spec/record.hpp>

#include <concepts>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>

namespace vesk_core::tree {
class TreeOps;
}

namespace vesk_pieces::sources {

class TextFeed;

class TextSource {
 public:
  using Compute = std::function<std::string()>;

  // Fixed: an owned text.
  static TextSource fixed(std::string text) { return TextSource(std::move(text)); }
  // Dynamic: a shared closure; copies of the source share it.
  static TextSource dynamic(Compute compute) {
    return TextSource(std::make_shared<const Compute>(std::move(compute)));
  }

  // Dynamic, for a closure whose reads change only when its text does (a signal set only with
  // a value that differs): a binding applies the text on every change and keeps no copy of the
  // last one.
  static TextSource changing(Compute compute) {
    TextSource source = dynamic(std::move(compute));
    source.reports_changes_ = true;
    return source;
  }

  // Fed: the text now, and later ones handed to `feed` by its holder (see TextFeed). A piece
  // follows them only where it binds through `bind_to` or `bind_apply`, as labels do; no
  // reaction runs for it.
  static TextSource fed(std::string text, std::shared_ptr<TextFeed> feed) {
    return TextSource(Fed{std::move(text), std::move(feed)});
  }

  bool is_fixed() const { return std::holds_alternative<std::string>(form_); }
  // The current text without tracking (a dynamic source's closure runs inside untrack; a fed
  // source answers the text it was made with).
  std::string initial() const;
  // The current text with tracking (the running reaction records the closure's reads).
  std::string resolve() const;
  // `resolve` for a source about to be dropped: a fixed text is moved out, not copied.
  std::string take_resolved() && {
    if (auto* text = std::get_if<std::string>(&form_)) return std::move(*text);
    if (auto* fed = std::get_if<Fed>(&form_)) return std::move(fed->text);
    return resolve();
  }

  // Turns a new text into the node's patch record.
  using MakePatch = std::function<vesk_spec::AnyRecord(const std::string&)>;
  // Keeps `node` (created showing the initial text) showing the current text: a fixed source
  // binds nothing; a dynamic one gets a reaction in the current scope that patches the node
  // whenever the text differs byte for byte from the last one sent (a changing one whenever its
  // closure's reads change; a fed one whenever its feed is handed a text).
  void bind_to(vesk_core::tree::RNode node, MakePatch make_patch, bool remeasure) &&;
  // Updates the node itself: as `bind_to`, but a new text goes to `apply(tree, node, text)`,
  // which runs inside the tree access and patches what it needs.
  using Apply = std::function<void(vesk_core::tree::TreeOps&, vesk_core::tree::RNode,
                                   const std::string&)>;
  void bind_apply(vesk_core::tree::RNode node, Apply apply) &&;

 private:
  struct Fed {
    std::string text;
    std::shared_ptr<TextFeed> feed;
  };

  explicit TextSource(std::string text) : form_(std::move(text)) {}
  explicit TextSource(std::shared_ptr<const Compute> compute) : form_(std::move(compute)) {}
  explicit TextSource(Fed fed) : form_(std::move(fed)) {}

  std::variant<std::string, std::shared_ptr<const Compute>, Fed> form_;
  bool reports_changes_ = false;  // see changing
};

// The texts of a fed source, handed on by the source's holder as they change: a holder that
// already learns of every change (a Markdown block comparing its re-parsed blocks) updates the
// node it shows itself, where a dynamic source would keep a reaction per node to learn of them.
class TextFeed {
 public:
  // Shows `text` on the node the source was bound to, at once (inside the tree access, which the
  // caller must not hold). Does nothing before the source is bound, once the node is gone, or
  // while no tree is installed. Main thread only.
  void show(const std::string& text) const;

 private:
  friend class TextSource;

  vesk_core::tree::RNode node_;
  TextSource::Apply apply_;
};

// Marks that choose the conversion.
struct StaticMark {};
struct FnMark {};
struct SignalMark {};
struct LocalizedMark {};
struct SourceMark {};

// into_text(value) -> TextSource, specialised per (type, mark).
template <typename T, typename Mark>
struct IntoText {};

template <>
struct IntoText<std::string, StaticMark> {
  static TextSource into_text(std::string text) { return TextSource::fixed(std::move(text)); }
};
template <>
struct IntoText<std::string_view, StaticMark> {
  static TextSource into_text(std::string_view text) {
    return TextSource::fixed(std::string(text));
  }
};
template <>
struct IntoText<const char*, StaticMark> {
  static TextSource into_text(const char* text) { return TextSource::fixed(std::string(text)); }
};
template <typename F>
requires(std::invocable<F&>&& std::convertible_to<std::invoke_result_t<F&>,
                                                  std::string>) struct IntoText<F, FnMark> {
  static TextSource into_text(F f) {
    return TextSource::dynamic([f = std::move(f)]() mutable -> std::string { return f(); });
  }
};
template <>
struct IntoText<vesk_reactive::Signal<std::string>, SignalMark> {
  static TextSource into_text(vesk_reactive::Signal<std::string> signal) {
    return TextSource::dynamic([signal] { return signal.get(); });
  }
};
template <>
struct IntoText<vesk_localization_ui::LocalizedText, LocalizedMark> {
  // The closure owns the message and formats it at every evaluation.
  static TextSource into_text(vesk_localization_ui::LocalizedText text) {
    return TextSource::dynamic([text = std::move(text)] { return text.format(); });
  }
};
template <>
struct IntoText<TextSource, SourceMark> {
  static TextSource into_text(TextSource source) { return source; }
};

// The mark a value converts with.
template <typename T>
using text_value_t =
    std::conditional_t<std::is_array_v<std::remove_reference_t<T>>, const char*, std::decay_t<T>>;

template <typename T>
struct TextMarkOf {
  using type = std::conditional_t<std::is_invocable_v<T&>, FnMark, StaticMark>;
};
template <>
struct TextMarkOf<vesk_reactive::Signal<std::string>> {
  using type = SignalMark;
};
template <>
struct TextMarkOf<vesk_localization_ui::LocalizedText> {
  using type = LocalizedMark;
};
template <>
struct TextMarkOf<TextSource> {
  using type = SourceMark;
};
template <typename T>
using text_mark_t = typename TextMarkOf<text_value_t<T>>::type;

template <typename T>
concept IntoTextValue = requires(T&& value) {
  IntoText<text_value_t<T>, text_mark_t<T>>::into_text(std::forward<T>(value));
};

// Converts any accepted value (text, closure, string signal, localised message, source).
template <IntoTextValue T>
TextSource into_text(T&& value) {
  return IntoText<text_value_t<T>, text_mark_t<T>>::into_text(std::forward<T>(value));
}

}  // namespace vesk_pieces::sources
