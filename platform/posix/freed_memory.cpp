#include <malloc.h>

#include "platform/platform.h"

namespace quillet::platform {

void ReturnFreedMemory() {
#if defined(__GLIBC__)
  // Also gives back the free pages between blocks in use, in every arena.
  malloc_trim(0);
#endif
}

}  // namespace quillet::platform
