// OLE on the calling thread.
#include "platform/platform.h"
#include "platform/win32/win32_api.h"

namespace quillet::platform {

void OleInit() { (void)OleInitialize(nullptr); }

void OleUninit() { OleUninitialize(); }

}  // namespace quillet::platform
