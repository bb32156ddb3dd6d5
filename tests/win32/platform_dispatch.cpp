// A Dispatch of our own driven through a real IDispatch (oleaut32's VARIANTs, BSTRs and
// SAFEARRAYs on the way), and the adapter over any IDispatch.
#include <memory>
#include <string>
#include <vector>

#include "automation/automation_error.h"
#include "automation/dispids.h"
#include "platform/parallel.h"
#include "platform/platform.h"
#include "platform/win32/dispatch_adapter.h"
#include "platform/win32/dispatch_bridge.h"
#include "platform/win32/variant_conversion.h"
#include "platform_check.h"

using namespace quillet;
namespace dispid = automation::dispid;
using automation::AutomationError;
using automation::DispatchPtr;
using automation::InvokeKind;
using automation::Variant;
using automation::VariantArray;
using automation::VarType;
using platform::win32::DispatchAdapter;
using platform::win32::ExposeDispatch;

namespace {

// Records the last call and answers with a prepared value or failure.
class Recorder final : public automation::Dispatch {
 public:
  // The flag is optional and is written by the destructor, so the bool must outlive the recorder.
  explicit Recorder(bool* destroyed = nullptr) : destroyed_(destroyed) {}
  ~Recorder() override {
    if (destroyed_) *destroyed_ = true;
  }
  Variant Invoke(automation::DispId member, InvokeKind kind, automation::Arguments args) override {
    // The call is recorded before either failure is thrown, so a refused call still leaves its
    // member, kind and arguments to look at.
    lastMember = member;
    lastKind = kind;
    lastArgs.assign(args.begin(), args.end());
    ++calls;
    // Throws a copy and leaves failWith set, so every later call fails too until the test replaces
    // it.
    if (failWith) throw *failWith;
    if (onlyCall && kind != InvokeKind::Call) throw AutomationError(automation::kDispEMemberNotFound);
    return answer;
  }

  automation::DispId lastMember = -1;
  InvokeKind lastKind = InvokeKind::Get;
  // These copies keep any objects and arrays passed in alive until the next call or a clear, which
  // matters where a test counts references.
  std::vector<Variant> lastArgs;
  int calls = 0;
  Variant answer;
  std::unique_ptr<AutomationError> failWith;
  bool onlyCall = false;  // answers methods only, as a member that is no property

 private:
  bool* destroyed_;
};

// An object and its client in one place: calls go from the adapter through a real IDispatch to the
// recorder. The members depend on their order of declaration, since object is made from recorder
// and adapter from object.
struct Exposed {
  std::shared_ptr<Recorder> recorder = std::make_shared<Recorder>();
  IDispatch* object = ExposeDispatch(recorder);  // our reference
  // The adapter releases the pointer it holds, so it gets a reference of its own besides the one
  // kept in object.
  DispatchAdapter adapter{[this] {
    object->AddRef();
    return object;
  }()};
  // Gives up our reference first; the adapter's goes when the members are destroyed after this
  // body, in reverse order.
  ~Exposed() { object->Release(); }
};

// Compares type first, then value, going down into arrays. Reals must match exactly, without
// tolerance, because a crossing should not change a bit of them. An array value must not be null,
// as it is dereferenced unchecked.
bool SameVariant(const Variant& a, const Variant& b) {
  if (a.type() != b.type()) return false;
  switch (a.type()) {
    case VarType::R8:
    case VarType::Date:
      return a.realValue() == b.realValue();
    case VarType::Currency:
      return a.currencyValue() == b.currencyValue();
    case VarType::BStr:
      return a.text() == b.text();
    case VarType::Dispatch:
      // Only null against non-null is compared: an object that has crossed may come back behind an
      // adapter and so at another address. Tests that care about identity check it themselves.
      return (a.object() == nullptr) == (b.object() == nullptr);
    case VarType::ArrayOfVariant: {
      const auto& x = *a.array();
      const auto& y = *b.array();
      if (x.rows() != y.rows() || x.columns() != y.columns() || x.rowLower() != y.rowLower() ||
          x.columnLower() != y.columnLower())
        return false;
      // Walking both element lists by one index is valid only because the shapes were found equal
      // above.
      for (size_t i = 0; i < x.elements().size(); ++i)
        if (!SameVariant(x.elements()[i], y.elements()[i])) return false;
      return true;
    }
    default:
      return a.intValue() == b.intValue();
  }
}

// One value of every kind the system passes.
std::vector<Variant> EveryKind() {
  // Two rows from 0 and three columns from 5, so lower bounds that are lost, swapped or reset to 1
  // show up. Cells hold 10 * r + c, for example 17 at (1, 7).
  auto array = std::make_shared<VariantArray>(2, 3, 0, 5);
  for (int r = 0; r <= 1; ++r)
    for (int c = 5; c <= 7; ++c) array->At(r, c) = Variant::I4(10 * r + c);
  // Replaces the 16 at (1, 6), so the array mixes kinds and carries text outside ASCII.
  array->At(1, 6) = Variant::Text(u"\u4E2D\u6587 text");
  return {Variant(),
          Variant::Null(),
          Variant::I2(-7),
          Variant::I4(2147483647),
          Variant::Int(1),
          Variant::R8(0.1),
          Variant::Currency(123456),
          Variant::Date(45366.5),
          Variant::Text(u"h\u00E9llo \U0001F600"),
          Variant::Text(u""),
          Variant::Bool(true),
          Variant::Bool(false),
          Variant::Error(automation::kCellErrorNA),
          Variant::Omitted(),
          Variant::Array(array)};
}

}  // namespace

WTEST(ArgumentsArriveInNaturalOrderWithTheirKinds) {
  Exposed e;
  const std::vector<Variant> args = EveryKind();
  // All kinds go in one call. The wire order is last first, so natural order at the recorder means
  // that both sides reversed the list.
  e.adapter.Invoke(dispid::kWorkbooksOpen, InvokeKind::Call, args);
  WCHECK(e.recorder->lastMember == dispid::kWorkbooksOpen);
  WCHECK(e.recorder->lastKind == InvokeKind::Call);
  WCHECK(e.recorder->lastArgs.size() == args.size());
  // Bounded by both sizes, so a wrong count is reported by the check above and not by reading past
  // the end.
  for (size_t i = 0; i < args.size() && i < e.recorder->lastArgs.size(); ++i)
    WCHECK_MSG(SameVariant(args[i], e.recorder->lastArgs[i]), "argument " + std::to_string(i));
}

WTEST(ResultsComeBackWithTheirKinds) {
  Exposed e;
  for (const Variant& value : EveryKind()) {
    e.recorder->answer = value;
    WCHECK_MSG(SameVariant(e.adapter.Invoke(dispid::kRangeValue, InvokeKind::Get, {}), value),
               "type " + std::to_string(static_cast<int>(value.type())));
    WCHECK(e.recorder->lastKind == InvokeKind::Get);
  }
}

WTEST(PutPassesTheValueLast) {
  Exposed e;
  // The omitted argument stands for an index ahead of the value and must keep its place, or the
  // value would arrive as the first argument.
  e.adapter.Invoke(dispid::kRangeValue, InvokeKind::Put, {Variant::Omitted(), Variant::Text(u"v")});
  WCHECK(e.recorder->lastKind == InvokeKind::Put);
  WCHECK(e.recorder->lastArgs.size() == 2);
  // The size is tested again before each index, so a short list fails the check and is not read
  // past its end.
  WCHECK(e.recorder->lastArgs.size() == 2 && e.recorder->lastArgs[0].IsOmitted());
  WCHECK(e.recorder->lastArgs.size() == 2 && e.recorder->lastArgs[1].text() == u"v");
  bool threw = false;
  try {
    // With no arguments there is no value to put, and the call must fail with the parameter count
    // error.
    e.adapter.Invoke(dispid::kRangeValue, InvokeKind::Put, {});
  } catch (const AutomationError& error) {
    threw = error.hresult() == automation::kDispEBadParamCount;
  }
  WCHECK(threw);
}

WTEST(AMethodInvokedAsPropertyOrMethodIsCalled) {
  Exposed e;
  // The recorder now refuses a Get with member not found, so the 5 can come back only through an
  // invocation of kind Call.
  e.recorder->onlyCall = true;
  e.recorder->answer = Variant::I4(5);
  // What a late-bound client sends for a get: DISPATCH_PROPERTYGET | DISPATCH_METHOD.
  WCHECK(e.adapter.Invoke(dispid::kWorkbooksAdd, InvokeKind::Get, {}).intValue() == 5);
  // The last kind seen is Call although the client asked for a Get: the choice is made on the way,
  // not by the caller.
  WCHECK(e.recorder->lastKind == InvokeKind::Call);
}

WTEST(ObjectsKeepTheirIdentityAcrossTheBoundary) {
  Exposed e;
  // A second object, returned by the first as a result, so it crosses the boundary as a value and
  // not as the target of a call.
  auto inner = std::make_shared<Recorder>();
  inner->answer = Variant::Text(u"inner");
  e.recorder->answer = Variant::Object(inner);
  Variant got = e.adapter.Invoke(dispid::kApplicationWorkbooks, InvokeKind::Get, {});
  WCHECK(got.type() == VarType::Dispatch);
  // The caller reaches the object through a real IDispatch, not directly.
  WCHECK(dynamic_cast<DispatchAdapter*>(got.object().get()) != nullptr);
  WCHECK(got.object() && got.object()->Invoke(dispid::kValue, InvokeKind::Get, {}).text() == u"inner");
  // Exactly one call: fetching the object did not invoke it, only the explicit get of its value
  // did.
  WCHECK(inner->calls == 1);
  // Handed back as an argument, the callee sees its own object again.
  e.adapter.Invoke(dispid::kRangeFind, InvokeKind::Call, {got});
  // Compares pointers: the argument must be unwrapped to the original object, not wrapped a second
  // time.
  WCHECK(e.recorder->lastArgs.size() == 1 && e.recorder->lastArgs[0].object() == inner);
  // A null object stays null.
  e.recorder->answer = Variant::Object(nullptr);
  Variant none = e.adapter.Invoke(dispid::kRangeFind, InvokeKind::Call, {});
  WCHECK(none.type() == VarType::Dispatch && none.object() == nullptr);
  // Once the caller lets go, every IDispatch made on the way has released the object.
  got = Variant();
  e.recorder->lastArgs.clear();
  // The one count left is the local variable. The recorder's answer was replaced by the null
  // object above and got was emptied, so a higher count would mean a leaked reference.
  WCHECK(inner.use_count() == 1);
}

WTEST(FailuresCarryHresultScodeAndDescription) {
  Exposed e;
  // The description is UTF-8 here and a UTF-16 BSTR on the way. The two bytes C3 A9 must come back
  // as they were.
  e.recorder->failWith = std::make_unique<AutomationError>(
      automation::kDispEException, "Open failed: caf\xC3\xA9", automation::kExcelError1004);
  bool seen = false;
  try {
    e.adapter.Invoke(dispid::kWorkbooksOpen, InvokeKind::Call, {Variant::Text(u"x.xlsx")});
  } catch (const AutomationError& error) {
    seen = true;
    // The HRESULT says only that an exception occurred; the application's own code travels
    // separately as the scode, so both are checked.
    WCHECK(error.hresult() == automation::kDispEException);
    WCHECK(error.scode() == automation::kExcelError1004);
    // Searches for the description, so the message may hold other text around it.
    WCHECK_MSG(std::string(error.what()).find("Open failed: caf\xC3\xA9") != std::string::npos,
               error.what());
  }
  WCHECK(seen);

  // Failures that are a bare HRESULT must keep their own code and not turn into the general
  // exception code.
  const automation::HResult plain[] = {automation::kDispEMemberNotFound,
                                       automation::kDispEBadParamCount,
                                       automation::kDispETypeMismatch, automation::kDispEBadIndex};
  for (automation::HResult hr : plain) {
    e.recorder->failWith = std::make_unique<AutomationError>(hr);
    // Starts at zero, so a call that does not throw fails the comparison below.
    automation::HResult got = 0;
    try {
      e.adapter.Invoke(dispid::kCollectionItem, InvokeKind::Get, {Variant::I2(9)});
    } catch (const AutomationError& error) {
      got = error.hresult();
    }
    WCHECK(got == hr);
  }
}

WTEST(RawInvokeFollowsDispatchConventions) {
  bool destroyed = false;
  auto recorder = std::make_shared<Recorder>(&destroyed);
  IDispatch* object = ExposeDispatch(recorder);

  // Starts at 7, so the zero that is checked must have been written by the call.
  UINT typeInfos = 7;
  WCHECK(object->GetTypeInfoCount(&typeInfos) == S_OK && typeInfos == 0);
  DISPID id = 0;
  LPOLESTR name = const_cast<LPOLESTR>(L"Workbooks");
  WCHECK(object->GetIDsOfNames(IID_NULL, &name, 1, LOCALE_USER_DEFAULT, &id) == E_NOTIMPL);
  IUnknown* unknown = nullptr;
  WCHECK(object->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&unknown)) == S_OK);
  if (unknown) unknown->Release();
  // A non-null start value shows that a refused QueryInterface clears the pointer, as COM
  // requires.
  void* other = reinterpret_cast<void*>(1);
  WCHECK(object->QueryInterface(IID_IClassFactory, &other) == E_NOINTERFACE && other == nullptr);

  // Two positional arguments, last first, the second by reference.
  VARIANT referenced;
  VariantInit(&referenced);
  V_VT(&referenced) = VT_R8;
  V_R8(&referenced) = 2.5;
  VARIANT args[2];
  VariantInit(&args[0]);
  VariantInit(&args[1]);
  // args[0] is the last argument, and it points to a VARIANT that holds the 2.5. In natural order
  // the recorder must see 3, then 2.5 with the reference resolved.
  V_VT(&args[0]) = VT_BYREF | VT_VARIANT;
  V_VARIANTREF(&args[0]) = &referenced;
  V_VT(&args[1]) = VT_I2;
  V_I2(&args[1]) = 3;
  // The fields are the arguments, the named DISPIDs, the argument count and the named count: two
  // arguments, none of them named.
  DISPPARAMS params = {args, nullptr, 2, 0};
  VARIANT result;
  VariantInit(&result);
  recorder->answer = Variant::Text(u"ok");
  HRESULT hr = object->Invoke(dispid::kRangeResize, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_PROPERTYGET, &params,
                              &result, nullptr, nullptr);
  WCHECK(hr == S_OK);
  WCHECK(V_VT(&result) == VT_BSTR && std::wstring(V_BSTR(&result)) == L"ok");
  // The caller owns the result, so the BSTR in it is freed here.
  VariantClear(&result);
  WCHECK(recorder->lastArgs.size() == 2 && recorder->lastArgs[0].intValue() == 3 &&
         recorder->lastArgs[1].realValue() == 2.5);

  // A put must name its value DISPID_PROPERTYPUT.
  WCHECK(object->Invoke(dispid::kApplicationVisible, IID_NULL, 0, DISPATCH_PROPERTYPUT, &params, nullptr, nullptr,
                        nullptr) == DISP_E_PARAMNOTFOUND);
  DISPID putId = DISPID_PROPERTYPUT;
  // Named arguments come first in rgvarg, so the one DISPID belongs to args[0]: 2.5 is the value
  // and 3 the index. The recorder sees the value last again.
  DISPPARAMS put = {args, &putId, 2, 1};
  WCHECK(object->Invoke(dispid::kRangeValue, IID_NULL, 0, DISPATCH_PROPERTYPUT, &put, nullptr, nullptr, nullptr) ==
         S_OK);
  WCHECK(recorder->lastKind == InvokeKind::Put && recorder->lastArgs.size() == 2 &&
         recorder->lastArgs[0].intValue() == 3 && recorder->lastArgs[1].realValue() == 2.5);
  // The interface id is a reserved parameter of Invoke and must be IID_NULL; another id is refused
  // even though the rest of the call is valid.
  WCHECK(object->Invoke(dispid::kRangeValue, IID_IDispatch, 0, DISPATCH_METHOD, &params, nullptr, nullptr,
                        nullptr) == DISP_E_UNKNOWNINTERFACE);

  // Excel-style failure with EXCEPINFO.
  recorder->failWith = std::make_unique<AutomationError>(automation::kDispEException, "no such sheet",
                                                         automation::kExcelError1004);
  // Zeroed so that the strings freed below are null wherever the call does not fill them in.
  EXCEPINFO info = {};
  WCHECK(object->Invoke(dispid::kCollectionItem, IID_NULL, 0, DISPATCH_METHOD, &params, nullptr, &info, nullptr) ==
         DISP_E_EXCEPTION);
  WCHECK(info.scode == automation::kExcelError1004);
  WCHECK(info.bstrDescription && std::wstring(info.bstrDescription).find(L"no such sheet") !=
                                     std::wstring::npos);
  // After DISP_E_EXCEPTION the caller owns these strings. SysFreeString accepts null, so unset
  // ones need no test.
  SysFreeString(info.bstrSource);
  SysFreeString(info.bstrDescription);
  SysFreeString(info.bstrHelpFile);

  // Drops the test's own reference. The exposed object alone must now keep the recorder alive, and
  // its last Release must destroy it.
  recorder.reset();
  WCHECK(!destroyed);
  object->Release();
  WCHECK(destroyed);
}

WTEST(SafeArraysOfAnyBoundsAndElementType) {
  // Written by oleaut32's own element access: rgIndices[0] is the first dimension.
  SAFEARRAYBOUND bounds[2];
  // The first bound describes the rows (0 to 1) and the second the columns (-1 to 1). Unequal
  // sizes and bounds make a swap of the dimensions visible.
  bounds[0].cElements = 2;
  bounds[0].lLbound = 0;
  bounds[1].cElements = 3;
  bounds[1].lLbound = -1;
  SAFEARRAY* numbers = SafeArrayCreate(VT_R8, 2, bounds);
  for (LONG r = 0; r <= 1; ++r)
    for (LONG c = -1; c <= 1; ++c) {
      LONG index[2] = {r, c};
      // Each cell gets a different value from its indices, for example 9 at (1, -1), so a
      // misplaced cell cannot pass.
      double v = r * 10 + c;
      SafeArrayPutElement(numbers, index, &v);
    }
  VARIANT holder;
  VariantInit(&holder);
  V_VT(&holder) = VT_ARRAY | VT_R8;
  // The VARIANT now owns the array, so clearing it destroys the array and numbers must not be
  // destroyed again.
  V_ARRAY(&holder) = numbers;
  Variant got = platform::win32::FromVariant(holder, platform::win32::ObjectSide::Caller);
  // Cleared before got is examined, so the checks also show that the converted array does not rely
  // on the source's memory.
  VariantClear(&holder);
  WCHECK(got.type() == VarType::ArrayOfVariant);
  if (got.array()) {
    const VariantArray& a = *got.array();
    WCHECK(a.rows() == 2 && a.columns() == 3 && a.rowLower() == 0 && a.columnLower() == -1);
    for (int r = 0; r <= 1; ++r)
      for (int c = -1; c <= 1; ++c)
        WCHECK_MSG(a.At(r, c).type() == VarType::R8 && a.At(r, c).realValue() == r * 10 + c,
                   std::to_string(r) + "," + std::to_string(c));
  }

  // Ours, read back by oleaut32's element access.
  auto array = std::make_shared<VariantArray>(3, 2, 1, 1);
  // The letters run from d at (1, 1) to i at (3, 2) with no repeats, so transposed or shifted
  // cells are noticed.
  for (int r = 1; r <= 3; ++r)
    for (int c = 1; c <= 2; ++c) array->At(r, c) = Variant::Text(std::u16string(1, u'a' + r * 2 + c));
  VARIANT out;
  VariantInit(&out);
  platform::win32::ToVariant(Variant::Array(array), out);
  WCHECK(V_VT(&out) == (VT_ARRAY | VT_VARIANT) && SafeArrayGetDim(V_ARRAY(&out)) == 2);
  LONG lower = 0, upper = 0;
  // These functions count dimensions from 1, so 1 means the rows and 2 the columns.
  SafeArrayGetLBound(V_ARRAY(&out), 1, &lower);
  SafeArrayGetUBound(V_ARRAY(&out), 1, &upper);
  WCHECK(lower == 1 && upper == 3);
  SafeArrayGetUBound(V_ARRAY(&out), 2, &upper);
  WCHECK(upper == 2);
  for (LONG r = 1; r <= 3; ++r)
    for (LONG c = 1; c <= 2; ++c) {
      LONG index[2] = {r, c};
      VARIANT cell;
      VariantInit(&cell);
      // Copies the element with its string, so cell is cleared in each round, apart from the array
      // itself.
      SafeArrayGetElement(V_ARRAY(&out), index, &cell);
      WCHECK(V_VT(&cell) == VT_BSTR && V_BSTR(&cell)[0] == L'a' + r * 2 + c);
      VariantClear(&cell);
    }
  VariantClear(&out);
}

WTEST(CoercionAsksAnObjectForItsValue) {
  // oleaut32 itself invokes DISPID 0 on the object it is given.
  auto recorder = std::make_shared<Recorder>();
  recorder->answer = Variant::R8(42);
  WCHECK(platform::CoerceToText(Variant::Object(recorder)) == u"42");
  WCHECK(recorder->lastMember == dispid::kValue && recorder->lastKind == InvokeKind::Get);
  // A null object has no value to ask for, so the coercion must fail; zero stays if it does not.
  automation::HResult failure = 0;
  try {
    platform::CoerceToText(Variant::Object(nullptr));
  } catch (const AutomationError& error) {
    failure = error.hresult();
  }
  WCHECK(failure == automation::kDispEBadVarType);
}

namespace {

// A block as large as a read of a whole sheet (converted in parts on several threads),
// mostly texts and numbers, with kinds in between that only the calling thread may
// convert: an object and an array.
Variant LargeBlock(const DispatchPtr& object) {
  const int rows = 100000, columns = 3;
  auto array = std::make_shared<VariantArray>(rows, columns, 1, 1);
  // One small array is shared by every row that holds it. Its first cell is left empty and the
  // second has the text checked later.
  auto inner = std::make_shared<VariantArray>(1, 2, 1, 1);
  inner->At(1, 2) = Variant::Text(u"inner");
  for (int r = 1; r <= rows; ++r) {
    array->At(r, 1) = Variant::Text(u"item " + std::u16string(1, u'A' + r % 26) + u"\u4E2D");
    array->At(r, 2) = Variant::R8(r * 0.25);
    // The rare kinds recur every 9973 rows: row 9973 holds the object and row 9974 the nested
    // array. LargeBlocksCrossWholeBothWays reads these two rows directly, so a change of the
    // divisor must be made there too.
    switch (r % 9973) {
      case 0: array->At(r, 3) = Variant::Object(object); break;
      case 1: array->At(r, 3) = Variant::Array(inner); break;
      case 2: array->At(r, 3) = Variant::Date(45366.5 + r); break;
      case 3: array->At(r, 3) = Variant::Error(automation::kCellErrorDiv0); break;
      case 4: array->At(r, 3) = Variant::Currency(r); break;
      case 5: break;  // empty
      default: array->At(r, 3) = Variant::Bool(r % 2 == 0);
    }
  }
  return Variant::Array(array);
}

// Texts and numbers only, as a read returns them.
Variant PlainBlock() {
  auto array = std::make_shared<VariantArray>(100000, 3, 1, 1);
  for (int r = 1; r <= 100000; ++r) {
    array->At(r, 1) = Variant::Text(u"text " + std::u16string(1, u'a' + r % 26));
    array->At(r, 2) = Variant::R8(r / 8.0);
    // Every tenth row leaves its third cell empty, so empties are mixed in with the dates.
    if (r % 10 != 0) array->At(r, 3) = Variant::Date(40000 + r % 1000);
  }
  return Variant::Array(array);
}

// Answers every call with a block made for it, which nothing else holds: the plain
// block for kRangeValue, else the large one with objects in it.
class BlockMaker final : public automation::Dispatch {
 public:
  Variant Invoke(automation::DispId member, InvokeKind, automation::Arguments) override {
    return member == dispid::kRangeValue ? PlainBlock() : LargeBlock(nullptr);
  }
};

// A read's block of dates that no other test coerces (20,000 days, some with a time),
// texts beside them, and early on a date oleaut32 cannot write.
constexpr int kDateRows = 100000;
constexpr int kUnwritableDateRow = 5001;
Variant DateBlock() {
  auto array = std::make_shared<VariantArray>(kDateRows, 2, 1, 1);
  for (int r = 1; r <= kDateRows; ++r) {
    // 7919 shares no factor with 20000, so each run of 20,000 rows visits every day number once in
    // scattered order. The largest product, 791,900,000, still fits in an int.
    const int day = r * 7919 % 20000;
    // Days divisible by 4 get the time 18:00. Row 1 gives day 7919 and the date 77919; row 4 gives
    // day 11676 and 81676.75. The value 1e7 lies past the year 9999, where the OLE date range
    // ends.
    array->At(r, 1) = Variant::Date(r == kUnwritableDateRow ? 1e7 : 70000 + day + (day % 4 == 0 ? 0.75 : 0.0));
    array->At(r, 2) = Variant::Text(u"row");
  }
  return Variant::Array(array);
}

class DateBlockMaker final : public automation::Dispatch {
 public:
  Variant Invoke(automation::DispId, InvokeKind, automation::Arguments) override { return DateBlock(); }
};

}  // namespace

// The texts of a large result's dates are made while the result is read and kept for
// the coercions that follow: every cell still gives oleaut32's own text, and the date it
// cannot write fails in its turn with oleaut32's failure.
WTEST(DatesOfALargeResultCoerceAsOleaut32WritesThem) {
  IDispatch* maker = ExposeDispatch(std::make_shared<DateBlockMaker>());
  // The adapter takes over the only reference, so there is no Release here.
  DispatchAdapter adapter(maker);
  const Variant block = adapter.Invoke(dispid::kRangeValue, InvokeKind::Get, {});
  WCHECK(block.type() == VarType::ArrayOfVariant && block.array() && block.array()->rows() == kDateRows);
  // The loops below index up to kDateRows, so a block of another shape ends the test here.
  if (!block.array() || block.array()->rows() != kDateRows) return;
  const VariantArray& cells = *block.array();
  constexpr int kThreads = 4;
  // Each thread writes only its own slot, so no lock is needed. The checks are made after all
  // threads have finished.
  std::vector<int> wrong(kThreads, 0);
  std::vector<std::string> firstWrong(kThreads);
  platform::RunTogether(kThreads, [&](int thread) {
    // Rows are dealt out in turn: thread 0 takes 1, 5, 9 and so on, thread 1 takes 2, 6, 10. The
    // unwritable row 5001 falls to thread 0.
    for (int r = 1 + thread; r <= kDateRows; r += kThreads) {
      const Variant& date = cells.At(r, 1);
      VARIANT source, text;
      VariantInit(&source);
      VariantInit(&text);
      V_VT(&source) = VT_DATE;
      V_DATE(&source) = date.realValue();
      // The expected text is made afresh for each cell by oleaut32, independently of anything kept
      // while the block was read.
      const HRESULT hr = VariantChangeType(&text, &source, 0, VT_BSTR);
      const std::string expected =
          SUCCEEDED(hr) ? platform::WideToAnsi(platform::win32::FromBStr(V_BSTR(&text)))
                        : "(fails with " + std::to_string(hr) + ")";
      VariantClear(&text);
      std::string ours;
      // A failure becomes text with its HRESULT, in the same form as above, so one comparison
      // covers both outcomes and also requires the same code.
      try {
        ours = platform::CoerceToAnsi(date);
      } catch (const AutomationError& error) {
        ours = "(fails with " + std::to_string(error.hresult()) + ")";
      }
      // Counts every mismatch but keeps only the first message, since the increment returns zero
      // just once.
      if (ours != expected && wrong[thread]++ == 0)
        firstWrong[thread] = "row " + std::to_string(r) + ": " + ours + " where oleaut32 gives " + expected;
    }
  });
  for (int thread = 0; thread < kThreads; ++thread) WCHECK_MSG(wrong[thread] == 0, firstWrong[thread]);
  // The loop would also be satisfied if both sides wrote this date, so its refusal is demanded
  // separately.
  bool refused = false;
  try {
    platform::CoerceToAnsi(cells.At(kUnwritableDateRow, 1));
  } catch (const AutomationError&) {
    refused = true;
  }
  WCHECK(refused);
}

WTEST(LargeBlocksCrossWholeBothWays) {
  Exposed e;
  // A block the answering object keeps, one it hands over, and one passed as argument.
  const Variant expected = LargeBlock(e.recorder);
  // Built separately from expected, so damage done to the answer while it crosses cannot change
  // both sides of the comparison.
  e.recorder->answer = LargeBlock(e.recorder);
  WCHECK(SameVariant(e.adapter.Invoke(dispid::kRangeValue, InvokeKind::Get, {}), expected));
  // The recorder still holds this block, so the conversion must have copied its texts and not
  // moved them out.
  WCHECK(SameVariant(e.recorder->answer, expected));

  IDispatch* maker = ExposeDispatch(std::make_shared<BlockMaker>());
  DispatchAdapter handedOver(maker);
  WCHECK(SameVariant(handedOver.Invoke(dispid::kValue, InvokeKind::Get, {}), LargeBlock(nullptr)));
  // Plain blocks, whose texts are freed while the rest is read, again and again.
  const Variant plain = PlainBlock();
  for (int call = 0; call < 4; ++call)
    WCHECK(SameVariant(handedOver.Invoke(dispid::kRangeValue, InvokeKind::Get, {}), plain));

  const Variant argument = LargeBlock(e.recorder);
  e.adapter.Invoke(dispid::kRangeValue, InvokeKind::Put, {argument});
  WCHECK(e.recorder->lastArgs.size() == 1 && SameVariant(e.recorder->lastArgs[0], expected));
  // The caller's argument must also be intact after the call, for the same reason as the kept
  // answer.
  WCHECK(SameVariant(argument, expected));
  if (e.recorder->lastArgs.size() == 1) {
    const auto& array = *e.recorder->lastArgs[0].array();
    // SameVariant tells only null from non-null objects, so identity is checked here on a row
    // known to hold the object.
    WCHECK(array.At(9973, 3).object() == e.recorder);  // our own object, unwrapped
    WCHECK(array.At(9974, 3).array() && array.At(9974, 3).array()->At(1, 2).text() == u"inner");
  }

  // An element of a kind the system refuses fails the whole block, wherever it lies.
  VARIANT out;
  VariantInit(&out);
  platform::win32::ToVariant(expected, out);
  // Row 70001, column 2 holds a plain number deep in the block, far from the first rows converted.
  LONG index[2] = {70001, 2};
  VARIANT* cell = nullptr;
  // Yields a pointer to the element inside the array, not a copy, so the type written through it
  // changes the block itself.
  WCHECK(SUCCEEDED(SafeArrayPtrOfIndex(V_ARRAY(&out), index, reinterpret_cast<void**>(&cell))));
  if (cell) V_VT(cell) = VT_BLOB;
  automation::HResult failure = 0;
  try {
    platform::win32::FromVariant(out, platform::win32::ObjectSide::Caller);
  } catch (const AutomationError& error) {
    failure = error.hresult();
  }
  WCHECK(failure == automation::kDispEBadVarType);
  // Only the type tag was changed, so restoring it gives back the original number and lets
  // VariantClear free the array normally.
  if (cell) V_VT(cell) = VT_R8;
  VariantClear(&out);
  // The recorder owns these blocks and they own the recorder, a cycle that shared_ptr cannot free
  // by itself. Emptying the answer and the arguments breaks it.
  e.recorder->answer = Variant();  // the blocks hold the recorder
  e.recorder->lastArgs.clear();
}
