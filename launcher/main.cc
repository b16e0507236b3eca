// Entry point: everything happens in run_shell.
#include "shell/src/lib/run_shell.h"

int main(int argc, char** argv) { return tovrelunka::run_shell(argc, argv); }
