#include <unistd.h>

#include "handle.h"

namespace tovrelunka {

// A descriptor is gone after close() even when it reports an error
// (EINTR included), so it is never closed twice.
void UniqueHandle::close_native(NativeHandle native) { ::close(native); }

}  // namespace tovrelunka
