#pragma once

namespace tovrelunka {

// Starts the program and answers the process's exit status. Toolkit-free:
// the window shell library is loaded only once start-up knows that this copy
// will show a window.
int run_shell(int argc, char** argv);

}  // namespace tovrelunka
