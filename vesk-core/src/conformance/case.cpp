// Conformance cases: the consuming setters and the queries a driver or a test host calls.
#include <vesk_core/conformance/case.hpp>

#include <utility>

namespace vesk_core::conformance {

namespace {

std::string tagged(std::string_view prefix, std::string_view value) {
  std::string entry;
  entry.reserve(prefix.size() + value.size());
  entry.append(prefix).append(value);
  return entry;
}

// Awaits the body's future while holding the body: a body written as a capturing coroutine
// lambda keeps its captures in the callback, which must outlive the future.
DriveFuture run_shared(std::shared_ptr<const BodyFn> body, Drive drive) {
  co_return co_await (*body)(std::move(drive));
}

DriveFuture succeed_at_once() {
  co_return Outcome{};
}

}  // namespace

Case Case::named(std::string name) && {
  name_ = std::move(name);
  return std::move(*this);
}

Case Case::headless(bool headless) && {
  headless_ = headless;
  return std::move(*this);
}

Case Case::proves_cap(Cap cap) && {
  proves_.push_back(tagged("cap:", cap.name()));
  return std::move(*this);
}

Case Case::proves_duty(std::string_view duty) && {
  proves_.push_back(tagged("duty:", duty));
  return std::move(*this);
}

Case Case::proves_modifier(std::string_view modifier) && {
  proves_.push_back(tagged("modifier:", modifier));
  return std::move(*this);
}

Case Case::proves(std::string_view kind) && {
  proves_.push_back(tagged("kind:", kind));
  return std::move(*this);
}

Case Case::requires_cap(Cap cap) && {
  requires_.push_back(cap);
  return std::move(*this);
}

Case Case::requires_support(std::string name, std::function<Support()> probe) && {
  requires_support_.push_back(SupportCheck{std::move(name), std::move(probe)});
  return std::move(*this);
}

Case Case::shot(std::string name) && {
  shots_.push_back(std::move(name));
  return std::move(*this);
}

Case Case::timeout(double seconds) && {
  time_limit_ = seconds;
  return std::move(*this);
}

Case Case::page(PageFn page) && {
  page_ = page ? std::make_shared<const PageFn>(std::move(page)) : nullptr;
  return std::move(*this);
}

Case Case::body(BodyFn body) && {
  body_ = body ? std::make_shared<const BodyFn>(std::move(body)) : nullptr;
  return std::move(*this);
}

std::optional<std::string> Case::missing_support() const {
  for (const SupportCheck& check : requires_support_) {
    if (check.probe() == Support::Unsupported) return check.name;
  }
  return std::nullopt;
}

std::optional<AnyPiece> Case::build_page() const {
  if (!page_) return std::nullopt;
  return std::optional<AnyPiece>((*page_)());
}

DriveFuture Case::run_body(Drive drive) const {
  if (!body_) return succeed_at_once();  // `drive` is dropped here
  return run_shared(body_, std::move(drive));
}

}  // namespace vesk_core::conformance
