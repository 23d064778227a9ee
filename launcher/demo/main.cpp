// vesk-demo: opens the framework's default window on the GTK back end.
#include "demo_root.hpp"
#include "vesk/launch.hpp"

int main() {
  vesk::main(vesk::demo::options(), vesk::demo::root());
  return 0;
}
