/* A host written in plain C that loads quillet.dll the way an MSVC-built host does:
 * LoadLibrary, the three cdecl exports, every interface slot called by its number with
 * thiscall, a HostNotifier built as a C structure whose first slot is never used, and
 * `delete p` as slot 0 with flags 1.
 *
 *   c_host_win32 <dll> abi      slot-by-slot checks, the MSVC-call probe, tally line
 *   c_host_win32 <dll> job ...  runs parameters and jobs and prints every callback:
 *       opt:NAME=VALUE     SetParameter(NAME, VALUE, 4)
 *       cellK:NAME=VALUE   SetParameter(NAME, VALUE, K) for a table kind K (0-3)
 *       exec               Execute
 *     output lines (UTF-8): "V <channel> <position> <name>=<value>", "M <level> <code> <text>"
 *     and finally "CanUnload <n>".
 */
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <wchar.h>
#include <windows.h>
#include <shellapi.h>

#ifndef __thiscall
#define __thiscall __attribute__((thiscall))
#endif

typedef struct Guid {
  uint32_t data1;
  uint16_t data2;
  uint16_t data3;
  uint8_t data4[8];
} Guid;

static const Guid kComponentClassId = {
    0x6BACF5C9u, 0xAF7Au, 0x481Eu, {0xAE, 0x7A, 0xB8, 0x13, 0x78, 0xD0, 0x97, 0xBF}};

typedef void* (__cdecl* CreateFn)(const Guid*);
typedef void(__cdecl* DeleteFn)(void*);
typedef int32_t(__cdecl* CanUnloadFn)(void);

/* The component's slots as an MSVC host sees them. */
typedef void* (__thiscall* Slot0Dtor)(void*, unsigned);
typedef const wchar_t* (__thiscall* SlotText)(void*);
typedef unsigned char(__thiscall* Slot3SetParameter)(void*, const wchar_t*, const wchar_t*, int32_t);
typedef unsigned char(__thiscall* Slot4SetParameterString)(void*, const wchar_t*);
typedef unsigned char(__thiscall* Slot5ReservedQuery)(void*, int32_t, int32_t);
typedef const wchar_t* (__thiscall* Slot6ReservedLookup)(void*, int32_t);
typedef void(__thiscall* SlotVoid)(void*);
typedef void(__thiscall* Slot11SetHostNotifier)(void*, void*);
typedef int32_t(__thiscall* Slot12ReservedStatus)(void*);

static void** Table(void* object) { return *(void***)object; }

/* --- the host's notifier ----------------------------------------------------------- */
typedef struct Notifier {
  void* const* table;
  int values;
  int messages;
  int slot0Calls;
  int32_t lastCode;
  int echo;
} Notifier;

static void PrintUtf8(const wchar_t* text) {
  char* buffer;
  int n;
  if (!text) {
    fputs("(null)", stdout);
    return;
  }
  n = WideCharToMultiByte(CP_UTF8, 0, text, -1, NULL, 0, NULL, NULL);
  if (n <= 0) return;
  buffer = (char*)malloc((size_t)n);
  if (!buffer) return;
  if (WideCharToMultiByte(CP_UTF8, 0, text, -1, buffer, n, NULL, NULL) > 0) fputs(buffer, stdout);
  free(buffer);
}

static void* __thiscall NotifierSlot0(Notifier* self, unsigned flags) {
  (void)flags;
  ++self->slot0Calls;
  return self;
}
static void __thiscall NotifierOnValue(Notifier* self, int32_t channel, const wchar_t* name,
                                       const wchar_t* value, int32_t position) {
  ++self->values;
  if (!self->echo) return;
  printf("V %d %d ", (int)channel, (int)position);
  PrintUtf8(name);
  fputs("=", stdout);
  PrintUtf8(value);
  fputs("\n", stdout);
}
static void __thiscall NotifierOnMessage(Notifier* self, int32_t level, int32_t code,
                                         const wchar_t* text) {
  ++self->messages;
  self->lastCode = code;
  if (!self->echo) return;
  printf("M %d %d ", (int)level, (int)code);
  PrintUtf8(text);
  fputs("\n", stdout);
}
static void* const kNotifierTable[3] = {(void*)NotifierSlot0, (void*)NotifierOnValue,
                                        (void*)NotifierOnMessage};

/* --- the MSVC-call probe ------------------------------------------------------------
 * int msvc_call(void* obj, int slot, int nargs, const unsigned* args, unsigned misalign,
 *               unsigned* ret): calls the slot as MSVC x86 code does (arguments pushed
 * right to left, this in ECX, no cleanup by the caller) and returns ESP_after -
 * ESP_before, 0 when the callee popped exactly its arguments. Repairs the stack. */
int msvc_call(void* obj, int slot, int nargs, const unsigned* args, unsigned misalign,
              unsigned* ret);
__asm__(
    ".text\n"
    ".globl _msvc_call\n"
    "_msvc_call:\n"
    "  pushl %ebp\n"
    "  movl  %esp, %ebp\n"
    "  pushl %ebx\n"
    "  pushl %esi\n"
    "  pushl %edi\n"
    "  movl  24(%ebp), %eax\n"
    "  subl  %eax, %esp\n"
    "  movl  %esp, %edi\n"
    "  movl  16(%ebp), %ecx\n"
    "  movl  20(%ebp), %edx\n"
    "1: testl %ecx, %ecx\n"
    "  jz    2f\n"
    "  decl  %ecx\n"
    "  pushl (%edx,%ecx,4)\n"
    "  jmp   1b\n"
    "2: movl  8(%ebp), %ecx\n"
    "  movl  12(%ebp), %esi\n"
    "  movl  (%ecx), %eax\n"
    "  call  *(%eax,%esi,4)\n"
    "  movl  %esp, %edx\n"
    "  subl  %edi, %edx\n"
    "  movl  %edi, %esp\n"
    "  movl  28(%ebp), %ecx\n"
    "  movl  %eax, (%ecx)\n"
    "  movl  %edx, %eax\n"
    "  leal  -12(%ebp), %esp\n"
    "  popl  %edi\n"
    "  popl  %esi\n"
    "  popl  %ebx\n"
    "  popl  %ebp\n"
    "  ret\n");

/* --- checks -------------------------------------------------------------------------- */
static int passed = 0;
static int failed = 0;
static void Check(int ok, const char* what, int line) {
  if (ok) {
    ++passed;
  } else {
    ++failed;
    printf("FAILED c_host_win32.c:%d: %s\n", line, what);
  }
}
#define CHECK(condition) Check((condition) != 0, #condition, __LINE__)

static int SameText(const wchar_t* a, const wchar_t* b) { return a && wcscmp(a, b) == 0; }

typedef struct Module {
  HMODULE handle;
  CreateFn create;
  DeleteFn destroy;
  CanUnloadFn canUnload;
} Module;

static int OpenModule(const wchar_t* path, Module* module) {
  module->handle = LoadLibraryW(path);
  if (!module->handle) {
    printf("LoadLibrary failed: %lu\n", (unsigned long)GetLastError());
    return 0;
  }
  module->create = (CreateFn)(void*)GetProcAddress(module->handle, "CreateClassInstance");
  module->destroy = (DeleteFn)(void*)GetProcAddress(module->handle, "DeleteClassInstance");
  module->canUnload = (CanUnloadFn)(void*)GetProcAddress(module->handle, "CanUnload");
  if (!module->create || !module->destroy || !module->canUnload) {
    printf("an export is missing\n");
    return 0;
  }
  return 1;
}

/* Every slot called through a typed thiscall pointer, as compiled MSVC code does. */
static void TypedSlots(Module* m) {
  Guid wrong = kComponentClassId;
  Notifier notifier = {kNotifierTable, 0, 0, 0, -1, 0};
  void* first;
  void* second;
  void** table;

  CHECK(m->canUnload() == 1);
  wrong.data4[7] ^= 1;
  CHECK(m->create(&wrong) == NULL);
  CHECK(m->create(NULL) == NULL);
  CHECK(m->canUnload() == 1);

  first = m->create(&kComponentClassId);
  CHECK(first != NULL);
  if (!first) return;
  CHECK(m->canUnload() == 0);
  table = Table(first);
  CHECK(SameText(((SlotText)table[1])(first), L"Quillet"));
  CHECK(SameText(((SlotText)table[2])(first), L"3.0"));
  CHECK(((Slot3SetParameter)table[3])(first, L"sheet", L"Sheet1", 4) == 1);
  CHECK(((Slot4SetParameterString)table[4])(first, L"a=b;") == 0);
  CHECK(((Slot5ReservedQuery)table[5])(first, 1, 2) == 0);
  CHECK(SameText(((Slot6ReservedLookup)table[6])(first, 3), L""));
  CHECK(SameText(((SlotText)table[7])(first), L""));
  ((SlotVoid)table[9])(first);
  ((SlotVoid)table[10])(first);
  ((Slot11SetHostNotifier)table[11])(first, &notifier);
  CHECK(((Slot12ReservedStatus)table[12])(first) == 0);
  /* An unknown function is a job too: it ends with one closing message. */
  ((Slot3SetParameter)table[3])(first, L"function", L"no-such-function", 4);
  ((SlotVoid)table[8])(first);
  CHECK(notifier.messages == 1 && notifier.values == 0);
  CHECK(notifier.slot0Calls == 0);

  second = m->create(&kComponentClassId);
  CHECK(second != NULL && second != first);
  /* delete p: slot 0 with flags 1 */
  CHECK(((Slot0Dtor)table[0])(first, 1u) == first);
  CHECK(m->canUnload() == 0);
  m->destroy(second);
  CHECK(m->canUnload() == 1);
  m->destroy(second); /* no longer listed: nothing happens */
  m->destroy(NULL);
  CHECK(m->canUnload() == 1);
}

/* Each slot through the probe: the callee must pop exactly its arguments. */
static void ProbeSlots(Module* m, unsigned misalign) {
  struct Probe {
    int slot;
    int nargs;
  };
  static const struct Probe probes[] = {{1, 0}, {2, 0}, {3, 3}, {4, 1}, {5, 2},  {6, 1},
                                        {7, 0}, {9, 0}, {10, 0}, {11, 1}, {12, 0}, {8, 0}};
  Notifier notifier = {kNotifierTable, 0, 0, 0, -1, 0};
  void* object = m->create(&kComponentClassId);
  unsigned ret = 0;
  size_t i;
  CHECK(object != NULL);
  if (!object) return;
  for (i = 0; i < sizeof probes / sizeof probes[0]; ++i) {
    unsigned args[3] = {0, 0, 0};
    int delta;
    switch (probes[i].slot) {
      case 3:
        args[0] = (unsigned)(uintptr_t)L"function";
        args[1] = (unsigned)(uintptr_t)L"no-such-function";
        args[2] = 4;
        break;
      case 4:
        args[0] = (unsigned)(uintptr_t)L"x";
        break;
      case 5:
        args[0] = 1;
        args[1] = 2;
        break;
      case 6:
        args[0] = 7;
        break;
      case 11:
        args[0] = (unsigned)(uintptr_t)&notifier;
        break;
    }
    delta = msvc_call(object, probes[i].slot, probes[i].nargs, args, misalign, &ret);
    printf("probe slot %d (%d args, misalign %u): stack delta %d\n", probes[i].slot,
           probes[i].nargs, misalign, delta);
    Check(delta == 0, "stack delta 0", probes[i].slot);
    if (probes[i].slot == 1) CHECK(SameText((const wchar_t*)(uintptr_t)ret, L"Quillet"));
    if (probes[i].slot == 3) CHECK((ret & 0xFF) == 1);
    if (probes[i].slot == 12) CHECK(ret == 0);
  }
  CHECK(notifier.messages >= 1); /* Execute reported through the probed notifier */
  {
    unsigned flags = 1;
    int delta = msvc_call(object, 0, 1, &flags, misalign, &ret);
    printf("probe slot 0 (1 arg, misalign %u): stack delta %d\n", misalign, delta);
    CHECK(delta == 0);
    CHECK(ret == (unsigned)(uintptr_t)object);
  }
  CHECK(m->canUnload() == 1);
}

static int RunJob(Module* m, int argc, wchar_t** argv) {
  Notifier notifier = {kNotifierTable, 0, 0, 0, -1, 1};
  void* object = m->create(&kComponentClassId);
  void** table;
  int i;
  if (!object) {
    printf("CreateClassInstance failed\n");
    return 1;
  }
  table = Table(object);
  ((Slot11SetHostNotifier)table[11])(object, &notifier);
  for (i = 0; i < argc; ++i) {
    wchar_t* arg = argv[i];
    if (wcscmp(arg, L"exec") == 0) {
      ((SlotVoid)table[8])(object);
      fflush(stdout);
      continue;
    }
    {
      int kind = -1;
      wchar_t* rest = NULL;
      wchar_t* eq;
      if (wcsncmp(arg, L"opt:", 4) == 0) {
        kind = 4;
        rest = arg + 4;
      } else if (wcsncmp(arg, L"cell", 4) == 0 && arg[4] >= L'0' && arg[4] <= L'3' &&
                 arg[5] == L':') {
        kind = arg[4] - L'0';
        rest = arg + 6;
      }
      eq = rest ? wcschr(rest, L'=') : NULL;
      if (kind < 0 || !eq) {
        printf("bad job argument %d\n", i);
        return 2;
      }
      *eq = 0;
      ((Slot3SetParameter)table[3])(object, rest, eq + 1, kind);
    }
  }
  ((Slot0Dtor)table[0])(object, 1u);
  printf("CanUnload %d\n", (int)m->canUnload());
  return 0;
}

int main(void) {
  int argc = 0;
  wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &argc);
  Module module;
  setvbuf(stdout, NULL, _IOLBF, 0);
  if (!argv || argc < 3) {
    printf("usage: c_host_win32 <dll> abi|job ...\n");
    return 2;
  }
  if (!OpenModule(argv[1], &module)) return 1;
  if (wcscmp(argv[2], L"job") == 0) return RunJob(&module, argc - 3, argv + 3);
  TypedSlots(&module);
  ProbeSlots(&module, 0);
  ProbeSlots(&module, 4);
  printf("c_host_win32: %d passed, %d failed\n", passed, failed);
  return failed == 0 ? 0 : 1;
}
