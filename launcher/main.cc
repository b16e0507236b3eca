// Entry point: everything happens in run_shell.
#include "launcher/run_shell.h"

int main(int argc, char** argv) { return tovrelunka::run_shell(argc, argv); }
