// Threads with a chosen stack size and name (the standard library offers
// neither). One implementation file per platform.
#pragma once

#include <cstddef>
#include <functional>
#include <string>

#include "result.h"

namespace tovrelunka {

// Runs `job` on a new thread with `stack_bytes` of stack, named `name`, and
// waits for it to end. An error when the thread cannot be started; the text
// is the system's description of the failure.
Status run_on_thread_and_wait(std::size_t stack_bytes, const std::string& name,
                              std::function<void()> job);

// Names the calling thread for debuggers and the system's process lists
// (cut to what the system keeps); a system without names ignores it.
void name_this_thread(const std::string& name);

}  // namespace tovrelunka
