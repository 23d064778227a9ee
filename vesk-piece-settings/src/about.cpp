// The About data's texts, the About page and the About window's content.
#include <vesk_piece_settings/about.hpp>
#include <vesk_piece_settings/element_ids.hpp>
#include <vesk_piece_settings/rows.hpp>

#include <vesk_pieces/chrome/toolbar.hpp>
#include <vesk_pieces/containers/column.hpp>
#include <vesk_pieces/containers/scroll.hpp>
#include <vesk_pieces/decorators/decorated.hpp>
#include <vesk_pieces/forms/forms.hpp>
#include <vesk_pieces/image/image.hpp>
#include <vesk_pieces/leaves/label.hpp>
#include <vesk_pieces/nav/stack.hpp>

#include <vesk_core/tree/access.hpp>
#include <vesk_core/windows/opening.hpp>
#include <vesk_localization/localization.hpp>
#include <vesk_localization/tags.hpp>
#include <vesk_reactive/scope.hpp>
#include <vesk_spec/cap.hpp>

#ifndef VESK_SETTINGS_APP_NAME
// Turns an About record into text and pieces. The text methods resolve the record's sources at the
// moment of the call, and about_page passes them to labels as closures, so the wording is worked
// out when a label reads it rather than when the page is built. Which parts appear at all is
// decided once, while the page is built. about_window_content then shows that page by itself or,
// where several windows are not supported, as the root of a navigation stack with its own Done
// button.
#define VESK_SETTINGS_APP_NAME "Tarnwick"
#endif
#ifndef VESK_SETTINGS_APP_VERSION
#define VESK_SETTINGS_APP_VERSION "1.0.2"
#endif
#ifndef VESK_SETTINGS_APP_BUILD
#define VESK_SETTINGS_APP_BUILD "63"
#endif

namespace vesk_piece_settings {

namespace {

namespace decorators = vesk_pieces::decorators;
namespace leaves = vesk_pieces::leaves;
using decorators::decorate;
using vesk_core::layout::Dimension;

// An unset source stays none instead of becoming empty text, so a caller can still tell "not
// given" from "given but empty".
std::optional<std::string> current(const std::optional<TextSource>& text) {
  if (!text) return std::nullopt;
  return text->resolve();
}

// Reads the locale with the tracking get(), so a reactive closure that calls this depends on the
// language. With get_untracked() such text would keep its old wording after a language change.
std::string message(std::string_view key, vesk_localization::ArgList args = {}) {
  return vesk_localization::format_in(vesk_localization::locale().get(), key, args);
}

AnyPiece about_empty_piece() {
  return vesk_core::build::PieceFn{[](vesk_core::build::BuildCx& cx) {
    return cx.layout_only(std::make_shared<vesk_core::layout::PassThrough>(), {}, false);
  }};
}

// The label calls `text` whenever it is read, and a none from it shows as an empty label.
AnyPiece text_subpage(std::function<std::optional<std::string>()> text) {
  auto label = leaves::label([text] { return text().value_or(std::string()); });
  return vesk_pieces::containers::Scroll<AnyPiece>(decorate(std::move(label)).padding(16.0).any());
}

}  // namespace

// ---- The About data ----

About About::from_manifest() {
  // Leaves the name unset, so display_name() gives the built-in application name.
  About about;
  about.version = VESK_SETTINGS_APP_VERSION;
  about.build = VESK_SETTINGS_APP_BUILD;
  return about;
}

std::string About::display_name() const {
  // A name that is set wins even when it resolves to empty text; the macro serves only an unset
  // one.
  if (name) return name->resolve();
  return VESK_SETTINGS_APP_NAME;
}

std::optional<std::string> About::version_line() const {
  // The record's own version comes first and the launch options are asked only when it is unset.
  // With neither there is no line at all, even if a build is known.
  std::optional<std::string> shown = version;
  if (!shown) {
    if (std::optional<vesk_spec::WindowOptions> options = vesk_core::windows::launch_options()) {
      shown = options->version;
    }
  }
  if (!shown) return std::nullopt;
  std::string line = message("vesk_about_version", {{"version", vesk_localization::FArg{*shown}}});
  // With version "1.0.2" and build "63" the message for 1.0.2 gets " (63)" appended; an empty
  // build adds no brackets.
  if (build && !build->empty()) line += " (" + *build + ")";
  return line;
}

std::optional<std::string> About::tagline_text() const {
  return current(tagline);
}
std::optional<std::string> About::credits_text() const {
  return current(credits);
}
std::optional<std::string> About::licenses_text() const {
  return current(licenses);
}
std::optional<std::string> About::copyright_text() const {
  return current(copyright);
}

// Runs the builder on every call, so a caller should call it once for each page it shows.
std::optional<AnyPiece> About::custom_piece() const {
  if (!custom) return std::nullopt;
  return (*custom)();
}

std::string about_window_title(const About& about) {
  // A window title is plain text: the isolation marks around the name would reach the title bar
  // as characters of their own.
  return vesk_localization::strip_isolates(
      message("vesk_about_app", {{"app", vesk_localization::FArg{about.display_name()}}}));
}

// ---- The page ----

AnyPiece about_page(const InstalledRef& installed, const SettingsRoute& /*route*/) {
  if (!installed || !installed->about) return about_empty_piece();
  // The closures below share this copy and keep it alive after the page function returns, so they
  // do not depend on the lifetime of `installed`.
  const auto about = std::make_shared<const About>(*installed->about);
  // A custom piece replaces the whole page: it gets neither the form and its id nor the scroll
  // added at the end for stacked settings.
  if (std::optional<AnyPiece> custom = about->custom_piece()) return std::move(*custom);

  std::vector<AnyPiece> parts;

  // Header.
  std::vector<AnyPiece> header;
  if (about->image) {
    header.push_back(decorate(vesk_pieces::image::image(vesk_spec::ImageSource(vesk_spec::ImageSource::Named{*about->image})))
                         .frame(96.0, 96.0)
                         .corner_radius(20.0)
                         .any());
  }
  header.push_back(decorate(leaves::label([about] { return about->display_name(); })
                                .font(vesk_spec::Font(vesk_spec::Font::Title2)))
                       .id(ids::ABOUT_NAME)
                       .any());
  // Tested once, while building. If the line later becomes none, the label stays and shows empty
  // text.
  if (about->version_line()) {
    header.push_back(
        decorate(leaves::label([about] { return about->version_line().value_or(std::string()); }))
            .id(ids::ABOUT_VERSION)
            .any());
  }
  if (about->tagline) {
    header.push_back(decorate(leaves::label(*about->tagline)).id(ids::ABOUT_TAGLINE).any());
  }
  parts.push_back(
      decorate(vesk_pieces::containers::column(std::move(header)).spacing(6.0).alignment(1))
          .grow(Dimension::Width)
          .any());

  // Links.
  std::vector<AnyPiece> links;
  // Ids are keyed by position, so the first link has key "0" and two links with equal labels or
  // addresses still differ. Reordering the links moves the ids with the positions.
  for (std::size_t i = 0; i < about->links.size(); ++i) {
    const auto& [label, address] = about->links[i];
    links.push_back(decorate(leaves::link(label, address))
                        .id(ElementId::with_key(ids::ABOUT_LINK, std::to_string(i)))
                        .any());
  }
  if (about->privacy) {
    links.push_back(
        decorate(leaves::link([] { return message("vesk_about_privacy"); }, *about->privacy))
            .id(ids::ABOUT_PRIVACY)
            .any());
  }
  // The section is added only when it has a link, so a record without links or a privacy address
  // leaves no empty section.
  if (!links.empty()) parts.push_back(vesk_pieces::forms::section(std::move(links)));

  // Subpages.
  std::vector<AnyPiece> subpages;
  if (about->credits) {
    // Both closures hold the shared record, because the subpage is built by a later call and its
    // label reads the text later still.
    const Row row = rows::navigate([] { return message("vesk_about_acknowledgements"); },
                                   [about] {
                                     return text_subpage([about] { return about->credits_text(); });
                                   });
    subpages.push_back(row_piece(installed, row));
  }
  if (about->licenses) {
    const Row row = rows::navigate(
        [] { return message("vesk_about_licenses"); },
        [about] { return text_subpage([about] { return about->licenses_text(); }); });
    subpages.push_back(row_piece(installed, row));
  }
  if (!subpages.empty()) parts.push_back(vesk_pieces::forms::section(std::move(subpages)));

  if (about->copyright) {
    parts.push_back(decorate(leaves::label(*about->copyright)
                                 .font(vesk_spec::Font(vesk_spec::Font::Footnote)))
                        .id(ids::ABOUT_COPYRIGHT)
                        .any());
  }

  AnyPiece form = decorate(vesk_pieces::forms::form(std::move(parts)))
                      .padding(20.0)
                      .grow(Dimension::Width)
                      .id(ids::ABOUT_PAGE)
                      .any();
  // The id, padding and width belong to the form, so they stay inside the scroll when there is
  // one.
  if (installed->stacked) return vesk_pieces::containers::Scroll<AnyPiece>(std::move(form));
  return form;
}

// ---- The window's content ----

AnyPiece about_window_content(const InstalledRef& installed) {
  // Any support level other than Unsupported takes this branch, which adds neither a stack nor a
  // Done button.
  if (vesk_core::tree::capability(vesk_spec::Cap::MultiWindow) !=
      vesk_process::Support::Unsupported) {
    return about_page(installed, SettingsRoute::about());
  }
  // The route list starts empty, so the stack opens at its root, the About page. The signal is
  // created in the current scope and lives as long as that scope.
  const auto routes = vesk_reactive::Signal<std::vector<SettingsRoute>>::new_in(
      vesk_reactive::Scope::current(), {});
  // The title closure needs a record even without an install; a default About then gives the
  // built-in application name, while the page itself is empty.
  const About about = installed && installed->about ? *installed->about : About();
  return vesk_pieces::nav::nav_stack(routes, about_page(installed, SettingsRoute::about()))
      .title([about] { return about_window_title(about); })
      .toolbar(vesk_pieces::toolbar::toolbar_button(ids::kAboutDone,
                                                    [] { return message("vesk_settings_done"); })
                   .action([] {
                     // The window is looked up when the button is pressed, so nothing is held
                     // meanwhile and a window that is already gone is skipped. The key must match
                     // the one the About window is opened with.
                     if (auto window = vesk_core::windows::window_by_key("vesk.about")) {
                       window->close();
                     }
                   }));
}

}  // namespace vesk_piece_settings
