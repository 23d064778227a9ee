// The session recorder and the action echo: watches the events the element tree queues and the
// route changes, turns the ones it understands into steps, echoes each on standard output and,
// while recording, keeps them and rewrites its targets (a file, a text signal) with the script
// annotated by the elements' labels. The state is per thread; every operation is for the main
// thread.
#pragma once

#include <vesk_reactive/signal.hpp>
#include <vesk_script_protocol/step.hpp>
#include <vesk_spec/event.hpp>
#include <vesk_spec/node_id.hpp>

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace vesk_script::record {

using vesk_script_protocol::Step;

// The recorded steps, their labels and the targets that receive the script.
class Recorder {
 public:
  std::vector<Step> steps;
  std::vector<std::optional<std::string>> labels;          // one per step
  std::string exclude;                                     // id prefix whose events are ignored
  std::optional<std::filesystem::path> path;               // file target
  std::optional<vesk_reactive::Signal<std::string>> into;  // signal target
  std::optional<std::string> last_tap;                     // element id of the last action event
  std::optional<std::uint64_t> input_gen;  // pump generation of the last tap or select

  // Appends the step, or replaces the last one when it is the same kind of edit: a navigation
  // after a navigation, a select or an input on the same id after one.
  void push(Step step, std::optional<std::string> label);
  // Writes the annotated script to the targets; a file that cannot be written is skipped.
  void flush() const;
};

// Starts recording (a fresh start empties the steps; a start while recording keeps them) and
// installs the observers; the given targets are added.
void start();
void start_into(vesk_reactive::Signal<std::string> into);
void start_to_file(std::filesystem::path path);
void start_common(std::optional<vesk_reactive::Signal<std::string>> into,
                  std::optional<std::filesystem::path> path);
// Stops recording; the steps and targets stay.
void stop();
// Forgets the steps and labels and writes the empty script to the targets.
void clear();
// Writes the plain script (no comments) to the file, through a private temporary file renamed
// over it.
std::expected<void, std::error_code> save(const std::filesystem::path& path);
std::vector<Step> steps();
// The plain script of the recorded steps.
std::string script();

// Grows by one whenever an event made a step, at a start and at a clear.
vesk_reactive::Signal<std::uint64_t> version();
vesk_reactive::Signal<bool> recording_signal();

bool is_recording();
bool is_logging_actions();
bool is_observing();
// Switches the echo of user actions on or off.
void log_actions(bool on);
void exclude_prefix(std::string prefix);
bool is_excluded(std::string_view id, std::string_view prefix);

// The observers the recorder installs.
void on_event(vesk_spec::NodeId node, const vesk_spec::Event& event);
void on_nav(std::string_view route, std::optional<std::string_view> label);

// The echo line of a step: "vesk record ▸ " while recording, else "veskscript ▸ ", the step, and
// the label's words in double quotes; control characters are escaped.
std::string echo_line(const Step& step, const std::optional<std::string>& label, bool recording);
// Writes the echo line to standard output; errors are ignored.
void echo_action(const Step& step, const std::optional<std::string>& label, bool recording);
// The script with each labelled step's label as a comment on the line naming its element or
// route.
std::string annotate_yaml(const std::vector<Step>& steps,
                          const std::vector<std::optional<std::string>>& labels);

// Writes the text to the file through a temporary file (mode 0600) beside it, renamed over it.
std::expected<void, std::error_code> replace_file(const std::filesystem::path& path,
                                                  std::string_view text);

}  // namespace vesk_script::record
