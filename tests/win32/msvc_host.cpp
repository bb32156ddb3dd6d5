// A host written the way an MSVC programmer writes it, against the public header as an
// MSVC compiler sees it: built with clang in MSVC mode (--target=i686-pc-windows-msvc,
// which lays out classes and calls members exactly as MSVC does), it calls the
// component through IPluginComponent, implements HostNotifier as a C++ class with a
// virtual destructor, and deletes the component with `delete p`.
//   msvc_host <dll> <workbook with a sheet "Data" of 2 rows under a header of 3 columns>
// No MSVC headers or libraries: the few system functions are declared here, and the
// program is linked by mingw against the system DLLs.
#include "quillet/plugin.h"

static_assert(QUILLET_MSVC_DTOR_SLOT == 0, "built as MSVC builds it: an ordinary virtual destructor");

extern "C" {
__declspec(dllimport) void* __stdcall LoadLibraryW(const wchar_t* name);
__declspec(dllimport) void* __stdcall GetProcAddress(void* module, const char* name);
__declspec(dllimport) const wchar_t* __stdcall GetCommandLineW();
__declspec(dllimport) wchar_t** __stdcall CommandLineToArgvW(const wchar_t* line, int* count);
int printf(const char* format, ...);
int wcscmp(const wchar_t* a, const wchar_t* b);
}

// What the MSVC runtime would give: an abstract call trap and the global delete. The
// host allocates nothing with new; deleting the component frees inside the module.
extern "C" int _purecall() { return 0; }
void operator delete(void*) noexcept {}
void operator delete(void*, unsigned) noexcept {}

namespace {

int passed = 0;
int failed = 0;
void Check(bool ok, const char* what, int line) {
  if (ok) {
    ++passed;
  } else {
    ++failed;
    printf("FAILED msvc_host.cpp:%d: %s\n", line, what);
  }
}
#define CHECK(condition) Check((condition), #condition, __LINE__)

bool Same(const wchar_t* a, const wchar_t* b) { return a && wcscmp(a, b) == 0; }

class Notifier : public HostNotifier {
 public:
  ~Notifier() override {}
  void OnValue(int32_t channel, const wchar_t* name, const wchar_t*, int32_t position) override {
    ++values;
    if (channel != 1 || !name || position < 0 || position > 2) ++odd;
  }
  void OnMessage(int32_t, int32_t code, const wchar_t*) override {
    ++messages;
    lastCode = code;
  }
  int values = 0;
  int messages = 0;
  int odd = 0;
  int32_t lastCode = -1;
};

using CreateFn = IPluginComponent* (*)(const QuilletClassId*);
using DeleteFn = void (*)(IPluginComponent*);
using CanUnloadFn = int32_t (*)();

}  // namespace

int main() {
  int argc = 0;
  wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &argc);
  if (!argv || argc < 3) {
    printf("usage: msvc_host <dll> <workbook>\n");
    return 2;
  }
  void* module = LoadLibraryW(argv[1]);
  if (!module) {
    printf("LoadLibrary failed\n");
    return 1;
  }
  auto create = reinterpret_cast<CreateFn>(GetProcAddress(module, "CreateClassInstance"));
  auto destroy = reinterpret_cast<DeleteFn>(GetProcAddress(module, "DeleteClassInstance"));
  auto canUnload = reinterpret_cast<CanUnloadFn>(GetProcAddress(module, "CanUnload"));
  if (!create || !destroy || !canUnload) {
    printf("an export is missing\n");
    return 1;
  }

  for (int round = 0; round < 2; ++round) {
    IPluginComponent* p = create(&ComponentClassId);
    CHECK(p != nullptr);
    if (!p) break;
    CHECK(canUnload() == 0);
    CHECK(Same(p->GetName(), L"Quillet"));
    CHECK(Same(p->GetVersion(), L"3.0"));
    CHECK(!p->SetParameterString(L"x=y;"));
    CHECK(!p->ReservedQuery(1, 2));
    CHECK(Same(p->ReservedLookup(3), L""));
    CHECK(Same(p->GetInfoText(), L""));
    p->ReservedNotice1();
    p->ReservedNotice2();
    CHECK(p->ReservedStatus() == 0);

    Notifier notifier;
    p->SetHostNotifier(&notifier);
    CHECK(p->SetParameter(L"engine", L"embedded", QuilletOption));
    CHECK(p->SetParameter(L"function", L"read", QuilletOption));
    CHECK(p->SetParameter(L"filename", argv[2], QuilletOption));
    CHECK(p->SetParameter(L"sheet", L"Data", QuilletOption));
    p->Execute();
    // The progress text, six cells, the closing message with code 0.
    CHECK(notifier.values == 6 && notifier.odd == 0);
    CHECK(notifier.messages == 2 && notifier.lastCode == 0);

    if (round == 0)
      delete p;  // the scalar deleting destructor in slot 0, flags 1
    else
      destroy(p);
    CHECK(canUnload() == 1);
  }
  printf("msvc_host: %d passed, %d failed\n", passed, failed);
  return failed == 0 ? 0 : 1;
}
