// Calls into the engine's object model through the Dispatch interface, as excel/ does.
#pragma once

#include <string>
#include <vector>

#include "automation/dispatch.h"
#include "automation/dispids.h"
#include "engine/engine.h"
#include "support/test_support.h"

namespace quillet::engine::testing {

using automation::DispatchPtr;
using automation::DispId;
using automation::InvokeKind;
using automation::Variant;
using automation::VarType;
namespace dispid = automation::dispid;

inline Variant Get(const DispatchPtr& o, DispId id, std::vector<Variant> args = {}) {
  return o->Invoke(id, InvokeKind::Get, std::move(args));
}
inline DispatchPtr GetObject(const DispatchPtr& o, DispId id, std::vector<Variant> args = {}) {
  return Get(o, id, std::move(args)).object();
}
inline void Put(const DispatchPtr& o, DispId id, Variant value, std::vector<Variant> index = {}) {
  index.push_back(std::move(value));
  o->Invoke(id, InvokeKind::Put, std::move(index));
}
inline Variant Call(const DispatchPtr& o, DispId id, std::vector<Variant> args = {}) {
  return o->Invoke(id, InvokeKind::Call, std::move(args));
}
inline Variant Text(const std::u16string& s) { return Variant::Text(s); }

// A fresh folder, removed with what it holds at the end of the scope.
struct TempDir {
  explicit TempDir(const std::string& tag) : path(quillet::testing::MakeTempDir(tag)) {}
  ~TempDir() { quillet::testing::RunCommand("rm -rf '" + path + "'"); }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string path;
};

// A new workbook of a new application.
struct Book {
  DispatchPtr app = CreateApplication();
  DispatchPtr workbooks = GetObject(app, dispid::kApplicationWorkbooks);
  DispatchPtr workbook = Call(workbooks, dispid::kWorkbooksAdd, {Variant::Omitted()}).object();
  DispatchPtr sheets = GetObject(workbook, dispid::kWorkbookWorksheets);

  DispatchPtr Sheet(int index) const {
    return GetObject(sheets, dispid::kCollectionItem, {Variant::I2(static_cast<int16_t>(index))});
  }
  DispatchPtr Range(const DispatchPtr& sheet, const std::u16string& ref) const {
    return GetObject(sheet, dispid::kWorksheetRange, {Text(ref), Variant::Omitted()});
  }
};

inline int32_t Count(const DispatchPtr& o) { return Get(o, dispid::kCollectionCount).intValue(); }
inline std::u16string Name(const DispatchPtr& sheet) {
  return std::u16string(Get(sheet, dispid::kWorksheetName).text());
}

// The HRESULT (or for DISP_E_EXCEPTION the scode) a call fails with; 0 when it works.
template <typename F>
automation::HResult FailureOf(F&& f) {
  try {
    f();
  } catch (const automation::AutomationError& e) {
    return e.scode();
  }
  return 0;
}

}  // namespace quillet::engine::testing
