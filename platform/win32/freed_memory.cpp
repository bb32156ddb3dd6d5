#include <malloc.h>

#include "platform/platform.h"

namespace quillet::platform {

// The C runtime's heap gives its free pages back to the system.
void ReturnFreedMemory() { _heapmin(); }

}  // namespace quillet::platform
