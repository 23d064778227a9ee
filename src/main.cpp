// tarnwick: the planner, opened in one window on the desktop's back end.
#include <veskapp/res/root.hpp>
#include <veskapp/res/window_options.hpp>

#include <vesk/launch.hpp>

int main() {
  vesk::main(veskapp::res::window_options(), [] { return veskapp::root(); });
  return 0;
}
