/* A host written in plain C: it loads the module given as argv[1], calls the three
 * exports and every slot of the component's interface table by its number, and
 * implements the notifier as a C struct whose table has slot 0 unused, slot 1 OnValue
 * and slot 2 OnMessage. On x86-64 Linux a member call is a plain function call with
 * the object pointer first. Prints "N passed, N failed" last; non-zero exit on failure. */
#include <dlfcn.h>
#include <stdbool.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <uchar.h>
#include <unistd.h>

typedef struct {
  uint32_t data1;
  uint16_t data2;
  uint16_t data3;
  uint8_t data4[8];
} ClassId;

static const ClassId kComponentClassId = {
    0x6BACF5C9u, 0xAF7Au, 0x481Eu, {0xAE, 0x7A, 0xB8, 0x13, 0x78, 0xD0, 0x97, 0xBF}};

typedef void* (*CreateFn)(const ClassId*);
typedef void (*DeleteFn)(void*);
typedef int32_t (*CanUnloadFn)(void);

/* The component's interface table, slot by slot. */
typedef void* (*DeletingDtorFn)(void* self, unsigned flags);         /* 0 */
typedef const char16_t* (*TextFn)(void* self);                       /* 1, 2, 7 */
typedef bool (*SetParameterFn)(void* self, const char16_t* name, const char16_t* value,
                               int32_t kind);                        /* 3 */
typedef bool (*SetParameterStringFn)(void* self, const char16_t* t);  /* 4 */
typedef bool (*ReservedQueryFn)(void* self, int32_t a, int32_t b);   /* 5 */
typedef const char16_t* (*ReservedLookupFn)(void* self, int32_t a);  /* 6 */
typedef void (*VoidFn)(void* self);                                  /* 8, 9, 10 */
typedef void (*SetHostNotifierFn)(void* self, void* notifier);       /* 11 */
typedef int32_t (*StatusFn)(void* self);                             /* 12 */

static void* Slot(void* object, int slot) {
  void** table = *(void***)object;
  return table[slot];
}

/* The notifier. */
struct Notifier;
typedef struct {
  void (*unused)(struct Notifier* self);
  void (*OnValue)(struct Notifier* self, int32_t channel, const char16_t* name,
                  const char16_t* value, int32_t position);
  void (*OnMessage)(struct Notifier* self, int32_t level, int32_t code, const char16_t* text);
} NotifierTable;

typedef struct Notifier {
  const NotifierTable* table;
  int values;
  int messages;
  int slot0Calls;
  int32_t positions[8]; /* of the first values */
  char16_t lastValue[64];
  int32_t lastLevel;
  int32_t lastCode;
  char16_t lastText[256];
} Notifier;

static void NotifierUnused(Notifier* self) { self->slot0Calls++; }
static void NotifierOnValue(Notifier* self, int32_t channel, const char16_t* name,
                            const char16_t* value, int32_t position) {
  size_t n = 0;
  (void)channel, (void)name;
  if (self->values < 8) self->positions[self->values] = position;
  self->values++;
  while (value && value[n] && n + 1 < sizeof self->lastValue / sizeof self->lastValue[0]) {
    self->lastValue[n] = value[n];
    n++;
  }
  self->lastValue[n] = 0;
}
static void NotifierOnMessage(Notifier* self, int32_t level, int32_t code, const char16_t* text) {
  size_t n = 0;
  self->messages++;
  self->lastLevel = level;
  self->lastCode = code;
  while (text && text[n] && n + 1 < sizeof self->lastText / sizeof self->lastText[0]) {
    self->lastText[n] = text[n];
    n++;
  }
  self->lastText[n] = 0;
}
static const NotifierTable kNotifierTable = {NotifierUnused, NotifierOnValue, NotifierOnMessage};

static int passed, failed;

static void Check(int ok, const char* what) {
  if (ok) {
    passed++;
  } else {
    failed++;
    printf("FAILED: %s\n", what);
  }
}

static int SameText(const char16_t* a, const char16_t* b) {
  if (!a || !b) return 0;
  while (*a && *a == *b) a++, b++;
  return *a == *b;
}

int main(int argc, char** argv) {
  if (argc < 2) {
    printf("usage: c_test_host MODULE\n");
    return 2;
  }
  void* module = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
  if (!module) {
    printf("cannot load %s: %s\n0 passed, 1 failed\n", argv[1], dlerror());
    return 1;
  }
  CreateFn create = (CreateFn)dlsym(module, "CreateClassInstance");
  DeleteFn destroy = (DeleteFn)dlsym(module, "DeleteClassInstance");
  CanUnloadFn canUnload = (CanUnloadFn)dlsym(module, "CanUnload");
  Check(create && destroy && canUnload, "the three exports are present");
  if (!create || !destroy || !canUnload) {
    printf("%d passed, %d failed\n", passed, failed);
    return 1;
  }

  ClassId wrong = kComponentClassId;
  wrong.data4[7] ^= 1;
  Check(create(&wrong) == NULL, "a different class id gives no component");
  Check(create(NULL) == NULL, "a null class id gives no component");
  Check(canUnload() == 1, "CanUnload is 1 before any component");

  void* component = create(&kComponentClassId);
  Check(component != NULL, "CreateClassInstance gives a component");
  if (!component) {
    printf("%d passed, %d failed\n", passed, failed);
    return 1;
  }
  Check(canUnload() == 0, "CanUnload is 0 while a component lives");

  Check(SameText(((TextFn)Slot(component, 1))(component), u"Quillet"), "slot 1 GetName");
  Check(SameText(((TextFn)Slot(component, 2))(component), u"3.0"), "slot 2 GetVersion");
  Check(((SetParameterFn)Slot(component, 3))(component, u"function", u"list", 4),
        "slot 3 SetParameter returns true");
  Check(!((SetParameterStringFn)Slot(component, 4))(component, u"a=b;"),
        "slot 4 SetParameterString returns false");
  Check(!((ReservedQueryFn)Slot(component, 5))(component, 1, 2), "slot 5 ReservedQuery");
  Check(SameText(((ReservedLookupFn)Slot(component, 6))(component, 3), u""),
        "slot 6 ReservedLookup");
  Check(SameText(((TextFn)Slot(component, 7))(component), u""), "slot 7 GetInfoText");

  Notifier notifier;
  memset(&notifier, 0, sizeof notifier);
  notifier.table = &kNotifierTable;
  ((SetHostNotifierFn)Slot(component, 11))(component, &notifier);
  ((VoidFn)Slot(component, 8))(component);
  Check(notifier.messages == 1 && notifier.values == 0,
        "slot 8 Execute sends exactly one message");
  Check(notifier.lastLevel == 1 && notifier.lastCode == 0 && notifier.lastText[0] == 0,
        "slot 11 SetHostNotifier: the closing message is (1, 0, \"\")");

  ((VoidFn)Slot(component, 9))(component);
  ((VoidFn)Slot(component, 10))(component);
  Check(notifier.messages == 1 && notifier.values == 0,
        "slots 9 and 10 ReservedNotice1/2 report nothing");
  Check(((StatusFn)Slot(component, 12))(component) == 0, "slot 12 ReservedStatus");

  /* Without a notifier Execute still runs and reports nothing. */
  ((SetHostNotifierFn)Slot(component, 11))(component, NULL);
  ((VoidFn)Slot(component, 8))(component);
  Check(notifier.messages == 1, "Execute without notifier reports nothing");
  Check(notifier.slot0Calls == 0, "the notifier's slot 0 is never called");

  /* A read delivers values through OnValue of the C table, then closes with code 0. */
  {
    const char* tmp = getenv("TMPDIR");
    char folder[512], path[600];
    char16_t widePath[600];
    size_t i;
    FILE* csv;
    snprintf(folder, sizeof folder, "%s/quillet_c_host_XXXXXX", tmp && *tmp ? tmp : "/tmp");
    Check(mkdtemp(folder) != NULL, "a folder for the read");
    snprintf(path, sizeof path, "%s/in.csv", folder);
    csv = fopen(path, "w");
    Check(csv != NULL, "the workbook to read is written");
    if (csv) {
      fputs("Name,Qty\npear,5\n", csv);
      fclose(csv);
    }
    for (i = 0; path[i] && i + 1 < sizeof widePath / sizeof widePath[0]; i++) {
      widePath[i] = (char16_t)(unsigned char)path[i];
    }
    widePath[i] = 0;
    memset(&notifier, 0, sizeof notifier);
    notifier.table = &kNotifierTable;
    ((SetHostNotifierFn)Slot(component, 11))(component, &notifier);
    ((SetParameterFn)Slot(component, 3))(component, u"function", u"read", 4);
    ((SetParameterFn)Slot(component, 3))(component, u"filename", widePath, 4);
    ((VoidFn)Slot(component, 8))(component);
    Check(notifier.values == 2 && notifier.positions[0] == 0 && notifier.positions[1] == 1 &&
              SameText(notifier.lastValue, u"5"),
          "a read sends each cell through slot 1 OnValue");
    Check(notifier.messages == 2 && notifier.lastCode == 0 &&
              SameText(notifier.lastText, u"[Quillet::Read]Success!"),
          "the read sends its progress and closing messages through slot 2 OnMessage");
    unlink(path);
    rmdir(folder);
  }

  ((DeletingDtorFn)Slot(component, 0))(component, 1u);
  Check(canUnload() == 1, "slot 0 with flags 1 deletes: CanUnload is 1 again");

  /* The export path: create, delete, delete again. */
  void* second = create(&kComponentClassId);
  Check(second != NULL && canUnload() == 0, "a second component");
  destroy(second);
  Check(canUnload() == 1, "DeleteClassInstance removes it");
  destroy(second);
  destroy(NULL);
  Check(canUnload() == 1, "deleting twice or null does nothing");

  printf("%d passed, %d failed\n", passed, failed);
  return failed ? 1 : 0;
}
