// A conformance case: a self-describing check that a back end and the framework behave as they
// should. It names what it proves and requires, may bring a page to show and a body of drive
// steps, and lists the screenshots to take once its page is shown.
#pragma once

#include <vesk_core/build.hpp>
#include <vesk_core/conformance/drive.hpp>

#include <vesk_process/support.hpp>
#include <vesk_spec/cap.hpp>

#include <functional>
#include <memory>
#include <optional>
#include <source_location>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vesk_core::conformance {

using build::AnyPiece;
using vesk_process::Support;
using vesk_spec::Cap;

// A further condition of a case: its name and the probe that answers whether it holds.
struct SupportCheck {
  std::string name;
  std::function<Support()> probe;
};

using PageFn = std::function<AnyPiece()>;
using BodyFn = std::function<DriveFuture(Drive)>;

// Built by consuming setters (`Case("x").headless().shot("a")`). Copying a case shares its page
// and body callbacks.
class Case {
 public:
  // `where` only records the file the case was made in (see `origin`).
  explicit Case(std::string name = {}, std::source_location where = std::source_location::current())
      : name_(std::move(name)), origin_(where.file_name()) {}

  // --- Setters ---
  Case named(std::string name) &&;
  Case headless(bool headless = true) &&;
  // Appends "cap:" and the capability's name, such as "cap:ImageDecode".
  Case proves_cap(Cap cap) &&;
  Case proves_duty(std::string_view duty) &&;          // "duty:" + duty
  Case proves_modifier(std::string_view modifier) &&;  // "modifier:" + modifier
  Case proves(std::string_view kind) &&;               // "kind:" + element kind
  // A capability without which the case cannot run (the driver checks it).
  Case requires_cap(Cap cap) &&;
  Case requires_support(std::string name, std::function<Support()> probe) &&;
  Case shot(std::string name) &&;
  // The case's own time limit in seconds, which a driver uses in place of its default.
  Case timeout(double seconds) &&;
  Case page(PageFn page) &&;
  Case body(BodyFn body) &&;

  // --- Fields ---
  const std::string& name() const { return name_; }
  bool is_headless() const { return headless_; }
  const std::vector<std::string>& proven() const { return proves_; }
  const std::vector<Cap>& required_caps() const { return requires_; }
  const std::vector<SupportCheck>& required_support() const { return requires_support_; }
  const std::vector<std::string>& shots() const { return shots_; }
  const std::optional<double>& time_limit() const { return time_limit_; }
  bool has_page() const { return page_ != nullptr; }
  bool has_body() const { return body_ != nullptr; }
  // The source file the case was made in: kept for people reading a case in a debugger; nothing
  // in the framework or the driver reads it.
  std::string_view origin() const { return origin_; }

  // --- Queries ---
  // Calls the probes of the support conditions in order and answers the name of the first that
  // answers Unsupported; none when all hold. Required capabilities are not checked here.
  std::optional<std::string> missing_support() const;
  // The page the callback builds; none without a page.
  std::optional<AnyPiece> build_page() const;
  // The body's future (which keeps the body alive while it runs); a case without a body yields
  // success at once and drops `drive`.
  DriveFuture run_body(Drive drive) const;

 private:
  std::string name_;
  bool headless_ = false;
  std::vector<std::string> proves_;
  std::vector<Cap> requires_;
  std::vector<SupportCheck> requires_support_;
  std::vector<std::string> shots_;
  std::optional<double> time_limit_;
  std::shared_ptr<const PageFn> page_;
  std::shared_ptr<const BodyFn> body_;
  std::string_view origin_;
};

}  // namespace vesk_core::conformance
