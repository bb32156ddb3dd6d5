// The library entry routine of the Windows module: it does nothing and reports success
// for every notification. The Linux module has no entry routine.
#include <windows.h>

extern "C" BOOL WINAPI DllMain(HINSTANCE /*instance*/, DWORD /*reason*/, LPVOID /*reserved*/) {
  return TRUE;
}
