// Rebuild on key: a keyed piece shows the piece its builder makes for the current key and
// replaces it whole whenever the key changes; while the key is absent it shows nothing. `keyed`
// takes a key function that may yield no key, `switch_` a selector that always yields one.
#pragma once

#include <vesk_pieces/structure/branch_host.hpp>

#include <vesk_core/build.hpp>

#include <vesk_reactive/effect.hpp>
#include <vesk_reactive/runtime.hpp>

#include <functional>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>

namespace vesk_pieces::structure {

// K needs equality (the change test) and copying.
template <typename K>
class Keyed {
 public:
  using KeyFn = std::shared_ptr<const std::function<std::optional<K>()>>;
  using Builder = std::shared_ptr<const std::function<vesk_core::build::AnyPiece(const K&)>>;

  Keyed(KeyFn key, Builder builder) : key_(std::move(key)), builder_(std::move(builder)) {}

  // Builds the host under the context's parent and the branch of the current key, then follows
  // the key: an equal key leaves the branch alone, another one rebuilds it. Answers the host.
  vesk_core::build::RNode build(vesk_core::build::BuildCx& cx) && {
    auto host = std::make_shared<detail::BranchHost>(cx);
    const std::optional<K> initial = vesk_reactive::untrack([&] { return (*key_)(); });
    show(*host, *builder_, initial);
    vesk_reactive::watch(
        [key = key_] { return (*key)(); },
        [host, builder = builder_](const std::optional<K>& next, const std::optional<K>& previous) {
          if (next == previous) return;
          show(*host, *builder, next);
        });
    return host->host();
  }

 private:
  static void show(detail::BranchHost& host,
                   const std::function<vesk_core::build::AnyPiece(const K&)>& builder,
                   const std::optional<K>& key) {
    if (!key) {
      host.rebuild(nullptr);
      return;
    }
    auto make = [&] { return builder(*key); };
    const vesk_reactive::FunctionRef<vesk_core::build::AnyPiece()> ref(make);
    host.rebuild(&ref);
  }

  KeyFn key_;
  Builder builder_;
};

// A keyed piece from a key function (no arguments, an optional key) and a builder (a key by
// read-only reference, any piece). Reads and builds nothing yet.
template <typename KeyFn, typename BuilderFn,
          typename K = typename std::invoke_result_t<KeyFn&>::value_type>
Keyed<K> keyed(KeyFn key, BuilderFn builder) {
  using vesk_core::build::AnyPiece;
  return Keyed<K>(std::make_shared<const std::function<std::optional<K>()>>(std::move(key)),
                  std::make_shared<const std::function<AnyPiece(const K&)>>(
                      [builder = std::move(builder)](const K& value) -> AnyPiece {
                        return AnyPiece::from(builder(value));
                      }));
}

// A keyed piece whose key is always present: the selector's value. Shows exactly one branch.
template <typename Selector, typename BuilderFn,
          typename K = std::decay_t<std::invoke_result_t<Selector&>>>
Keyed<K> switch_(Selector selector, BuilderFn builder) {
  return keyed([selector = std::move(selector)]() -> std::optional<K> { return selector(); },
               std::move(builder));
}

}  // namespace vesk_pieces::structure
