// Runs the shared vector tables (tests/vectors) against the Linux platform layer.
#include <gtest/gtest.h>

#include <string>

#include "automation/automation_error.h"
#include "platform/platform.h"
#include "platform/posix/code_page.h"
#include "platform/posix/platform_settings.h"
#include "vectors/code_page_vectors.h"
#include "vectors/coercion_vectors.h"

namespace {

using quillet::automation::AutomationError;
using quillet::automation::Variant;
using quillet::automation::VariantArray;
namespace posix = quillet::platform::posix;
namespace vectors = quillet::vectors;

std::string Describe(std::u16string_view text) {
  std::string out;
  char buffer[16];
  for (char16_t c : text) {
    if (c >= 0x20 && c < 0x7F) {
      out += static_cast<char>(c);
    } else {
      std::snprintf(buffer, sizeof buffer, "\\u%04X", static_cast<unsigned>(c));
      out += buffer;
    }
  }
  return out;
}

// Bytes as pairs of hex digits, so that text in any code page can be compared and printed: D6 D0
// gives D6D0.
std::string Hex(std::string_view bytes) {
  std::string out;
  char buffer[4];
  // The loop variable is unsigned because a negative char would be widened with its sign and print
  // as FFFFFFD6, which does not fit the buffer.
  for (unsigned char c : bytes) {
    std::snprintf(buffer, sizeof buffer, "%02X", c);
    out += buffer;
  }
  return out;
}

// The Variant a vector describes; false for a value the Linux Variant cannot hold (a
// VARIANT_BOOL other than -1 and 0).
bool MakeVariant(const vectors::CoercionVector& v, Variant& out) {
  // The integer field serves several types: it is narrowed for the 16-bit and 32-bit ones and
  // handed over unchanged for currency.
  switch (v.vt) {
    case vectors::kVtEmpty: out = Variant(); return true;
    case vectors::kVtNull: out = Variant::Null(); return true;
    case vectors::kVtI2: out = Variant::I2(static_cast<int16_t>(v.integer)); return true;
    case vectors::kVtI4: out = Variant::I4(static_cast<int32_t>(v.integer)); return true;
    case vectors::kVtInt: out = Variant::Int(static_cast<int32_t>(v.integer)); return true;
    case vectors::kVtR8: out = Variant::R8(v.real); return true;
    case vectors::kVtCy: out = Variant::Currency(v.integer); return true;
    case vectors::kVtDate: out = Variant::Date(v.real); return true;
    case vectors::kVtBStr: out = Variant::Text(std::u16string(v.text)); return true;
    // A table row cannot carry a live object, so this type always stands for a null one.
    case vectors::kVtDispatch: out = Variant::Object(nullptr); return true;
    case vectors::kVtError: out = Variant::Error(static_cast<int32_t>(v.integer)); return true;
    case vectors::kVtBool:
      if (v.integer != 0 && v.integer != -1) return false;
      out = Variant::Bool(v.integer != 0);
      return true;
    case vectors::kVtArrayOfVariant:
      out = Variant::Array(std::make_shared<VariantArray>(1, 1));
      return true;
  }
  // A type without a case here is reported as not representable, and the caller skips the row.
  return false;
}

// The overrides are undone in TearDown rather than at the end of each test, because a failed
// ASSERT leaves the test body early and would otherwise pass its locale or code page on to later
// tests.
class VectorTables : public ::testing::Test {
 protected:
  void TearDown() override {
    posix::ClearLocaleForTesting();
    posix::SetCodePageForTesting(0);
  }
};

TEST_F(VectorTables, CoercionToTextMatchesTheTable) {
  int run = 0;
  for (const auto& v : vectors::kCoercionVectors) {
    for (const char* locale : {"zh-CN", "en-US"}) {
      // A row without a locale holds for both and runs twice; a row with one runs only under that
      // locale.
      if (v.locale != nullptr && std::string(v.locale) != locale) continue;
      Variant value;
      if (!MakeVariant(v, value)) continue;
      ASSERT_TRUE(posix::SetLocaleForTesting(locale));
      SCOPED_TRACE(std::string(locale) + " vt=" + std::to_string(v.vt) + " integer=" +
                   std::to_string(v.integer) + " real=" + std::to_string(v.real));
      // Counted after both filters, so that skipped rows do not add to it.
      ++run;
      // The success code stands unless an exception replaces it, so a failure that was expected
      // but did not happen shows up as a mismatch.
      int32_t hr = vectors::kSOk;
      std::u16string text;
      try {
        text = quillet::platform::CoerceToText(value);
      } catch (const AutomationError& e) {
        hr = e.hresult();
      }
      EXPECT_EQ(hr, v.hresult);
      // The result text has a meaning only for rows that succeed.
      if (v.hresult == vectors::kSOk) {
        EXPECT_EQ(Describe(text), Describe(v.result));
      }
      // The one-step narrow coercion gives the same bytes, or the same failure.
      int32_t narrowHr = vectors::kSOk;
      std::string narrow;
      try {
        narrow = quillet::platform::CoerceToAnsi(value);
      } catch (const AutomationError& e) {
        narrowHr = e.hresult();
      }
      EXPECT_EQ(narrowHr, v.hresult);
      if (v.hresult == vectors::kSOk) {
        // The expected bytes come from the table's wide result through the same code page setting
        // that CoerceToAnsi works under, so the check does not depend on which code page that is.
        EXPECT_EQ(narrow, quillet::platform::WideToAnsi(v.result));
      }
    }
  }
  // Without this the test would pass even if every row had been filtered out.
  EXPECT_GT(run, 0);
}

TEST_F(VectorTables, CodePageConversionsMatchTheTable) {
  for (const auto& v : vectors::kCodePageVectors) {
    SCOPED_TRACE("cp" + std::to_string(v.codePage) + " bytes " + Hex(v.bytes) + " units " +
                 Describe(v.units));
    // Directly and through the system code page setting.
    ASSERT_TRUE(posix::SetCodePageForTesting(v.codePage));
    // Some rows hold in one direction only, since a conversion need not lead back to where it
    // started; rows marked neither Encode nor Decode are checked both ways.
    if (v.direction != vectors::Direction::Encode) {
      // The first call names the code page itself, while the second depends on the override set
      // above, so a fault in the setting can be told from one in the conversion.
      EXPECT_EQ(Describe(posix::DecodeCodePage(v.codePage, v.bytes)), Describe(v.units));
      EXPECT_EQ(Describe(quillet::platform::AnsiToWide(v.bytes)), Describe(v.units));
    }
    if (v.direction != vectors::Direction::Decode) {
      EXPECT_EQ(Hex(posix::EncodeCodePage(v.codePage, v.units)), Hex(v.bytes));
      EXPECT_EQ(Hex(quillet::platform::WideToAnsi(v.units)), Hex(v.bytes));
    }
  }
}

}  // namespace
