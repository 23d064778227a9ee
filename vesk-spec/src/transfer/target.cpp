#include <algorithm>

#include <vesk_process/ffi_guard.hpp>

#include "vesk_spec/transfer.hpp"

namespace vesk_spec::transfer {

using vesk_process::ffi_guard::contain;

bool Location::has(std::string_view mime) const {
  return std::find(types.begin(), types.end(), mime) != types.end();
}

bool Location::allows(Operation operation) const {
  return std::find(allowed.begin(), allowed.end(), operation) != allowed.end();
}

Target::Target(std::vector<std::string> accepted)
    : accepts(std::move(accepted)),
      on_drop([](Drop) { return false; }),
      inside(std::make_shared<bool>(false)) {}

Target Target::files() {
  return Target({std::string(kUriListMime)});
}

Target Target::guarded(Runner runner) const {
  Target wrapped = *this;
  if (on_drop) {
    wrapped.on_drop = [runner, inner = on_drop](Drop drop) {
      bool taken = false;
      // When the runner declines, the drop and its items end with this call.
      runner([&] { taken = inner(std::move(drop)); });
      return taken;
    };
  }
  if (decide) {
    wrapped.decide = [runner, inner = decide](const Location& location) {
      Operation operation = Operation::None;
      runner([&] { operation = inner(location); });
      return operation;
    };
  }
  if (on_enter) {
    wrapped.on_enter = [runner, inner = on_enter](const Location& location) {
      runner([&] { inner(location); });
    };
  }
  if (on_leave) {
    wrapped.on_leave = [runner, inner = on_leave] { runner([&] { inner(); }); };
  }
  return wrapped;
}

Operation Target::decided(const Location& location) const {
  if (decide) return contain(Operation::None, [&] { return decide(location); });
  const bool accepted = std::any_of(accepts.begin(), accepts.end(),
                                    [&](const std::string& mime) { return location.has(mime); });
  return accepted ? Operation::Copy : Operation::None;
}

Operation Target::proposal(const Location& location) const {
  const Operation operation = decided(location);
  if (operation != Operation::None && location.allows(operation)) {
    const bool was_inside = std::exchange(*inside, true);
    if (!was_inside && on_enter) contain([&] { on_enter(location); });
    return operation;
  }
  leave();
  return Operation::None;
}

bool Target::deliver(const Location& location, std::vector<Item> items) const {
  const Operation operation = decided(location);
  bool taken = false;
  if (operation != Operation::None && location.allows(operation) && on_drop) {
    Drop drop{std::move(items), location.at, location.internal, operation};
    taken = contain(false, [&] { return on_drop(std::move(drop)); });
  } else {
    items.clear();
  }
  leave();
  return taken;
}

void Target::leave() const {
  const bool was_inside = std::exchange(*inside, false);
  if (was_inside && on_leave) contain([&] { on_leave(); });
}

}  // namespace vesk_spec::transfer
