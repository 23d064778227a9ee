// Effects of the page chrome that are tied to no element-tree node: a value kept current by a
// reaction that applies it (untracked) only when it differs from the value applied last.
#pragma once

#include <vesk_reactive/effect.hpp>
#include <vesk_reactive/runtime.hpp>

#include <optional>
#include <type_traits>
#include <utility>

namespace vesk_pieces::chrome_detail {

// `seed` absent: the first run applies; present: nothing is applied while the value equals it.
template <typename Compute, typename Apply,
          typename T = std::decay_t<std::invoke_result_t<Compute&>>>
void bind_value(std::type_identity_t<std::optional<T>> seed, Compute compute, Apply apply,
                std::uint8_t priority = vesk_reactive::kBindPriority) {
  vesk_reactive::create_reaction(
      [compute = std::move(compute), apply = std::move(apply), last = std::move(seed)]() mutable {
        T next = compute();
        if (last && *last == next) return;
        vesk_reactive::untrack([&] { apply(next); });
        last.emplace(std::move(next));
      },
      priority);
}

}  // namespace vesk_pieces::chrome_detail
