#include "automation/variant.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "automation/automation_error.h"
#include "automation/dispatch.h"

namespace quillet::automation {
namespace {

TEST(Variant, KindsCarryTheirPayload) {
  EXPECT_TRUE(Variant().IsEmpty());
  EXPECT_EQ(Variant::Null().type(), VarType::Null);
  EXPECT_EQ(Variant::I2(-7).intValue(), -7);
  EXPECT_EQ(Variant::I4(123456).intValue(), 123456);
  EXPECT_EQ(Variant::Int(5).type(), VarType::Int);
  EXPECT_DOUBLE_EQ(Variant::R8(2.25).realValue(), 2.25);
  EXPECT_EQ(Variant::Currency(12345).currencyValue(), 12345);
  EXPECT_EQ(Variant::Date(45000.5).type(), VarType::Date);
  EXPECT_EQ(Variant::Text(u"x\u4E2D").text(), u"x\u4E2D");
  EXPECT_TRUE(Variant::Bool(true).boolValue());
  EXPECT_EQ(Variant::Bool(true).intValue(), -1);  // VARIANT_TRUE
  EXPECT_FALSE(Variant::Bool(false).boolValue());
  EXPECT_EQ(Variant::Error(kCellErrorNA).errorValue(), kCellErrorNA);
  // Accessors of another kind give neutral values.
  EXPECT_EQ(Variant::I4(1).text(), u"");
  EXPECT_EQ(Variant::Text(u"1").object(), nullptr);
  EXPECT_EQ(Variant::Text(u"1").array(), nullptr);
  EXPECT_EQ(Variant::I4(3).errorValue(), 0);
}

TEST(Variant, OmittedIsParamNotFound) {
  const Variant omitted = Variant::Omitted();
  EXPECT_EQ(omitted.type(), VarType::Error);
  EXPECT_EQ(omitted.errorValue(), kDispEParamNotFound);
  EXPECT_TRUE(omitted.IsOmitted());
  EXPECT_FALSE(Variant::Error(kCellErrorNA).IsOmitted());
  EXPECT_FALSE(Variant().IsOmitted());
}

TEST(Variant, NumericReadings) {
  struct Case {
    Variant value;
    bool isNumber;
    double real;
  };
  const Case cases[] = {
      {Variant::I2(-3), true, -3},        {Variant::I4(70000), true, 70000},
      {Variant::R8(1.5), true, 1.5},      {Variant::Currency(25000), true, 2.5},
      {Variant::Bool(true), true, -1},    {Variant::Date(2), true, 2},
      {Variant::Text(u"12"), false, 0},   {Variant(), false, 0},
      {Variant::Error(kEFail), false, 0}, {Variant::Null(), false, 0},
  };
  for (const Case& c : cases) {
    double d = -99;
    EXPECT_EQ(c.value.ToDouble(d), c.isNumber) << static_cast<int>(c.value.type());
    if (c.isNumber) {
      EXPECT_DOUBLE_EQ(d, c.real);
    }
  }
  int32_t n = 0;
  EXPECT_TRUE(Variant::R8(41.6).ToInt32(n));
  EXPECT_EQ(n, 42);
  EXPECT_FALSE(Variant::R8(1e12).ToInt32(n));
  EXPECT_FALSE(Variant::Text(u"7").ToInt32(n));
}

class CountingObject : public Dispatch {
 public:
  Variant Invoke(DispId, InvokeKind, automation::Arguments) override { return Variant(); }
};

TEST(Variant, CopiesShareObjectsAndArrays) {
  auto object = std::make_shared<CountingObject>();
  // The copies of an object Variant hold the object between them, whichever goes first.
  auto a = std::make_unique<Variant>(Variant::Object(object));
  EXPECT_EQ(a->type(), VarType::Dispatch);
  EXPECT_EQ(object.use_count(), 2);
  {
    const Variant b = *a;
    Variant c = b;
    a.reset();
    EXPECT_EQ(b.object(), object);
    EXPECT_EQ(c.object(), object);
    EXPECT_EQ(object.use_count(), 2);
    const Variant d = std::move(c);
    EXPECT_EQ(d.object(), object);
    EXPECT_EQ(c.object(), nullptr);
  }
  EXPECT_EQ(object.use_count(), 1);
  EXPECT_EQ(Variant::Object(nullptr).type(), VarType::Dispatch);

  auto array = std::make_shared<VariantArray>(1, 1);
  const Variant v = Variant::Array(array);
  const Variant w = v;
  EXPECT_EQ(w.type(), VarType::ArrayOfVariant);
  EXPECT_EQ(w.array().get(), array.get());
}

// Texts of every size, some far longer than a block: a store's texts read back as
// added, through a move of the store and after it took over another store's; Variants
// made from them keep their characters and terminating 0 after the store is gone,
// through copies and moves, whichever of the Variants sharing a block goes first.
TEST(TextStore, SharedTextsOutliveTheStoreAndEachOther) {
  std::vector<std::u16string> texts;
  for (size_t length : {0, 1, 7, 8, 31, 200, 5000, 20000, 70000, 3}) {
    std::u16string text;
    for (size_t i = 0; i < length; ++i) text.push_back(static_cast<char16_t>(u'a' + (i * 7 + length) % 26));
    if (length == 7) text[3] = u'\x4E2D';
    texts.push_back(text);
  }
  std::vector<Variant> made;
  {
    TextStore first;
    std::vector<TextRef> refs;
    for (int round = 0; round < 40; ++round)
      for (const auto& text : texts) refs.push_back(first.Add(text));
    {
      // Texts of another store, taken over with its blocks: they outlive that store.
      TextStore other;
      for (const auto& text : texts) refs.push_back(other.Add(text));
      first.Adopt(std::move(other));
      other.Add(u"the other store is empty again, and goes on by itself");
    }
    for (const auto& text : texts) refs.push_back(first.Add(text));
    TextStore store = std::move(first);
    for (size_t i = 0; i < refs.size(); ++i) {
      ASSERT_EQ(refs[i].view(), texts[i % texts.size()]) << i;
      made.push_back(Variant::Text(refs[i]));
    }
  }
  std::vector<Variant> copies(made.begin(), made.end());
  // Every other original goes first, then the rest are moved about.
  for (size_t i = 0; i < made.size(); i += 2) made[i] = Variant();
  std::vector<Variant> moved;
  for (size_t i = 1; i < made.size(); i += 2) moved.push_back(std::move(made[i]));
  made.clear();
  for (size_t i = 0; i < copies.size(); ++i) {
    const std::u16string& want = texts[i % texts.size()];
    ASSERT_EQ(copies[i].type(), VarType::BStr);
    ASSERT_EQ(copies[i].text(), want) << i;
    EXPECT_EQ(copies[i].text().data()[want.size()], u'\0');
  }
  copies.clear();
  for (size_t i = 0; i < moved.size(); ++i) EXPECT_EQ(moved[i].text(), texts[(2 * i + 1) % texts.size()]);
  EXPECT_EQ(Variant::Text(u"").text().data()[0], u'\0');
  EXPECT_EQ(Variant::Text(TextRef()).type(), VarType::BStr);
}

TEST(VariantArray, BoundsAndRowMajorElements) {
  struct Case {
    int32_t rows, columns, rowLower, columnLower;
  };
  for (const Case& c : {Case{3, 2, 1, 1}, Case{2, 4, 0, 0}, Case{1, 1, -5, 7}}) {
    VariantArray array(c.rows, c.columns, c.rowLower, c.columnLower);
    EXPECT_EQ(array.rowUpper(), c.rowLower + c.rows - 1);
    EXPECT_EQ(array.columnUpper(), c.columnLower + c.columns - 1);
    ASSERT_EQ(array.elements().size(), static_cast<size_t>(c.rows * c.columns));
    for (int32_t r = array.rowLower(); r <= array.rowUpper(); ++r)
      for (int32_t col = array.columnLower(); col <= array.columnUpper(); ++col)
        array.At(r, col) = Variant::I4(r * 100 + col);
    // The last element of the row-major order is the bottom-right corner.
    EXPECT_EQ(array.elements().back().intValue(), array.rowUpper() * 100 + array.columnUpper());
    EXPECT_EQ(array.elements().front().intValue(), c.rowLower * 100 + c.columnLower);
    const struct {
      int32_t r, col;
    } outside[] = {{array.rowLower() - 1, array.columnLower()},
                   {array.rowUpper() + 1, array.columnLower()},
                   {array.rowLower(), array.columnLower() - 1},
                   {array.rowLower(), array.columnUpper() + 1}};
    for (const auto& o : outside) {
      try {
        array.At(o.r, o.col);
        ADD_FAILURE() << "no failure at " << o.r << "," << o.col;
      } catch (const AutomationError& e) {
        EXPECT_EQ(e.hresult(), kDispEBadIndex);
      }
    }
  }
}

TEST(VariantArray, UnmadeElementsAreMadeInRunsAndThenBehaveAsAnyOthers) {
  VariantArray array(3, 4, VariantArray::Unmade{});
  EXPECT_EQ(array.rowLower(), 1);
  EXPECT_EQ(array.columnUpper(), 4);
  ASSERT_EQ(array.elements().size(), 12u);
  // Runs in any order, as parts on several threads make them.
  array.MakeEmpty(8, 12);
  array.MakeEmpty(0, 5);
  array.MakeEmpty(5, 8);
  for (const Variant& element : array.elements()) EXPECT_TRUE(element.IsEmpty());
  array.At(2, 3) = Variant::Text(u"kept");
  array.At(3, 4) = Variant::R8(2.5);
  const VariantElements copy = array.elements();
  EXPECT_EQ(copy[6].text(), u"kept");
  EXPECT_EQ(copy[11].realValue(), 2.5);
  EXPECT_TRUE(copy[0].IsEmpty());
}

TEST(VariantArray, NegativeSizesGiveAnEmptyArray) {
  VariantArray array(-1, 3);
  EXPECT_EQ(array.rows(), 0);
  EXPECT_TRUE(array.elements().empty());
  EXPECT_THROW(array.At(1, 1), AutomationError);
}

TEST(AutomationError, ExcelErrorCarriesItsScode) {
  try {
    ThrowExcelError("no such sheet");
    FAIL();
  } catch (const AutomationError& e) {
    EXPECT_EQ(e.hresult(), kDispEException);
    EXPECT_EQ(e.scode(), kExcelError1004);
    EXPECT_NE(std::string(e.what()).find("no such sheet"), std::string::npos);
  }
  const AutomationError plain(kDispETypeMismatch);
  EXPECT_EQ(plain.scode(), kDispETypeMismatch);
}

}  // namespace
}  // namespace quillet::automation
