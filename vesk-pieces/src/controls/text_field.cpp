// Text field build: creation record, bound enabled state and input traits, the text reaction
// with its echo guard, the edit, submit and focus handler, teardown and selection requests.
#include <vesk_pieces/controls/text_field.hpp>

#include <vesk_core/tree/access.hpp>
#include <vesk_core/tree/tree_ops.hpp>
#include <vesk_reactive/bind.hpp>
#include <vesk_reactive/effect.hpp>
#include <vesk_reactive/flush.hpp>
#include <vesk_reactive/posting.hpp>
#include <vesk_reactive/scope.hpp>
#include <vesk_spec/builtin.hpp>
#include <vesk_spec/event.hpp>

#include <cstddef>
#include <string_view>

namespace vesk_pieces::leaves {

namespace {

using vesk_core::tree::TreeOps;
using vesk_spec::InputTraits;
using vesk_spec::props::TextFieldPatch;
using vesk_spec::props::TextFieldProps;
using vesk_spec::props::TextSelection;

// The traits that are settled at build time, kept apart from the secure and read-only flags so
// that a reaction can combine them with fresh flag values.
struct TraitParts {
  std::optional<std::uint32_t> max_length;
  std::uint8_t further = 0;
  vesk_spec::ContentType content_type = vesk_spec::ContentType::None;
};

InputTraits traits_of(const TraitParts& parts, bool secure, bool read_only) {
  InputTraits traits;
  traits.content_type = parts.content_type;
  traits.secure = secure;
  // Completion is on only for a field without a content type; giving any content type turns it
  // off.
  traits.completion = parts.content_type == vesk_spec::ContentType::None;
  traits.max_length = parts.max_length;
  traits.read_only = read_only;
  traits.further = parts.further;
  return traits;
}

// The byte length of the first `limit` characters of UTF-8 text, or none when the text has no
// more than `limit` characters. A lead byte starts a character; stray continuation bytes (which
// a back end does not send) count with the character before them.
std::optional<std::size_t> cut_after(std::string_view text, std::uint32_t limit) {
  // Counts the characters that started before byte i. Empty text therefore yields none for any
  // limit, and a limit of 0 cuts non-empty text at its first lead byte.
  std::uint64_t characters = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto byte = static_cast<unsigned char>(text[i]);
    // Continuation bytes have the form 10xxxxxx and start no character, so a cut cannot fall
    // inside a well-formed one.
    if ((byte & 0xC0) == 0x80) continue;
    // The limit is tested at the start of the next character. For "aéb" (bytes 61 C3 A9 62) and
    // limit 2, the count reaches 2 at C3, A9 is skipped, and 62 returns 3: "aé" is kept whole.
    if (characters == limit) return i;
    ++characters;
  }
  return std::nullopt;
}

// Patches the field from code that has no tree at hand, such as the event handler.
void send(RNode node, TextFieldPatch patch) {
  vesk_core::tree::with_tree([&](TreeOps& tree) { tree.patch(node, std::move(patch), false); });
}

}  // namespace

// User text reaches the binding by three routes: a plain write on each edit, a commit on submit or
// loss of focus, and a teardown write when the scope is cleaned up. The last two send only text
// still held as pending.
RNode TextField::build(BuildCx& cx) && {
  const controls::SharedBinding<std::string> binding = binding_;
  const std::string initial = binding->erased_peek();
  const std::string placeholder = placeholder_ ? placeholder_->initial() : std::string();
  const bool enabled = enabled_.get_untracked();

  vesk_core::layout::LayoutFlex flex;
  flex.grow_x = true;
  const RNode node =
      cx.leaf(vesk_spec::kind::kTextField, TextFieldProps{initial, placeholder, enabled}, flex);

  if (enabled_.is_computed()) {
    vesk_reactive::bind([flag = enabled_] { return flag.get(); },
                        [](TreeOps& tree, RNode target, const bool& value) {
                          tree.patch(target, TextFieldPatch(TextFieldPatch::Enabled{value}), false);
                        },
                        node);
  }

  const TraitParts parts{max_length_, further_, content_type_};
  const bool secure = secure_.get_untracked();
  const bool read_only = read_only_.get_untracked();
  const InputTraits traits = traits_of(parts, secure, read_only);
  // A field with no special traits skips this call. If a computed flag is false now, the reaction
  // below still sets the traits once it turns true.
  if (max_length_ || secure || read_only || further_ != 0 ||
      content_type_ != vesk_spec::ContentType::None) {
    vesk_core::tree::with_tree([&](TreeOps& tree) { tree.set_node_input_traits(node, traits); });
  }
  if (secure_.is_computed() || read_only_.is_computed()) {
    vesk_reactive::bind_seeded(
        traits,
        [parts, secure_flag = secure_, read_only_flag = read_only_] {
          // Both flags are read in each run, so a change of either one rebuilds the full set of
          // traits from the fixed parts.
          const bool secure_now = secure_flag.get();
          return traits_of(parts, secure_now, read_only_flag.get());
        },
        [](TreeOps& tree, RNode target, const InputTraits& next) {
          tree.set_node_input_traits(target, next);
        },
        node);
  }

  // The text of the latest edit, left for the text reaction to recognise as the field's own.
  auto typed = std::make_shared<std::optional<std::string>>();
  // The latest edit that has been written but not yet committed. Whoever takes it empties it, so
  // one edit is not committed twice.
  auto pending = std::make_shared<std::optional<std::string>>();

  vesk_reactive::bind_seeded(
      initial, [binding] { return binding->erased_read(); },
      [typed, pending](TreeOps& tree, RNode target, const std::string& value) {
        const std::optional<std::string> own = controls::take(typed);
        const bool echo = own && *own == value;
        // A value from elsewhere replaces what the user typed, so the pending edit is dropped. If
        // "ab" was typed and the program then sets "xyz", a later loss of focus does not commit
        // "ab" over it.
        if (!echo) pending->reset();
        // Even an echo is patched in, marked by its flag, unlike a reaction that returns early.
        tree.patch(target, TextFieldPatch(TextFieldPatch::Text{value, echo}), false);
      },
      node);

  // An edit still pending when the build scope ends is handed over here, as neither a submit nor a
  // loss of focus has taken it.
  vesk_reactive::Scope::current().on_cleanup([binding, pending] {
    if (std::optional<std::string> text = controls::take(pending)) {
      binding->erased_write_teardown(std::move(*text));
    }
  });

  cx.on(node, [binding, typed, pending, node, limit = max_length_,
               submit = on_submit_](const vesk_spec::Event& event) {
    if (const auto* changed = std::get_if<vesk_spec::Event::TextChanged>(&event)) {
      std::string text = changed->text;
      if (limit) {
        if (const std::optional<std::size_t> cut = cut_after(text, *limit)) {
          text.resize(*cut);
          // The field still shows the overlong text, so the cut text is sent as a non-echo. With
          // limit 3, "abcd" becomes "abc" here; the reaction later finds "abc" in both places and
          // marks its own patch as an echo.
          send(node, TextFieldPatch(TextFieldPatch::Text{text, false}));
        }
      }
      *typed = text;
      *pending = text;
      // Both slots are filled before this write, because the reaction it causes reads them. The
      // write comes last also because it moves the text away.
      binding->erased_write(std::move(text));
    } else if (std::holds_alternative<vesk_spec::Event::Submitted>(event)) {
      // The commit comes before the submit action, so the action runs with the text already
      // committed. A loss of focus afterwards finds nothing pending.
      if (std::optional<std::string> text = controls::take(pending)) {
        binding->erased_write_commit(std::move(*text));
      }
      if (submit) (*submit)();
    } else if (const auto* focus = std::get_if<vesk_spec::Event::FocusChanged>(&event)) {
      // Gaining focus commits nothing; only losing it ends an edit.
      if (focus->focused) return;
      if (std::optional<std::string> text = controls::take(pending)) {
        binding->erased_write_commit(std::move(*text));
      }
    }
  });

  if (placeholder_) {
    std::move(*placeholder_)
        .bind_to(
            node,
            [](const std::string& text) -> vesk_spec::AnyRecord {
              return TextFieldPatch(TextFieldPatch::Placeholder{text});
            },
            false);
  }

  if (select_on_) {
    // Kept so that the delayed step can tell whether the field's scope has ended in the meantime.
    const vesk_reactive::Scope scope = vesk_reactive::Scope::current();
    vesk_reactive::watch(
        [trigger = select_on_->first] {
          // Only the trigger is tracked here. The range function runs later, outside this closure,
          // and the constant result carries no information.
          trigger.track();
          return 0;
        },
        [scope, range = std::move(select_on_->second), binding, node](const int&, const int&) {
          vesk_reactive::at_turn_end([scope, range, binding, node] {
            if (!scope.is_alive()) return;
            // Range and text are both read at the end of the turn, so text written in the same
            // turn as the trigger counts when the selection is clamped to it.
            const TextSelection wanted = range();
            const std::string text = binding->erased_peek();
            const auto [start, end] = wanted.clamped(text);
            vesk_reactive::on_main([node, start = start, end = end] {
              vesk_core::tree::with_tree([&](TreeOps& tree) {
                // The node may have been removed between the end of the turn and this call on the
                // main thread.
                if (!tree.node_exists(node)) return;
                tree.patch(node, TextFieldPatch(TextFieldPatch::Selection{{start, end}}), false);
              });
            });
          });
        });
  }
  return node;
}

}  // namespace vesk_pieces::leaves
