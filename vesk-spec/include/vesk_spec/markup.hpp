// Character runs written as inline markup for text engines that take marked-up strings: span
// markup with attributes (foreground, size, font_features, ...) or HTML with CSS styles.
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "vesk_spec/text_run.hpp"

namespace vesk_spec {

// `text` with its runs as markup: the attribute form when `style_form` is false, HTML with CSS
// styles when it is true. Runs that do not fit the text are written as plain text. Sizes of
// runs in one of the system text styles are taken from `base_size`.
std::string runs_to_markup(std::string_view text, std::span<const TextRun> runs, bool style_form,
                           double base_size);

// Whether the run needs a span element in the given form.
bool needs_span(const TextRun& run, bool style_form);

// Appends `text` escaped for markup; a line feed becomes "<br>" in the style form.
void escape_markup_in(std::string_view text, std::string& out, bool style_form);

}  // namespace vesk_spec
