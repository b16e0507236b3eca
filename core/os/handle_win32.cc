/*
 * Windows closing of a held handle; CloseHandle's result is ignored.
 */
#include <windows.h>

#include "handle.h"

namespace tovrelunka {

void UniqueHandle::close_native(NativeHandle native) { ::CloseHandle(native); }

}  // namespace tovrelunka
