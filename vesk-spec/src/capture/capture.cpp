/*
 * Tells whether content is ready to be captured, and at which scale. A Fence follows one revision
 * at a time from begin to complete, while registered holds are process-wide callbacks that must
 * all agree. The scale comes from an environment variable and is refused when out of range.
 */
#include "vesk_spec/capture.hpp"
#include "vesk_spec/toolkit.hpp"

#include <cmath>
#include <mutex>
#include <variant>
#include <vector>

#include <vesk_geometry/decimal.hpp>
#include <vesk_process/env.hpp>

#include "../text_trim.hpp"

namespace vesk_spec::capture {

namespace {
struct Settled {};
struct Waiting {};
struct Failed {
  std::string message;
};
}  // namespace

struct Fence::State {
  std::variant<Settled, Waiting, Failed> outcome = Settled{};
  // Kept after completion, so that begin can recognise a revision it has already seen.
  std::optional<std::uint32_t> pending;
};

Fence::Fence() : state_(std::make_shared<State>()) {}

bool Fence::begin(std::uint32_t revision) {
  State& state = *state_;
  // A revision that settled or failed is not started again; a different one replaces whatever was
  // waiting.
  if (state.pending == revision) return false;
  state.pending = revision;
  state.outcome = Waiting{};
  return true;
}

void Fence::complete(std::uint32_t revision, std::expected<void, std::string> outcome) {
  State& state = *state_;
  // Drops late and repeated reports. After begin(1) and begin(2), complete(1) changes nothing and
  // the fence waits for complete(2).
  if (state.pending != revision || !std::holds_alternative<Waiting>(state.outcome)) return;
  if (outcome) {
    state.outcome = Settled{};
  } else {
    state.outcome = Failed{std::move(outcome.error())};
  }
}

std::expected<bool, std::string> Fence::poll() const {
  const State& state = *state_;
  if (const auto* failed = std::get_if<Failed>(&state.outcome)) {
    return std::unexpected(failed->message);
  }
  return std::holds_alternative<Settled>(state.outcome);
}

std::optional<std::uint32_t> Fence::pending() const {
  return state_->pending;
}

namespace {
std::mutex g_holds_mutex;
std::vector<Hold>& holds() {
  // Never freed, so holds stay usable during process exit. Callers must have g_holds_mutex.
  static auto* const list = new std::vector<Hold>();
  return *list;
}
}  // namespace

void register_hold(Hold hold) {
  std::lock_guard lock(g_holds_mutex);
  holds().push_back(hold);
}

bool holds_settled() {
  std::vector<Hold> copy;
  {
    std::lock_guard lock(g_holds_mutex);
    // The holds run on a copy, outside the lock, so one that calls register_hold does not
    // deadlock.
    copy = holds();
  }
  for (Hold hold : copy) {
    if (!hold()) return false;
  }
  return true;
}

}  // namespace vesk_spec::capture

namespace vesk_spec {

std::optional<double> parse_capture_scale(std::string_view text) {
  std::string_view trimmed = detail::trim_whitespace(text);
  const auto value = vesk_geometry::parse_decimal(trimmed);
  if (!value || !std::isfinite(*value) || *value < 0.5 || *value > 4.0) return std::nullopt;
  return *value;
}

std::optional<double> capture_scale() {
  const auto text = vesk_process::env_text("VESK_CAPTURE_SCALE");
  if (!text) return std::nullopt;
  return parse_capture_scale(*text);
}

std::expected<capture::Readiness, std::string> Toolkit::prepare_snapshot(
    const std::optional<View>& /*root*/, std::uint32_t /*step*/) {
  return capture::Readiness::NoCheckpoints;
}

}  // namespace vesk_spec
