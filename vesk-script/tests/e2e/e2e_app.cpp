// The application the end-to-end automation test drives on the GTK back end: a name field, a
// button that greets the name in a label, a coloured swatch, a test host that shows the active
// conformance case's page, and two conformance cases (one headless, one with a page).
#include <vesk/launch.hpp>

#include <vesk_core/build.hpp>
#include <vesk_core/conformance/registry.hpp>
#include <vesk_core/conformance/run_state.hpp>
#include <vesk_core/element_id.hpp>
#include <vesk_geometry/color.hpp>
#include <vesk_pieces/containers/column.hpp>
#include <vesk_pieces/controls/button.hpp>
#include <vesk_pieces/controls/text_field.hpp>
#include <vesk_pieces/decorators/decorated.hpp>
#include <vesk_pieces/leaves/label.hpp>
#include <vesk_pieces/structure/keyed.hpp>
#include <vesk_reactive/signal.hpp>
#include <vesk_spec/props.hpp>

#include <optional>
#include <string>

namespace vesk_script_e2e {

VESK_DECLARE_ELEMENT_ID(kGreeting, "e2e::greeting");
VESK_DECLARE_ELEMENT_ID(kName, "e2e::name");
VESK_DECLARE_ELEMENT_ID(kGo, "e2e::go");
VESK_DECLARE_ELEMENT_ID(kSwatch, "e2e::swatch");
VESK_DECLARE_ELEMENT_ID(kPageText, "e2e::page_text");

using vesk_core::build::AnyPiece;
using vesk_core::build::BuildCx;
using vesk_core::build::PieceFn;
using vesk_core::conformance::Case;
using vesk_core::conformance::Drive;
using vesk_core::conformance::DriveFuture;

// The swatch's colour: what a pixel at its centre reads.
constexpr vesk_geometry::Color kSwatchColor{0.8, 0.2, 0.4, 1};

AnyPiece filled(vesk_geometry::Color color) {
  return AnyPiece(PieceFn{[color](BuildCx& cx) {
    vesk_spec::props::ContainerProps surface;
    surface.background = vesk_spec::Paint(vesk_spec::ink::Ink(color));
    return cx.leaf("vesk.container", surface, {});
  }});
}

AnyPiece nothing() {
  return AnyPiece(PieceFn{[](BuildCx& cx) { return cx.layout_only({}, {}, false); }});
}

// The active case's page, rebuilt whenever the test host is told the case changed.
AnyPiece test_host() {
  auto shown = vesk_reactive::Signal<int>::global(0);
  vesk_core::conformance::set_host([shown] { shown.set(shown.get_untracked() + 1); });
  return AnyPiece::from(
      vesk_pieces::structure::switch_([shown] { return shown.get(); },
                                      [](const int&) -> AnyPiece {
                                        auto active = vesk_core::conformance::active();
                                        if (!active) return nothing();
                                        return active->build_page().value_or(nothing());
                                      }));
}

AnyPiece root() {
  using vesk_pieces::decorators::decorate;
  auto name = vesk_reactive::Signal<std::string>::global(std::string());
  auto greeting = vesk_reactive::Signal<std::string>::global(std::string("Hello"));
  return AnyPiece::from(vesk_pieces::containers::column(
      decorate(vesk_pieces::leaves::label(greeting)).id(kGreeting),
      decorate(vesk_pieces::leaves::text_field(name)).frame(200.0, 30.0).id(kName),
      decorate(vesk_pieces::leaves::button("Greet").action([name, greeting] {
        greeting.set("Hello, " + name.get_untracked());
      })).id(kGo),
      decorate(filled(kSwatchColor)).frame(120.0, 60.0).id(kSwatch), test_host()));
}

}  // namespace vesk_script_e2e

// The conformance cases of this application.
namespace vesk_script_e2e_cases {

VESK_TEST(e2e_headless) {
  return vesk_core::conformance::Case()
      .headless()
      .proves_duty("arithmetic")
      .body([](vesk_core::conformance::Drive drive) -> vesk_core::conformance::DriveFuture {
        co_return drive.check(1 + 1 == 2, "arithmetic");
      });
}

VESK_TEST(e2e_page) {
  return vesk_core::conformance::Case()
      .proves("vesk.label")
      .shot("page")
      .page([] {
        return vesk_core::build::AnyPiece::from(
            vesk_pieces::decorators::decorate(vesk_pieces::leaves::label("From the page"))
                .id(vesk_script_e2e::kPageText));
      })
      .body([](vesk_core::conformance::Drive drive) -> vesk_core::conformance::DriveFuture {
        co_return co_await drive.assert_text("e2e::page_text", "From the page");
      });
}

}  // namespace vesk_script_e2e_cases

int main() {
  vesk_spec::WindowOptions options;
  options.title = "Automation";
  vesk::main(std::move(options), [] { return vesk_script_e2e::root(); });
  return 0;
}
