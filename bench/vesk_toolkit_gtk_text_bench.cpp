// One key typed into a long note: a text area of the GTK back end holding 400 paragraphs of
// English (2,000 sentences and 15,800 words), checking spelling, in a shown window. Each
// iteration types one letter into a word in the middle of the note, as a keystroke does (one user
// action at the caret), and times what the checking costs: from the letter in the buffer until the
// checker has looked at the changed paragraph again, turning the main loop until it has (which
// runs what the keystroke made ready before the checker's turn, but not the text view's layout of
// its lines nor drawing, which come after it at lower priorities). The text view's own part, the
// insertion at the caret, is reported beside it ("insert_us"). The letter is then taken back,
// untimed, and everything left is run. The user's language is English, so sentences are checked
// too where a grammar is installed: the note's sentences have been judged before the first
// iteration, off the main thread.
//   scripts/with-display build/release/bench/vesk_toolkit_gtk_text_bench
#include <benchmark/benchmark.h>
#include <gtk/gtk.h>

#include <chrono>
#include <cstdlib>
#include <iterator>
#include <string>

#include "backend.hpp"
#include "checking/spelling_internal.hpp"
#include "gtk_bench_support.hpp"
#include "text_area_internal.hpp"
#include "vesk_spec/props.hpp"
#include "vesk_toolkit_gtk/gtk_toolkit.hpp"
#include "vesk_toolkit_gtk/testing.hpp"

namespace {

// Sentences of a note, sound and not, with a misspelled word now and then.
constexpr const char* kSentences[] = {
    "Call the plumber about the leak in the kitchen.",
    "Remember to renew the passport before March.",
    "Is the meeting on Tuesday or Wednesday?",
    "The report is due on Friday, so start early.",
    "Ask Sarah whether she can cover my shift.",
    "The cat sat the on mat.",
    "Buy eggs, milk and bread for the weekend.",
    "He go to the libary every morning.",
    "Follow up with the client about the invoice.",
    "Don't forget the keys!",
};

std::string long_note() {
  std::string note;
  constexpr int kParagraphs = 400;
  for (int p = 0; p < kParagraphs; ++p) {
    for (int s = 0; s < 5; ++s) {
      note += kSentences[(p * 5 + s * 3) % std::size(kSentences)];
      note += ' ';
    }
    note += "notes for later\n";
  }
  return note;
}

void BM_KeyTypedIntoALongNote(benchmark::State& state) {
  setenv("LANGUAGE", "en_US", 1);
  if (!gtk_bench::started(state)) return;
  vesk_toolkit_gtk::GtkToolkit toolkit;
  vesk_spec::props::TextAreaProps props;
  props.text = long_note();
  props.min_lines = 3;
  props.spell_check = true;
  const vesk_spec::View area = toolkit.realize("vesk.text_area", props, vesk_spec::NodeId(1));
  GtkWidget* scroller = vesk_toolkit_gtk::widget_from(area);
  gtk_widget_set_size_request(scroller, 600, 500);
  gtk_bench::Window window(scroller, 600);
  gtk_bench::settle(scroller);
  GtkWidget* view = vesk_toolkit_gtk::text_area_view(scroller);
  // Every word and sentence of the note judged first.
  vesk_toolkit_gtk::testing::pump_until([&] { return vesk_toolkit_gtk::spelling::settled(view); },
                                        std::chrono::minutes(5));
  GtkTextBuffer* buffer = gtk_text_view_get_buffer(GTK_TEXT_VIEW(view));
  gtk_widget_grab_focus(view);
  // In the middle of the note, inside a word of a sentence.
  GtkTextIter at;
  gtk_text_buffer_get_iter_at_line_offset(buffer, &at, 200, 10);
  gtk_text_buffer_place_cursor(buffer, &at);
  vesk_toolkit_gtk::testing::pump();
  double inserting = 0;
  for (auto _ : state) {
    const auto typed = std::chrono::steady_clock::now();
    gtk_text_buffer_begin_user_action(buffer);
    gtk_text_buffer_insert_interactive_at_cursor(buffer, "x", 1, TRUE);
    gtk_text_buffer_end_user_action(buffer);
    const auto inserted = std::chrono::steady_clock::now();
    while (!vesk_toolkit_gtk::spelling::settled(view)) g_main_context_iteration(nullptr, TRUE);
    const auto checked = std::chrono::steady_clock::now();
    state.SetIterationTime(std::chrono::duration<double>(checked - inserted).count());
    inserting += std::chrono::duration<double>(inserted - typed).count();
    GtkTextIter end;
    gtk_text_buffer_get_iter_at_mark(buffer, &end, gtk_text_buffer_get_insert(buffer));
    GtkTextIter start = end;
    gtk_text_iter_backward_char(&start);
    gtk_text_buffer_begin_user_action(buffer);
    gtk_text_buffer_delete_interactive(buffer, &start, &end, TRUE);
    gtk_text_buffer_end_user_action(buffer);
    vesk_toolkit_gtk::testing::pump();
  }
  // The text view's own part of the keystroke (inserting at the caret), for comparison.
  state.counters["insert_us"] =
      benchmark::Counter(inserting * 1e6 / static_cast<double>(state.iterations()));
  toolkit.release(area);
}
BENCHMARK(BM_KeyTypedIntoALongNote)->UseManualTime()->Iterations(60)->Unit(benchmark::kMicrosecond);

}  // namespace
