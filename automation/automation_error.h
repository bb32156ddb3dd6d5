// The failure of an Automation call: an HRESULT, and for DISP_E_EXCEPTION the scode and
// description of the EXCEPINFO the object filled.
#pragma once

#include <stdexcept>
#include <string>

#include "automation/variant.h"

namespace quillet::automation {

class AutomationError : public std::runtime_error {
 public:
  // description is UTF-8 (diagnostics only; never shown to the host).
  explicit AutomationError(HResult hr, const std::string& description = std::string(),
                           HResult scode = 0);

  HResult hresult() const { return hresult_; }
  // The EXCEPINFO scode when hresult() is DISP_E_EXCEPTION, else hresult().
  HResult scode() const { return scode_; }
  // The object's own description (UTF-8), without the code; empty when it gave none.
  const std::string& description() const { return description_; }

 private:
  HResult hresult_;
  HResult scode_;
  std::string description_;
};

// Throws the failure Excel raises for an object-defined error (DISP_E_EXCEPTION with
// scode 0x800A03EC) with the given description.
[[noreturn]] void ThrowExcelError(const std::string& description);

}  // namespace quillet::automation
