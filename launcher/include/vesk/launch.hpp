// The launcher: the road from the program's entry to the back end's run loop and back. It starts
// the automation runner, makes the back end, hands the user's languages to localisation, installs
// the navigation store and the application's catalogs, settles the title and then runs the
// framework's start-up (`vesk_core::launch_with`), which returns once the application ended.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <vesk_core/startup.hpp>
#include <vesk_spec/window.hpp>

namespace vesk_spec {
class Toolkit;
class Platform;
}  // namespace vesk_spec

namespace vesk {

// The version an application gets when its options carry none.
inline constexpr std::string_view kDefaultVersion = "1.0.2";

// The value of an environment variable, or none when it is unset or not valid UTF-8.
std::optional<std::string> env(std::string_view name);

// Runs the launch on the given back end: the automation runner, the locale hints, the navigation
// store (unless the application installed one), the catalogs and the title function, then
// `vesk_core::launch_with`. Main thread; returns after the run loop ended and DidExit was
// delivered.
void launch_on(std::unique_ptr<vesk_spec::Toolkit> toolkit,
               std::shared_ptr<vesk_spec::Platform> platform, vesk_spec::WindowOptions options,
               vesk_core::RootBuilder root);

// `launch_on` the GTK back end. Fatal off the main thread. Without a display, says which display
// failed and how to get one, and ends the process with status 1 before anything starts.
void launch(vesk_spec::WindowOptions options, vesk_core::RootBuilder root);

// The program's entry: fills in the default version when the options carry none, then launches
// on the given back end. A failure that leaves the launch aborts the process.
void main_on(std::unique_ptr<vesk_spec::Toolkit> toolkit,
             std::shared_ptr<vesk_spec::Platform> platform, vesk_spec::WindowOptions options,
             vesk_core::RootBuilder root) noexcept;
// `main_on` the GTK back end; without a display as `launch`.
void main(vesk_spec::WindowOptions options, vesk_core::RootBuilder root) noexcept;

// Makes SIGTERM, SIGINT and SIGHUP (what a logout, a shutdown, Control-C in a terminal or a
// closed terminal send) quit the GTK application as its Quit command does, with the same clean
// close, instead of ending the process where it stands. A program calls it before `main`; a test
// that runs an application inside its own process leaves the signals alone. Main thread.
void quit_on_signals();

}  // namespace vesk
