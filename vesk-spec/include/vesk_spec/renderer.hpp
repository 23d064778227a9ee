// Renderers: how a back end serves kinds that are not built in. A renderer makes, patches,
// measures and releases the native view of one kind; a back end fills its registry once at start
// from the renderer-producing functions collected for it at link time.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "vesk_geometry/geometry.hpp"
#include "vesk_spec/node_id.hpp"
#include "vesk_spec/record.hpp"
#include "vesk_spec/size_proposal.hpp"
#include "vesk_spec/view.hpp"

namespace vesk_spec {

namespace detail {
// Logs "duplicate renderer for piece kind {} — later registration wins" (target "vesk_spec"),
// the key in its quoted debug form.
void warn_duplicate_renderer(std::string_view kind);
}  // namespace detail

// The key in its quoted debug form: between double quotes, with backslash, double quote and
// control characters escaped ("\n", "\t", "\r", "\0", "\u{1b}").
std::string debug_quoted(std::string_view text);

// The renderer of one kind for the back end type P, five fields in this order.
template <typename P>
struct Renderer {
  std::string_view kind;  // static text
  std::function<View(P&, const AnyRecord& props, NodeId node)> realize;
  std::function<void(P&, const View&, const AnyRecord& patch)> update;
  // Absent: the back end answers the native view's own fitting size.
  std::function<vesk_geometry::Size(P&, const View&, const SizeProposal&)> measure;
  std::function<void(P&, const View&)> release;
};

// Kind keys to renderers; filled once at start, read-only afterwards.
template <typename P>
class Registry {
 public:
  // Inserts the renderer under its kind; one registered before for that kind is replaced, with
  // a warning.
  void register_renderer(Renderer<P> renderer) {
    std::string key(renderer.kind);
    auto [it, inserted] = renderers_.insert_or_assign(std::move(key), std::move(renderer));
    if (!inserted) detail::warn_duplicate_renderer(it->first);
  }

  // Registers every renderer that the functions produce, in order.
  void register_all(const std::vector<Renderer<P> (*)()>& producers) {
    for (auto* produce : producers) register_renderer(produce());
  }

  // The renderer of a kind, or null.
  const Renderer<P>* find(std::string_view kind) const {
    auto it = renderers_.find(std::string(kind));
    return it == renderers_.end() ? nullptr : &it->second;
  }

  std::size_t size() const { return renderers_.size(); }

 private:
  std::unordered_map<std::string, Renderer<P>> renderers_;
};

}  // namespace vesk_spec
