// Plain file writes with the guarantees the diagnostic files need: creation
// without creating folders, appends that always land at the end of the file
// even with other writers, and single-call writes. One implementation file
// per platform.
#pragma once

#include <string>
#include <string_view>

#include "handle.h"
#include "result.h"

namespace tovrelunka {

// An open file; closed when destroyed. Not shared between threads.
using FileHandle = UniqueHandle;

// Opens `path` for appending, creating the file when missing (never its
// folder). Every write goes to the end of the file as it is at that moment.
Result<FileHandle> open_for_append(const std::string& path);

// Opens `path` for writing, creating it when missing and emptying it when
// present (never creating its folder).
Result<FileHandle> open_for_replace(const std::string& path);

// Writes `bytes` with one system write, repeated only when interrupted
// before anything was written. Answers how many bytes the system took.
Result<std::size_t> write_once(FileHandle& file, std::string_view bytes);

// Writes all of `bytes`, repeating after interruptions and partial writes;
// stops with an error on a failed write or one that takes no bytes.
Status write_all(FileHandle& file, std::string_view bytes);

}  // namespace tovrelunka
