// Quillet host interface: the one header a host application needs.
//
// A host loads the module, calls CreateClassInstance(&ComponentClassId), talks to the
// component through IPluginComponent, receives results through its own HostNotifier
// and finally calls DeleteClassInstance (or deletes through slot 0).
//
// The slot numbers of both interface tables are binding on every build: they are laid
// out as an MSVC compiler lays out a class with a virtual destructor, where the
// destructor takes ONE slot (slot 0, the scalar deleting destructor, thiscall, an
// unsigned flags argument whose bit 0 frees the memory). GNU compilers give a declared
// virtual destructor two slots, so on every non-MSVC build slot 0 is declared by hand.
//
//   IPluginComponent: 0 destructor, 1 GetName, 2 GetVersion, 3 SetParameter,
//     4 SetParameterString, 5 ReservedQuery, 6 ReservedLookup, 7 GetInfoText,
//     8 Execute, 9 ReservedNotice1, 10 ReservedNotice2, 11 SetHostNotifier,
//     12 ReservedStatus
//   HostNotifier: 0 (never called), 1 OnValue, 2 OnMessage
//
// Texts are zero-terminated UTF-16. Texts returned by the component stay valid until
// the next call that changes them or until the component is destroyed.
//
// Threads: several threads may each create, use and delete their own components at the
// same time. A component stays on the thread that created it: every call on it, its
// deletion included, comes from that thread (on Windows its Excel objects belong to that
// thread's apartment), and its notifier is called on that thread, inside Execute.
//
// Calls back into the component from inside OnValue or OnMessage, while Execute runs:
//   DeleteClassInstance (or slot 0): the component is destroyed when Execute returns; no
//     notification follows the call, and CanUnload answers 0 until the component is gone.
//   SetParameter: stored when Execute returns, in call order; the running command keeps
//     the parameters it started with, the next Execute sees the new ones.
//   Execute: runs no command; its closing message has code 16 and says so, and the
//     running command goes on.
//   SetHostNotifier: later notifications of the running command go to the new notifier.
#ifndef QUILLET_PLUGIN_H
#define QUILLET_PLUGIN_H

#include <stdint.h>

#if defined(_WIN32)
typedef wchar_t QuilletChar;  // 16-bit on every Windows compiler, matches BSTR/OLECHAR
#define QUILLET_T_(s) L##s
#else
typedef char16_t QuilletChar;  // wchar_t is 32-bit on Linux
#define QUILLET_T_(s) u##s
#endif
#define QUILLET_T(s) QUILLET_T_(s)
static_assert(sizeof(QuilletChar) == 2, "QuilletChar must be a UTF-16 code unit");

// 1: slot 0 is a hand-declared scalar deleting destructor (every non-MSVC compiler).
// 0: an ordinary virtual destructor, which MSVC already lays out in one slot.
#ifndef QUILLET_MSVC_DTOR_SLOT
#if defined(_MSC_VER)
#define QUILLET_MSVC_DTOR_SLOT 0
#else
#define QUILLET_MSVC_DTOR_SLOT 1
#endif
#endif

#if QUILLET_MSVC_DTOR_SLOT
#define QUILLET_INTERFACE_DTOR(I)                                \
 public:                                                         \
  virtual void* QuilletDeletingDtor(unsigned flags) = 0;         \
                                                                 \
 protected:                                                      \
  ~I() {}                                                        \
                                                                 \
 public:
// The implementing class must be final.
#define QUILLET_IMPLEMENT_DTOR(C)                                \
 public:                                                         \
  void* QuilletDeletingDtor(unsigned flags) override {           \
    if (flags & 1u)                                              \
      delete this;                                               \
    else                                                         \
      this->~C();                                                \
    return this;                                                 \
  }
#else
#define QUILLET_INTERFACE_DTOR(I) \
 public:                          \
  virtual ~I() {}
#define QUILLET_IMPLEMENT_DTOR(C)
#endif

// Equivalent of `delete p` through an interface pointer, on every build.
template <class I>
inline void QuilletDelete(I* p) {
#if QUILLET_MSVC_DTOR_SLOT
  if (p) p->QuilletDeletingDtor(1u);
#else
  delete p;
#endif
}

// The host's callback. The component never creates, copies or frees it.
class HostNotifier {
  QUILLET_INTERFACE_DTOR(HostNotifier)  // slot 0: never called by the component
  // Slot 1. channel is always 1; position 0 marks the first value of a delivery,
  // 1 a further value of the same row, 2 the first value of a later row.
  virtual void OnValue(int32_t channel, const QuilletChar* name, const QuilletChar* value,
                       int32_t position) = 0;
  // Slot 2. level 1 (2 after a macro run); code 1 for progress texts, else a result code.
  virtual void OnMessage(int32_t level, int32_t code, const QuilletChar* text) = 0;
};

// Parameter kinds for SetParameter.
enum QuilletParameterKind : int32_t {
  QuilletNewTable = 0,  // clear the table, then put the value into row 0
  QuilletSameRow = 1,   // the last row of the table
  QuilletNextRow = 2,   // the row after the last row
  QuilletSameRowToo = 3,
  QuilletOption = 4,  // a named option
};

class IPluginComponent {
  QUILLET_INTERFACE_DTOR(IPluginComponent)                              // slot 0
  virtual const QuilletChar* GetName() = 0;                             // slot 1
  virtual const QuilletChar* GetVersion() = 0;                          // slot 2
  virtual bool SetParameter(const QuilletChar* name, const QuilletChar* value,
                            int32_t kind) = 0;                          // slot 3
  virtual bool SetParameterString(const QuilletChar* /*text*/) { return false; }  // slot 4
  virtual bool ReservedQuery(int32_t /*a*/, int32_t /*b*/) { return false; }     // slot 5
  virtual const QuilletChar* ReservedLookup(int32_t /*a*/) { return QUILLET_T(""); }  // 6
  virtual const QuilletChar* GetInfoText() { return QUILLET_T(""); }    // slot 7
  virtual void Execute() = 0;                                           // slot 8
  virtual void ReservedNotice1() {}                                     // slot 9
  virtual void ReservedNotice2() {}                                     // slot 10
  virtual void SetHostNotifier(HostNotifier* notifier) = 0;             // slot 11
  virtual int32_t ReservedStatus() = 0;                                 // slot 12
};

// A class identifier in the standard in-memory GUID layout.
struct QuilletClassId {
  uint32_t data1;
  uint16_t data2;
  uint16_t data3;
  uint8_t data4[8];
};

// {6BACF5C9-AF7A-481E-AE7A-B81378D097BF}
static const QuilletClassId ComponentClassId = {
    0x6BACF5C9u, 0xAF7Au, 0x481Eu, {0xAE, 0x7A, 0xB8, 0x13, 0x78, 0xD0, 0x97, 0xBF}};

#if defined(QUILLET_BUILDING_MODULE)
#if defined(_WIN32)
#define QUILLET_EXPORT __declspec(dllexport)
#else
#define QUILLET_EXPORT __attribute__((visibility("default")))
#endif
#else
#define QUILLET_EXPORT
#endif

// The three exports: plain C functions, cdecl, undecorated names.
extern "C" {
// A new component for ComponentClassId, or null for any other (or a null) identifier.
QUILLET_EXPORT IPluginComponent* CreateClassInstance(const QuilletClassId* classId);
// Destroys a component made by CreateClassInstance; any other pointer is ignored.
QUILLET_EXPORT void DeleteClassInstance(IPluginComponent* instance);
// 1 when no component is alive, else 0.
QUILLET_EXPORT int32_t CanUnload(void);
}

#endif  // QUILLET_PLUGIN_H
