// Navigation controllers and `navigate`. Every algorithm copies the registrations it needs out of
// the thread's cells first and calls the controllers afterwards, so that a controller may
// register, unregister or navigate from inside its callbacks.
#include <vesk_core/nav/nav.hpp>

#include <algorithm>
#include <numeric>
#include <utility>

namespace vesk_core::nav {

namespace {

// Turns a route into calls on the registered controllers. A route of at most one segment goes
// through dispatch, which offers it by layer and order and then to the fallbacks; a longer one
// gives its first segment to one controller and parks the rest in PENDING. Nested controllers take
// the parked segments one by one, including a controller that registers later, because
// register_nav looks there too. Controllers, fallbacks and back handlers draw tokens from one
// counter, so unregister_nav can search all three lists with a single token.
std::vector<SharedController> snapshot_of(
    const std::vector<std::pair<NavToken, SharedController>>& entries) {
  std::vector<SharedController> out;
  out.reserve(entries.size());
  for (const auto& entry : entries) out.push_back(entry.second);
  return out;
}

std::vector<SharedController> controllers() {
  return NAV_STACK.with_shared(snapshot_of);
}

// Fallbacks come back in registration order, oldest first, whereas dispatch prefers the newest
// among otherwise equal controllers. Activity is asked on the copy, after the access to the cell
// has ended.
std::vector<SharedController> active_fallbacks() {
  std::vector<SharedController> all = FALLBACK_NAV.with_shared(snapshot_of);
  std::vector<SharedController> active;
  for (const SharedController& controller : all) {
    if (controller->is_active()) active.push_back(controller);
  }
  return active;
}

NavToken take_token() {
  const NavToken token = NEXT_TOKEN.get();
  NEXT_TOKEN.set(token + 1);
  return token;
}

std::optional<std::string> first_pending() {
  return PENDING.with_shared([](const std::vector<std::string>& pending) {
    return pending.empty() ? std::nullopt : std::optional<std::string>(pending.front());
  });
}

void set_pending(std::vector<std::string> segments) {
  std::vector<std::string> old = PENDING.with([&](std::vector<std::string>& pending) {
    return std::exchange(pending, std::move(segments));
  });
}

// Hands the waiting segments to one controller, front first, until it refuses one.
void hand_pending(NavController& controller) {
  while (const std::optional<std::string> segment = first_pending()) {
    // A refused segment stays at the front of PENDING, for the next nested controller or one that
    // registers later.
    if (!controller.push(*segment)) return;
    PENDING.with([](std::vector<std::string>& pending) {
      // The push ran foreign code that may have emptied the list, for example through
      // clear_controllers, so the front is checked again before it is erased.
      if (!pending.empty()) pending.erase(pending.begin());
    });
  }
}

std::optional<std::size_t> index_showing(const std::vector<SharedController>& list,
                                         std::string_view first) {
  for (std::size_t i = 0; i < list.size(); ++i) {
    if (list[i]->key() == first) return i;
  }
  return std::nullopt;
}

// Navigation of a route with two or more segments.
bool navigate_nested(const std::vector<std::string>& segments) {
  const std::string& first = segments.front();
  std::vector<std::string> rest(segments.begin() + 1, segments.end());

  // A controller already shows the first segment: reset what is nested after it and hand it the
  // rest.
  const std::vector<SharedController> list = controllers();
  if (const std::optional<std::size_t> shown = index_showing(list, first)) {
    // Parked before any controller is called, because the resets below may cause new controllers
    // to register, and those take their segments from PENDING at once.
    set_pending(rest);
    const std::vector<SharedController> nested = nested_after(list, *shown);
    // Resets run from the highest order down, so the innermost controller is back at its start
    // before the ones around it.
    for (auto it = nested.rbegin(); it != nested.rend(); ++it) (*it)->navigate_to("");
    // The resets may have registered or removed controllers, so both the list and the position in
    // it are determined anew.
    const std::vector<SharedController> again = controllers();
    if (const std::optional<std::size_t> still = index_showing(again, first)) {
      for (const SharedController& controller : nested_after(again, *still)) {
        hand_pending(*controller);
      }
    }
    return true;
  }

  // A controller that accepts the first segment.
  set_pending(rest);
  SharedController accepted;
  for (const SharedController& controller : list) {
    if (controller->navigate_to(first)) {
      accepted = controller;
      break;
    }
  }
  if (accepted) {
    const std::vector<SharedController> again = controllers();
    const auto found = std::find(again.begin(), again.end(), accepted);
    // The accepting controller may have been unregistered during its own callback; the parked
    // segments then simply stay in PENDING.
    if (found != again.end()) {
      std::vector<SharedController> nested;
      for (SharedController& controller :
           nested_after(again, static_cast<std::size_t>(found - again.begin()))) {
        if (controller->is_active()) nested.push_back(std::move(controller));
      }
      // If controllers that registered during navigate_to already took everything, nothing is
      // reset here, as that would undo the segments they just received.
      if (first_pending()) {
        for (auto it = nested.rbegin(); it != nested.rend(); ++it) (*it)->navigate_to("");
      }
      for (const SharedController& controller : nested) hand_pending(*controller);
    }
    return true;
  }

  // The fallbacks.
  for (const SharedController& fallback : active_fallbacks()) {
    if (fallback->navigate_to(first)) {
      hand_pending(*fallback);
      return true;
    }
  }
  // Without this, the rest of a route that nobody accepted would be pushed into the next
  // controller to register.
  set_pending({});
  return false;
}

}  // namespace

NavToken register_nav(NavController controller) {
  const NavToken token = take_token();
  auto shared = std::make_shared<NavController>(std::move(controller));
  NAV_STACK.with([&](auto& stack) { stack.emplace_back(token, shared); });
  // This is how a route reaches screens that do not exist yet. For "a/b/c", accepting "a" may
  // build a controller that registers here, is reset, and is then pushed "b" and "c" for as long
  // as it accepts them.
  if (first_pending()) {
    shared->navigate_to("");
    hand_pending(*shared);
  }
  return token;
}

NavToken register_nav_fallback(NavController controller) {
  const NavToken token = take_token();
  auto shared = std::make_shared<NavController>(std::move(controller));
  FALLBACK_NAV.with([&](auto& fallbacks) { fallbacks.emplace_back(token, std::move(shared)); });
  return token;
}

void unregister_nav(NavToken token) {
  // What is removed is dropped only after the cells were released: its callbacks may own state
  // whose destruction reaches this module again.
  std::vector<std::pair<NavToken, SharedController>> removed;
  std::vector<std::pair<NavToken, SharedBackHandler>> removed_handlers;
  const auto take = [token](auto& entries, auto& into) {
    // A stable partition keeps the remaining entries in registration order, which decides ties
    // between equal ranks. A token that is not in the list leaves it unchanged.
    auto keep = std::stable_partition(entries.begin(), entries.end(),
                                      [token](const auto& entry) { return entry.first != token; });
    std::move(keep, entries.end(), std::back_inserter(into));
    entries.erase(keep, entries.end());
  };
  NAV_STACK.with([&](auto& stack) { take(stack, removed); });
  FALLBACK_NAV.with([&](auto& fallbacks) { take(fallbacks, removed); });
  BACK_HANDLERS.with([&](auto& handlers) { take(handlers, removed_handlers); });
  if (!removed_handlers.empty()) sync_system_back();
}

void clear_controllers() {
  auto stack = NAV_STACK.with([](auto& entries) { return std::exchange(entries, {}); });
  auto fallbacks = FALLBACK_NAV.with([](auto& entries) { return std::exchange(entries, {}); });
  // Tokens go on counting: pieces of the tree being replaced still hold theirs and unregister
  // them when that tree goes, which must not remove a registration of the new tree.
  auto handlers = BACK_HANDLERS.with([](auto& entries) { return std::exchange(entries, {}); });
  BACK_ARMED.set(false);
  set_pending({});
  PARAMS.set(std::make_shared<const Params>());
}

bool navigate(std::string_view route) {
  Route parsed = parse_route(route);
  // Drops segments still parked by an earlier route, so they cannot mix with this one.
  set_pending({});
  // Set before any controller is called, so callbacks already read the new parameters. They stay
  // in place even when no controller accepts the route.
  PARAMS.set(std::make_shared<const Params>(std::move(parsed.params)));
  bool result = false;
  if (parsed.segments.size() <= 1) {
    // An empty route, or one made only of slashes or a query, becomes the empty segment, the same
    // value that resets nested controllers.
    const std::string segment = parsed.segments.empty() ? std::string() : parsed.segments.front();
    result = dispatch([&](NavController& controller) { return controller.navigate_to(segment); });
  } else {
    result = navigate_nested(parsed.segments);
  }
  maybe_notify_route_change();
  return result;
}

// No registered controllers gives nullopt, while controllers of which none is active give an empty
// string. Segments are joined from the lowest order to the highest, and query parameters are left
// out.
std::optional<std::string> current_route() {
  std::vector<SharedController> list = controllers();
  if (list.empty()) return std::nullopt;
  std::stable_sort(
      list.begin(), list.end(),
      [](const SharedController& a, const SharedController& b) { return a->order < b->order; });
  std::vector<std::string> segments;
  for (const SharedController& controller : list) {
    if (!controller->is_active()) continue;
    for (std::string& segment : controller->segments()) segments.push_back(std::move(segment));
  }
  return encode_route(segments, {});
}

// Sorts positions rather than controllers, so that index can still be found after sorting. Orders
// 2, 0, 1 sort to positions 1, 2, 0, so index 2 yields only list[0]. Among equal orders a later
// registration counts as nested after an earlier one, and an index outside the list yields
// nothing.
std::vector<SharedController> nested_after(const std::vector<SharedController>& list,
                                           std::size_t index) {
  std::vector<std::size_t> positions(list.size());
  std::iota(positions.begin(), positions.end(), std::size_t{0});
  std::stable_sort(positions.begin(), positions.end(),
                   [&](std::size_t a, std::size_t b) { return list[a]->order < list[b]->order; });
  std::vector<SharedController> after;
  const auto at = std::find(positions.begin(), positions.end(), index);
  if (at == positions.end()) return after;
  for (auto it = at + 1; it != positions.end(); ++it) after.push_back(list[*it]);
  return after;
}

bool dispatch(const std::function<bool(NavController&)>& offer) {
  std::vector<SharedController> list = controllers();
  // Reversed first, so that the stable sort leaves the newest registration in front when layer and
  // order are equal. Of A (layer 0, order 1), B (layer 0, order 2) and C (layer 1, order 0), the
  // offers go to C, B, A.
  std::reverse(list.begin(), list.end());
  std::vector<std::pair<std::uint64_t, SharedController>> ranked;
  ranked.reserve(list.size());
  for (SharedController& controller : list) {
    const std::uint64_t layer = controller->layer();
    ranked.emplace_back(layer, std::move(controller));
  }
  std::stable_sort(ranked.begin(), ranked.end(), [](const auto& a, const auto& b) {
    if (a.first != b.first) return a.first > b.first;
    return a.second->order > b.second->order;
  });
  for (const auto& [layer, controller] : ranked) {
    // Activity is asked right before each offer, so a change made by an earlier, refused offer is
    // respected.
    if (controller->is_active() && offer(*controller)) return true;
  }
  for (const SharedController& fallback : active_fallbacks()) {
    if (offer(*fallback)) return true;
  }
  return false;
}

}  // namespace vesk_core::nav
