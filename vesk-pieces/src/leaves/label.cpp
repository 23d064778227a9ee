// The label's shaping of runs, its build with the bindings of text, scale, paragraph and colour,
// its link and selection handlers, the composed link path, and the text builder.
#include <vesk_pieces/leaves/label.hpp>

#include <vesk_core/nav/nav.hpp>
#include <vesk_core/system_signals.hpp>
#include <vesk_core/tree/access.hpp>
#include <vesk_core/tree/links.hpp>
#include <vesk_core/tree/tree_ops.hpp>
#include <vesk_log/log.hpp>
#include <vesk_reactive/bind.hpp>
#include <vesk_reactive/runtime.hpp>
#include <vesk_reactive/scope.hpp>
#include <vesk_spec/builtin.hpp>
#include <vesk_spec/cap.hpp>
#include <vesk_spec/event.hpp>
#include <vesk_spec/markdown/inline.hpp>

#include <algorithm>
#include <cmath>
#include <span>
#include <utility>

namespace vesk_pieces::leaves {

namespace {

using vesk_core::tree::TreeOps;
using vesk_spec::TextRun;
using vesk_spec::props::LabelParagraph;
using vesk_spec::props::LabelPatch;

// What one built label shares among its bindings and handlers.
struct LabelState {
  // What few labels set, in one block on the heap: a pointer's size while none is set (a long
  // document builds a label for every block).
  struct Rare {
    vesk_spec::Boxed<std::string> link;
    vesk_spec::Boxed<vesk_spec::TextDecoration> underline;
    vesk_spec::Boxed<vesk_spec::TextDecoration> strikethrough;
    // Each text is kept only where something reads it later, and is made at build there: the
    // source where a scale change shapes it again with completed runs, the shown text where a
    // selection is reported from it.
    vesk_spec::Boxed<std::string> source_text;   // the last text shaped, before Markdown
    vesk_spec::Boxed<std::string> display_text;  // what the node shows
  };

  vesk_spec::Boxed<vesk_spec::ink::Ink> color;  // as read at build; on the heap when set
  vesk_spec::Boxed<Rare> rare;
  vesk_spec::FontSpec request;  // the label's font, with the current scale
  bool markdown = false;
  // A Markdown text without links gets its link handler only once a text shows one (a long
  // document builds a label for every block, most of them without links): the scope the
  // handler then runs in.
  bool links_later = false;
  // Set together with `links_later`, and used only while that is true.
  vesk_reactive::Scope link_scope;

  // One shared empty block, so that reading a label without rare settings allocates nothing.
  static const Rare& no_rare() {
    static const Rare none;
    return none;
  }
  const Rare& rare_or_none() const { return rare ? *rare : no_rare(); }
  // Creates the block at the first write; code that only reads goes through rare_or_none()
  // instead.
  Rare& edit_rare() { return rare ? *rare : rare.emplace(); }
  const vesk_spec::Boxed<std::string>& link() const { return rare_or_none().link; }
  const vesk_spec::Boxed<vesk_spec::TextDecoration>& underline() const {
    return rare_or_none().underline;
  }
  const vesk_spec::Boxed<vesk_spec::TextDecoration>& strikethrough() const {
    return rare_or_none().strikethrough;
  }
  // Null unless the text is kept. shape() takes a non-null pointer as the request to store, so
  // build has to create the string before it shapes the first text.
  std::string* source_text() { return rare && rare->source_text ? &*rare->source_text : nullptr; }
  std::string* display_text() {
    return rare && rare->display_text ? &*rare->display_text : nullptr;
  }

  // The label's font (the one its request carries: only the scale of the request changes).
  const vesk_spec::Font& font() const { return request.font; }
  // A link or line that applies to the whole label has to reach every byte of it, so the runs must
  // then cover the text without gaps.
  bool completes_runs() const { return link() || underline() || strikethrough(); }
  // Decides the kind of patch. Its inputs are set at build and not changed afterwards, so a label
  // stays with one kind.
  bool sends_styled() const { return markdown || completes_runs(); }

  // A run for the bytes from `start` up to `end` that no other run covers, with the settings of
  // the label as a whole.
  TextRun filler(std::size_t start, std::size_t end) const {
    TextRun run;
    run.font = request;
    run.color = color;
    run.link = link();
    run.underline = underline();
    run.strikethrough = strikethrough();
    run.start = start;
    run.end = end;
    return run;
  }
};

struct Shaped {
  std::string text;
  std::vector<TextRun> runs;
};

// Turns a source text into what the node shows, and refreshes the kept copies of both. Markdown
// brings runs of its own, so `explicit_runs` counts only for plain text.
Shaped shape(LabelState& state, std::string text, std::span<const TextRun> explicit_runs) {
  Shaped shaped;
  if (state.markdown) {
    vesk_spec::markdown::InlineText parsed = vesk_spec::markdown::parse(text, state.font());
    shaped.text = std::move(parsed.text);
    shaped.runs = std::move(parsed.runs);
  } else {
    // Copied and not moved, because the source is still needed for the kept copy at the end.
    shaped.text = text;
    shaped.runs.assign(explicit_runs.begin(), explicit_runs.end());
  }
  if (auto valid = vesk_spec::runs_are_valid(shaped.text, shaped.runs); !valid) {
    vesk_log::warn("vesk_pieces::leaves", "label runs ignored: {}; the text renders unstyled",
                   valid.error());
    // One bad run drops them all. The label-wide link and lines still apply, as the step below
    // then fills the whole text.
    shaped.runs.clear();
  }
  if (state.completes_runs()) {
    std::vector<TextRun> complete;
    // At most one filler before each run and one after the last.
    complete.reserve(shaped.runs.size() * 2 + 1);
    std::size_t previous_end = 0;
    for (TextRun& run : shaped.runs) {
      // In the 11 bytes of "Hello world" with a run over 6 to 11, a label-wide underline gives a
      // filler for 0 to 6 and then the run itself, now underlined. No filler follows, since the
      // run ends with the text.
      if (run.start > previous_end) complete.push_back(state.filler(previous_end, run.start));
      // What a run sets itself wins; the label fills only what is absent.
      if (!run.underline) run.underline = state.underline();
      if (!run.strikethrough) run.strikethrough = state.strikethrough();
      if (!run.link) run.link = state.link();
      previous_end = run.end;
      complete.push_back(std::move(run));
    }
    if (previous_end < shaped.text.size()) {
      complete.push_back(state.filler(previous_end, shaped.text.size()));
    }
    shaped.runs = std::move(complete);
  }
  if (std::string* source = state.source_text()) *source = std::move(text);
  // Taken after parsing, because selection offsets count in the shown text and not in its Markdown
  // source.
  if (std::string* display = state.display_text()) *display = shaped.text;
  return shaped;
}

LabelPatch text_patch(LabelState& state, Shaped shaped) {
  if (state.sends_styled()) {
    return LabelPatch(LabelPatch::Styled{std::move(shaped.text), std::move(shaped.runs)});
  }
  return LabelPatch(LabelPatch::Text{std::move(shaped.text)});
}

void activate_link(const Label::LinkHandler& on_link, std::string_view target) {
  // A handler given by the caller replaces the default way of opening links entirely.
  if (on_link) {
    (*on_link)(target);
  } else {
    open_link(target);
  }
}

// The handler of links activated inside the text, and of a tap on a label that is a link.
std::function<void(const vesk_spec::Event&)> link_handler(std::shared_ptr<LabelState> state,
                                                          Label::LinkHandler on_link) {
  // The closure shares ownership of the state, so it stays valid after build returns.
  return [state = std::move(state), on_link = std::move(on_link)](const vesk_spec::Event& event) {
    if (const auto* activated = std::get_if<vesk_spec::Event::LinkActivated>(&event)) {
      activate_link(on_link, activated->link);
    } else if (std::holds_alternative<vesk_spec::Event::Tap>(event) && state->link()) {
      activate_link(on_link, *state->link());
    }
  };
}

bool has_link(std::span<const TextRun> runs) {
  return std::any_of(runs.begin(), runs.end(),
                     [](const TextRun& run) { return run.link.has_value(); });
}

// The selected range of the shown text, or an empty selection when the range is reversed,
// empty or cuts a character.
SelectedText selection_of(std::string_view text, std::uint64_t start, std::uint64_t end) {
  // Offsets past the end are clamped while still 64 bits wide, before the narrowing. In "héllo", 1
  // to 3 selects "é", while 1 to 2 cuts that character and gives an empty selection.
  const std::size_t from = static_cast<std::size_t>(std::min<std::uint64_t>(start, text.size()));
  const std::size_t to = static_cast<std::size_t>(std::min<std::uint64_t>(end, text.size()));
  if (from >= to || !vesk_spec::is_char_boundary(text, from) ||
      !vesk_spec::is_char_boundary(text, to)) {
    return SelectedText{};
  }
  return SelectedText{std::string(text.substr(from, to - from)), from, to};
}

}  // namespace

// ---- Scale and links ----

double font_scale_factor(double scale, double text_scale, std::optional<double> max_scale) {
  // Zero, negative, infinite and NaN scales all count as 1.
  double factor = std::isfinite(scale) && scale > 0 ? scale : 1.0;
  // The maximum limits the text scale and not the label's own factor. For factor 1, text scale 2
  // and maximum 1.5 the result is 0.75, which the text scale of 2 brings to 1.5; factor 1.2 gives
  // 0.9 and ends at 1.8.
  if (max_scale && text_scale > *max_scale) factor = *max_scale * factor / text_scale;
  return factor;
}

double label_font_scale(const Reactive<double>& scale, const vesk_spec::Font& font,
                        std::optional<double> max_scale) {
  const double value = scale.get();
  // The text scale is looked up only where a maximum needs it. With 1.0 and no maximum the factor
  // passes through.
  const double text_scale = max_scale ? vesk_core::text_scale_of(font) : 1.0;
  return font_scale_factor(value, text_scale, max_scale);
}

double label_font_scale_untracked(const Reactive<double>& scale, const vesk_spec::Font& font,
                                  std::optional<double> max_scale) {
  // The same computation for the first value, without subscribing the code that builds the label.
  return vesk_reactive::untrack([&] { return label_font_scale(scale, font, max_scale); });
}

void open_link(std::string_view target) {
  // "#intro" navigates inside the app to "intro"; other targets are opened as URLs.
  if (target.starts_with('#')) {
    vesk_core::nav::navigate(target.substr(1));
    return;
  }
  vesk_core::tree::open_url(target);
}

// ---- Label ----

Label Label::preset(const LabelPreset& preset) && {
  // Font and scale are replaced outright. The flags can only be turned on, or wrapping off, and
  // optional values count only when present, so settings made before the preset survive where it
  // is silent.
  font_ = preset.font;
  scale_ = preset.scale;
  if (preset.weight) weight_ = preset.weight;
  italic_ = italic_ || preset.italic;
  tabular_numbers_ = tabular_numbers_ || preset.tabular_numbers;
  monospaced_ = monospaced_ || preset.monospaced;
  small_caps_ = small_caps_ || preset.small_caps;
  if (preset.secondary) secondary_ = true;
  if (preset.single_line) wraps_ = false;
  if (preset.color) color_ = Reactive<vesk_spec::ink::Ink>(*preset.color);
  if (preset.kerning) kerning_ = *preset.kerning;
  if (preset.line_height) line_height_ = *preset.line_height;
  if (preset.max_scale) max_scale_ = preset.max_scale;
  return std::move(*this);
}

RNode Label::build_composed_link(BuildCx& cx) && {
  const std::string target = std::move(*link_);
  // The label is built again through the decorator below; with the link still set, build would
  // come back here without end.
  link_.reset();
  // A colour chosen by the caller is kept; otherwise the label looks like a link by the system's
  // link colour.
  if (!color_) {
    color_ = Reactive<vesk_spec::ink::Ink>(
        vesk_spec::ink::Ink(vesk_spec::ink::System{vesk_spec::ink::SystemColor::Link, {}}));
  }
  LinkHandler on_link = on_link_;
  // The handler was copied beforehand because the label is moved away here.
  return decorators::decorate(std::move(*this))
      .on_tap([on_link, target] { activate_link(on_link, target); })
      .a11y([](decorators::A11yBuilder builder) {
        return std::move(builder).role(vesk_spec::Role::Button);
      })
      .build(cx);
}

RNode Label::build(BuildCx& cx) && {
  // Where the platform does not draw text links natively, the whole-label link is composed from a
  // tap and a button role.
  if (link_ &&
      vesk_core::tree::capability(vesk_spec::Cap::TextLinks) != vesk_process::Support::Native) {
    return std::move(*this).build_composed_link(cx);
  }

  const double factor = label_font_scale_untracked(scale_, font_, max_scale_);
  // Shared by the event handlers and bindings below, which outlive this call.
  auto state = std::make_shared<LabelState>();
  if (color_) state->color = color_->get_untracked();
  if (link_ || underline_ || strikethrough_) {
    LabelState::Rare& rare = state->edit_rare();
    rare.link = link_;
    rare.underline = underline_;
    rare.strikethrough = strikethrough_;
  }
  state->request.font = font_;
  state->request.scale = factor;
  state->request.italic = italic_;
  state->request.tabular_figures = tabular_numbers_;
  state->request.monospace = monospaced_;
  state->request.small_caps = small_caps_;
  state->request.old_style_figures = oldstyle_numerals_;
  state->request.weight = weight_;
  state->markdown = markdown_;
  // The source is needed again only if the scale can change and the runs then have to be rebuilt.
  // It is made before the first shape(), which fills it.
  if ((scale_.is_computed() || max_scale_) && state->completes_runs()) {
    state->edit_rare().source_text.emplace();
  }
  if (on_select_) state->edit_rare().display_text.emplace();

  Shaped shaped = shape(*state, text_.initial(), runs_);
  runs_.clear();  // explicit runs apply to the first text only
  // One reader for both the first values and the binding, so the two cannot drift apart. `tracked`
  // chooses whether reading subscribes.
  const auto paragraph_now = [kerning = kerning_, line_height = line_height_, lines = lines_,
                              truncation = truncation_](bool tracked) {
    const auto read = [&](const auto& value) {
      return tracked ? value.get() : value.get_untracked();
    };
    return LabelParagraph{read(lines), read(truncation), read(kerning), read(line_height)};
  };
  const LabelParagraph paragraph = paragraph_now(false);

  vesk_spec::props::LabelProps props;
  props.text = std::move(shaped.text);
  props.font = state->request;
  props.color = state->color;
  props.secondary = secondary_;
  props.runs = std::move(shaped.runs);
  props.tracking = paragraph.tracking;
  props.line_height = paragraph.line_height;
  props.max_lines = paragraph.max_lines;
  props.truncation = paragraph.truncation;
  props.alignment = alignment_;
  props.wraps = wraps_;
  props.reports_selection = static_cast<bool>(on_select_);
  const RNode node = cx.leaf(vesk_spec::kind::kLabel, props, {});

  // Links: activated inside the text, or a tap on a label that is a link as a whole. Markdown
  // that shows no link has nothing to activate: its handler waits for a text with one.
  if (on_link_ || link_ || has_link(props.runs)) {
    cx.on(node, link_handler(state, on_link_));
  } else if (markdown_ && !text_.is_fixed()) {
    // An unfixed Markdown text may show its first link later. The scope is noted now because the
    // text binding will run outside this build.
    state->links_later = true;
    state->link_scope = vesk_reactive::Scope::current();
  }

  if (on_select_) {
    vesk_core::tree::with_tree([&](TreeOps& tree) { tree.set_node_selectable(node, true); });
    // display_text() can be dereferenced in this handler, since the string was created under the
    // same on_select_ condition.
    cx.on(node, [state, on_select = on_select_](const vesk_spec::Event& event) {
      const auto* changed = std::get_if<vesk_spec::Event::TextSelectionChanged>(&event);
      if (changed == nullptr) return;
      (*on_select)(selection_of(*state->display_text(), changed->start, changed->end));
    });
  }

  // Moves `text_` away, so everything above that asks about it has to stay above.
  std::move(text_).bind_apply(
      node, [state](TreeOps& tree, RNode target, const std::string& text) {
        Shaped shaped = shape(*state, text, {});
        if (state->links_later && has_link(shaped.runs)) {
          // Cleared at once so that later texts with links do not attach a second handler.
          state->links_later = false;
          // No caller's handler is passed: this path is reached only when none was given, so links
          // go to open_link.
          tree.on_event(target, vesk_core::build::scoped_handler(state->link_scope,
                                                                 link_handler(state, nullptr)));
        }
        // New text can change the label's size, hence the layout flag; the colour binding further
        // down passes false.
        tree.patch(target, text_patch(*state, std::move(shaped)), true);
      });

  // A maximum alone is reason enough to bind, because the result then depends on the system's text
  // scale as well.
  if (scale_.is_computed() || max_scale_) {
    vesk_reactive::bind_seeded(
        factor,
        [scale = scale_, font = font_, max_scale = max_scale_] {
          return label_font_scale(scale, font, max_scale);
        },
        [state](TreeOps& tree, RNode target, const double& next) {
          // Stored before anything is patched, because the fillers made by shape() copy this
          // request.
          state->request.scale = next;
          tree.patch(target, LabelPatch(LabelPatch::Font{state->request}), true);
          // Completed runs carry a font request with the old scale, so the font patch alone would
          // leave them at the old size. The text is shaped again from its kept source.
          if (state->completes_runs()) {
            Shaped again = shape(
                *state, state->source_text() ? std::string(*state->source_text()) : std::string(),
                {});
            tree.patch(target,
                       LabelPatch(LabelPatch::Styled{std::move(again.text), std::move(again.runs)}),
                       true);
          }
        },
        node);
  }

  // Four values share one binding and one patch; a change of any of them sends the paragraph as a
  // whole.
  if (kerning_.is_computed() || line_height_.is_computed() || lines_.is_computed() ||
      truncation_.is_computed()) {
    vesk_reactive::bind_seeded(
        paragraph, [paragraph_now] { return paragraph_now(true); },
        [](TreeOps& tree, RNode target, const LabelParagraph& next) {
          tree.patch(target, LabelPatch(LabelPatch::Paragraph{next}), true);
        },
        node);
  }

  if (color_ && color_->is_computed()) {
    vesk_reactive::bind(
        [color = *color_]() -> std::optional<vesk_spec::ink::Ink> { return color.get(); },
        [](TreeOps& tree, RNode target, const std::optional<vesk_spec::ink::Ink>& next) {
          tree.patch(target, LabelPatch(LabelPatch::Color{next}), false);
        },
        node);
  }
  return node;
}

// ---- TextBuilder ----

TextBuilder TextBuilder::append(std::string_view s, TextRun run) && {
  // Runs count bytes, taken before and after the text is added: appending "docs" to "See " gives a
  // run from 4 to 8.
  run.start = text_.size();
  text_.append(s);
  run.end = text_.size();
  runs_.push_back(std::move(run));
  return std::move(*this);
}

TextBuilder TextBuilder::text(std::string_view s) && {
  // Adds no run, so this stretch follows the label's own font and colour.
  text_.append(s);
  return std::move(*this);
}

namespace {
TextRun run_in(const vesk_spec::Font& base) {
  TextRun run;
  // A run has a font request of its own, so the builder's base font is set here and each caller
  // then changes one trait.
  run.font.font = base;
  return run;
}
}  // namespace

TextBuilder TextBuilder::strong(std::string_view s) && {
  TextRun run = run_in(base_);
  run.font.weight = vesk_spec::FontWeight::Bold;
  return std::move(*this).append(s, std::move(run));
}
TextBuilder TextBuilder::emphasis(std::string_view s) && {
  TextRun run = run_in(base_);
  run.font.italic = true;
  return std::move(*this).append(s, std::move(run));
}
TextBuilder TextBuilder::code(std::string_view s) && {
  TextRun run = run_in(base_);
  run.font.monospace = true;
  return std::move(*this).append(s, std::move(run));
}
TextBuilder TextBuilder::small_caps(std::string_view s) && {
  TextRun run = run_in(base_);
  run.font.small_caps = true;
  return std::move(*this).append(s, std::move(run));
}
TextBuilder TextBuilder::sized(std::string_view s, double factor) && {
  TextRun run = run_in(base_);
  // Scales this stretch relative to the base font: 1.5 makes it half as large again.
  run.font.scale = factor;
  return std::move(*this).append(s, std::move(run));
}
TextBuilder TextBuilder::link(std::string_view s, std::string target) && {
  TextRun run = run_in(base_);
  // Carries just the target. Whether it opens directly or goes to a handler is settled by the
  // label that shows the text.
  run.link = std::move(target);
  return std::move(*this).append(s, std::move(run));
}
TextBuilder TextBuilder::underline(std::string_view s) && {
  TextRun run = run_in(base_);
  // A default decoration is still a value, and that alone marks the run as underlined; when runs
  // are completed, a label-wide underline does not replace it.
  run.underline = vesk_spec::TextDecoration{};
  return std::move(*this).append(s, std::move(run));
}
TextBuilder TextBuilder::strikethrough(std::string_view s) && {
  TextRun run = run_in(base_);
  run.strikethrough = vesk_spec::TextDecoration{};
  return std::move(*this).append(s, std::move(run));
}

}  // namespace vesk_pieces::leaves
