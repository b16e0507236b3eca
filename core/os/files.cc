/*
 * Repeats write_once on the rest of the bytes. A write that takes zero bytes ends with an error
 * instead of looping forever.
 */
#include "files.h"

namespace tovrelunka {

Status write_all(FileHandle& file, std::string_view bytes) {
  while (!bytes.empty()) {
    auto n = write_once(file, bytes);
    if (!n) return std::unexpected(n.error());
    if (*n == 0) return fail("the write took no bytes");
    bytes.remove_prefix(*n);
  }
  return {};
}

}  // namespace tovrelunka
