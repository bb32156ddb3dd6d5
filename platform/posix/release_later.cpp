#include "platform/parallel.h"

namespace quillet::platform {

// The C library frees large blocks at little cost here: at once.
void ReleaseLater(std::function<void()> release) { release(); }

void WaitForReleases() {}  // every release ran when it was handed over

}  // namespace quillet::platform
