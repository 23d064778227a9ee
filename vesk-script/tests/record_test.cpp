// The session recorder and action echo, fed by the element tree's event observer and the
// navigation observer of a window over the recording back end.
#include "support/window.hpp"

#include <vesk_script/record.hpp>

#include <vesk_core/nav/nav.hpp>
#include <vesk_core/tree/events.hpp>
#include <vesk_script_protocol/format.hpp>
#include <vesk_spec/a11y.hpp>
#include <vesk_spec/event.hpp>
#include <vesk_spec/input_traits.hpp>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace vesk_script::record {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;
using testing::Window;
using vesk_core::tree::RNode;
using vesk_geometry::Rect;
using vesk_script_protocol::Step;
using vesk_spec::Event;

// Drives the recorder with events put on the queue of a window's tree, then reads back what it
// made of them: the lines echoed to stdout, the list of steps, and the YAML in a file or a signal.
// The recorder is reached through free functions such as start, stop and steps, so its state is
// shared by the tests and outlives each fixture; the fixture's teardown puts it back. An event has
// to be sent after start or log_actions to be seen. The last two tests need no window and check
// the text functions on their own.
std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Each test gets a new window with four elements and a temporary folder of its own. Two of the
// elements, save and row, carry a label, so tests can compare steps with and without label text.
class Recording : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the folder's real name over the X characters, so this must be a writable
    // array and not a pointer to a literal.
    char folder[] = "/tmp/vesk-record-XXXXXX";
    ASSERT_NE(::mkdtemp(folder), nullptr);
    folder_ = folder;
    save_ = window_.add("save", Rect{{0, 0}, {80, 20}});
    label("save", "Save file");
    name_ = window_.add("name", Rect{{0, 30}, {80, 20}});
    picker_ = window_.add("picker", Rect{{0, 60}, {80, 20}});
    row_ = window_.add("row", Rect{{0, 90}, {80, 20}});
    label("row", "Inbox");
  }
  void TearDown() override {
    // Recording and echo are both switched off here because each keeps the observer installed.
    // Left on, they would go on reporting events of the next test's window.
    stop();
    log_actions(false);
    exclude_prefix("");
    std::filesystem::remove_all(folder_);
  }

  // The id must already be in the tree, since the result of the lookup is dereferenced directly;
  // add the element first.
  void label(const std::string& id, const std::string& text) {
    vesk_spec::A11yProps props;
    props.label = text;
    window_.tree().set_a11y(*window_.tree().find_by_id(id), props);
  }
  // The tests read the recorder right after this call without pumping, so they rely on events
  // being observed when they are queued, not when they are delivered.
  void send(RNode node, const Event& event) {
    vesk_core::tree::enqueue_event(vesk_core::tree::to_node_id(node), event);
  }
  // What the events sent by `act` print.
  template <typename F>
  std::string echoed(F act) {
    ::testing::internal::CaptureStdout();
    // GoogleTest allows one stdout capture at a time, so `act` must not call echoed itself.
    act();
    return ::testing::internal::GetCapturedStdout();
  }

  Window window_;
  std::filesystem::path folder_;
  RNode save_, name_, picker_, row_;
};

// A click arrives as two events, Activated and then Tap. Activated alone already makes a tap, so
// the Tap event behind it must add neither a line nor a step.
TEST_F(Recording, TheEchoAloneRecordsNothingAndAClickIsOneTap) {
  log_actions(true);
  const std::string out = echoed([&] {
    send(save_, Event::Activated{});
    send(save_, Event::Tap{{5, 5}});
  });
  EXPECT_EQ(out, "veskscript \u25b8 tap save  \"Save file\"\n");
  EXPECT_THAT(steps(), IsEmpty());
  EXPECT_FALSE(is_recording());
  // Observing and recording are separate states: the echo needs the observer but leaves
  // is_recording false. With no recording running, turning the echo off removes the observer too.
  EXPECT_TRUE(is_observing());
  log_actions(false);
  EXPECT_FALSE(is_observing());
  EXPECT_EQ(echoed([&] { send(save_, Event::Activated{}); }), "");
}

// The echo reports each edit as it comes, while the step list merges consecutive edits of one
// element. Six lines are printed here but three steps remain: the texts "a", "ab" and "abc" become
// one input of "abc", and the selections 2 and 4 become one select of 4.
TEST_F(Recording, EditsMergeAndTheFileCarriesLabelComments) {
  const std::filesystem::path file = folder_ / "session.yaml";
  start_to_file(file);
  EXPECT_EQ(read_file(file), "flow: []\n");  // a fresh start shows the empty script at once
  const std::string out = echoed([&] {
    send(save_, Event::Activated{});
    send(save_, Event::Tap{{5, 5}});
    send(name_, Event::TextChanged{"a"});
    send(name_, Event::TextChanged{"ab"});
    send(name_, Event::TextChanged{"abc"});
    send(picker_, Event::Selected{2});
    send(picker_, Event::Selected{4});
    send(picker_, Event::Submitted{});  // makes no step
  });
  // While recording, the lines begin with "vesk record" in place of the "veskscript" used by the
  // echo alone.
  EXPECT_EQ(out,
            "vesk record \u25b8 tap save  \"Save file\"\n"
            "vesk record \u25b8 input name = \"a\"\n"
            "vesk record \u25b8 input name = \"ab\"\n"
            "vesk record \u25b8 input name = \"abc\"\n"
            "vesk record \u25b8 select picker = 2\n"
            "vesk record \u25b8 select picker = 4\n");
  EXPECT_THAT(steps(), ElementsAre(Step(Step::Tap{.id = "save"}),
                                   Step(Step::Input{.id = "name", .text = "abc"}),
                                   Step(Step::Select{.id = "picker", .index = 4})));
  const std::string annotated = read_file(file);
  EXPECT_THAT(annotated, HasSubstr("\n    id: save # \"Save file\"\n"));
  // Labels are written as YAML comments, which the parser drops, so the annotated file must still
  // read back as exactly the recorded steps.
  EXPECT_EQ(vesk_script_protocol::format::steps_from_yaml(annotated), steps());
  struct stat info {};
  ASSERT_EQ(::stat(file.c_str(), &info), 0);
  // The mask removes the file type bits from st_mode. What is left must be read and write for the
  // owner and nothing for others, as a recording holds typed text.
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  // No temporary file is left beside it.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder_),
                          std::filesystem::directory_iterator()),
            1);

  // This second file is made after the folder has been counted; made earlier, it would turn the
  // expected count of 1 into 2.
  const std::filesystem::path plain = folder_ / "plain.yaml";
  // save writes the bare script without label comments, unlike the file that start_to_file keeps
  // up to date.
  ASSERT_TRUE(save(plain).has_value());
  EXPECT_THAT(read_file(plain), Not(HasSubstr("#")));
  EXPECT_EQ(read_file(plain), script());
  // save does not create parent folders; a path in a folder that does not exist comes back as an
  // error.
  EXPECT_FALSE(save(folder_ / "missing" / "x.yaml").has_value());
}

// A tap that leads to a navigation would replay the same move twice, so the navigation takes the
// tap's place when it follows closely enough. Closeness is counted in pump rounds, not in time.
TEST_F(Recording, ANavigationInTheNextPumpRoundReplacesItsTapTwoRoundsLaterIsKept) {
  start();
  send(row_, Event::Activated{});  // observed, then pumped in the next round
  vesk_core::nav::note_navigation("/inbox", "Inbox");
  EXPECT_THAT(steps(), ElementsAre(Step(Step::Navigate{.route = "/inbox"})));

  send(row_, Event::Activated{});
  // This extra round is the sole difference from the first half of the test. It puts the
  // navigation too far from the tap to be its result, so both steps stay.
  vesk_core::tree::pump_events();  // one more round goes by
  vesk_core::nav::note_navigation("/today", std::nullopt);
  EXPECT_THAT(steps(),
              ElementsAre(Step(Step::Navigate{.route = "/inbox"}), Step(Step::Tap{.id = "row"}),
                          Step(Step::Navigate{.route = "/today"})));
  // Two navigations in a row keep the last.
  vesk_core::nav::note_navigation("/later", std::nullopt);
  EXPECT_EQ(steps().back(), Step(Step::Navigate{.route = "/later"}));
  // The list held navigate, tap, navigate before the last call; "/later" overwrote "/today", so
  // the count is still 3.
  EXPECT_EQ(steps().size(), 3u);
  // The labels run parallel to the steps, one entry per step, with nullopt for a step without one.
  // A navigate step has no id, so its comment goes on the route line.
  EXPECT_THAT(annotate_yaml(steps(), {"Inbox", "Inbox", std::nullopt}),
              HasSubstr("    route: /inbox # \"Inbox\"\n"));
}

TEST_F(Recording, SecureFieldsAreEchoedAndRecordedMasked) {
  const RNode secret = window_.add("password", Rect{{0, 120}, {80, 20}});
  vesk_spec::InputTraits traits;
  traits.secure = true;
  // The secure trait has to be on the node before the text event is sent, because the event itself
  // says nothing about secrecy.
  window_.tree().set_node_input_traits(secret, traits);
  start();
  const std::string out = echoed([&] { send(secret, Event::TextChanged{"hunter2"}); });
  EXPECT_THAT(out, Not(HasSubstr("hunter2")));
  // The mask has one bullet for each character typed, seven here, so the length of the text stays
  // visible while its content does not.
  EXPECT_THAT(out, HasSubstr("input password = \"\u2022\u2022\u2022\u2022\u2022\u2022\u2022\""));
  EXPECT_THAT(steps(),
              ElementsAre(Step(Step::Input{.id = "password",
                                           .text = "\u2022\u2022\u2022\u2022\u2022\u2022\u2022"})));
  // The step itself already holds the mask, so the script built from the steps cannot bring the
  // typed text back.
  EXPECT_THAT(script(), Not(HasSubstr("hunter2")));
}

TEST_F(Recording, ExclusionsNodesWithoutIdsAndTheVersion) {
  // The rectangle overlaps the save element, which does not matter: events are addressed to a
  // node, not to a position.
  const RNode debug = window_.add("debug.panel", Rect{{0, 0}, {10, 10}});
  const RNode bare = window_.tree().root_node();
  start();
  // The prefix is set after start, so it must take effect on a recording that is already running.
  exclude_prefix("debug.");
  const std::uint64_t before = version().get_untracked();
  const std::string out = echoed([&] {
    send(debug, Event::Activated{});
    send(bare, Event::Activated{});
  });
  EXPECT_EQ(out, "");
  EXPECT_THAT(steps(), IsEmpty());
  // The excluded step still counts; the node without an id does not.
  EXPECT_EQ(version().get_untracked(), before + 1);
  EXPECT_TRUE(is_excluded("debug.x", "debug."));
  EXPECT_FALSE(is_excluded("x", ""));
}

// The kind of event decides the step, not the element: the same picker gives select steps for
// Selected events in another test.
TEST_F(Recording, ToggleEventsRecordToggles) {
  start();
  const std::string out = echoed([&] { send(picker_, Event::Toggled{true}); });
  EXPECT_EQ(out, "vesk record \u25b8 toggle picker = true\n");
  EXPECT_THAT(steps(), ElementsAre(Step(Step::Toggle{.id = "picker", .value = true})));
}

TEST_F(Recording, StartStopClearAndTheSignalTarget) {
  vesk_reactive::Signal<std::string> into("");
  start_into(into);
  EXPECT_TRUE(recording_signal().get_untracked());
  send(save_, Event::Activated{});
  EXPECT_THAT(into.get_untracked(), HasSubstr("id: save # \"Save file\""));
  start();  // while recording: keeps the steps
  // Calling start again during a recording must not empty the list; the tap recorded before it is
  // still there.
  EXPECT_EQ(steps().size(), 1u);
  stop();
  EXPECT_FALSE(recording_signal().get_untracked());
  send(save_, Event::Activated{});  // no observer any more
  // Stopping keeps the steps readable; they go away at the next fresh start or on clear.
  EXPECT_EQ(steps().size(), 1u);
  start();  // a fresh start empties the list and drops the old target
  EXPECT_THAT(steps(), IsEmpty());
  send(save_, Event::Activated{});
  EXPECT_EQ(steps().size(), 1u);
  EXPECT_THAT(into.get_untracked(), HasSubstr("id: save"));
  stop();
  start_into(into);
  send(save_, Event::Activated{});
  // The step left from the previous recording is gone, so a count of 1 shows that start_into also
  // begins with an empty list.
  EXPECT_EQ(steps().size(), 1u);
  clear();  // while recording: the targets show the empty script at once
  EXPECT_THAT(steps(), IsEmpty());
  EXPECT_EQ(into.get_untracked(), "flow: []\n");
}

TEST(EchoLine, TextsOfEachStep) {
  // `line` is the middle of the expected output; the loop adds the "veskscript" prefix and the
  // newline.
  struct Case {
    Step step;
    std::optional<std::string> label;
    std::string line;
  };
  const Case cases[] = {
      {Step::SetValue{.id = "s", .value = 2.5}, std::nullopt, "set_value s = 2.5"},
      {Step::SetValue{.id = "s", .value = 3}, std::nullopt, "set_value s = 3"},
      {Step::SetValue{.id = "s", .value = 1e21}, std::nullopt,
       "set_value s = 1000000000000000000000"},
      {Step::SetValue{.id = "s", .value = 0.0001}, std::nullopt, "set_value s = 0.0001"},
      {Step::Activate{.id = "l", .index = 7}, std::nullopt, "activate l = 7"},
      {Step::Input{.id = "f", .text = "a\"b\\\n\t\x01\u200b"}, std::nullopt,
       "input f = \"a\\\"b\\\\\\n\\t\\u{1}\\u{200b}\""},
      {Step::Input{.id = "f"}, std::nullopt, "input f = \"\""},
      {Step::Navigate{.route = ""}, std::nullopt, "navigate \u2192 /"},
      {Step::Navigate{.route = "/a"}, "  Side \n bar ", "navigate \u2192 /a  \"Side bar\""},
      // Whitespace only: an empty pair of quotes; quotes kept; controls escaped.
      {Step::Tap{.id = "t"}, " \t ", "tap t  \"\""},
      {Step::Tap{.id = "t"}, "say \"hi\"", "tap t  \"say \"hi\"\""},
      {Step::Tap{.id = "t\x1b"}, "a\x1b[2Jb", "tap t\\u{1b}  \"a\\u{1b}[2Jb\""},
  };
  for (const Case& c : cases) {
    // Passing false picks the prefix of the plain echo rather than the one used while recording.
    EXPECT_EQ(echo_line(c.step, c.label, false), "veskscript \u25b8 " + c.line + "\n");
  }
}

// One label is given for each of the five steps, yet two comments come out. The wait_idle step has
// no line that names an element, the fourth label is nullopt, and set_value is left without a
// comment even though it has an id.
TEST(AnnotateYaml, CommentsGoOnTheNamingLineOfLabelledSteps) {
  const std::vector<Step> steps{Step::Tap{.id = "t"}, Step::WaitIdle{},
                                Step::Select{.id = "p", .index = 1}, Step::Tap{.id = "u"},
                                Step::SetValue{.id = "v", .value = 1}};
  const std::string text =
      annotate_yaml(steps, {" say \"hi\" ", "idle", " ", std::nullopt, "slider\x07"});
  EXPECT_EQ(text,
            "flow:\n"
            "- tap:\n    id: t # \"say hi\"\n    if_present: false\n    modifiers: []\n"
            "- wait_idle: null\n"
            "- select:\n    id: p # \"\"\n    index: 1\n"
            "- tap:\n    id: u\n    if_present: false\n    modifiers: []\n"
            "- set_value:\n    id: v\n    value: 1.0\n");
  EXPECT_EQ(vesk_script_protocol::format::steps_from_yaml(text), steps);
  // A control character in a label cannot break the script.
  const std::string escaped = annotate_yaml({Step::Tap{.id = "t"}}, {"a\x1b"
                                                                     "b\x7f"});
  // The literal with the escape characters is split in two because a hex escape takes in all hex
  // digits that follow: written in one piece, the "b" would become part of \x1b.
  EXPECT_THAT(escaped, HasSubstr("id: t # \"a\\u{1b}b\\u{7f}\""));
  EXPECT_TRUE(vesk_script_protocol::format::steps_from_yaml(escaped).has_value());
}

}  // namespace
}  // namespace vesk_script::record
