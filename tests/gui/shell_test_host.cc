// The window shell with a second window, labelled "second", beside the main
// one: for tests of what the access rules allow a window that is not "main".
#include <cstdio>

#include "config.h"
#include "shell/src/lib/window_shell.h"

int main(int argc, char** argv) {
  auto config = tovrelunka::build_shell_config();
  if (!config) return 101;
  auto second = tovrelunka::main_window_settings(*config);
  second.label = "second";
  second.title = "Tovrelunka Rizi (second)";
  config->windows.push_back(second);
  return tovrelunka::run_window_shell(*config, argc, argv);
}
