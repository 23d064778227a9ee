// tarnwick: the planner, opened in one window on the desktop's back end.
#include <veskapp/res/root.hpp>
#include <veskapp/res/window_options.hpp>

#include <vesk/launch.hpp>

int main() {
  // The planner's documents are read and decoded on a worker while the window starts.
  veskapp::read_ahead();
  // A logout or a shutdown (SIGTERM), Control-C (SIGINT) or a closed terminal (SIGHUP) quits as
  // Control-Q does, leaving the planner file whole by itself.
  vesk::quit_on_signals();
  vesk::main(veskapp::res::window_options(), [] { return veskapp::root(); });
  return 0;
}
