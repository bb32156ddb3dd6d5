/*
 * Checks the wrappers around Automation objects: an attached wrapper passes Get, Put and Call on
 * to the object's Invoke and hands back its answer, while an empty one returns false and leaves
 * the result alone. EchoObject plays the Excel side and keeps the last call for inspection. An
 * error raised inside the object travels through the wrapper as an exception, so callers meet two
 * kinds of failure. Ownership is checked through the use count of the shared pointer.
 */
#include "excel/excel_objects.h"

#include <gtest/gtest.h>

#include "automation/dispids.h"

namespace quillet::excel {
namespace {

using automation::InvokeKind;
using automation::VarType;

// Remembers the last invocation and answers with a fixed value.
class EchoObject : public automation::Dispatch {
 public:
  Variant Invoke(DispId member, InvokeKind kind, automation::Arguments args) override {
    lastMember = member;
    lastKind = kind;
    // Copied, so that a test can still look at the arguments after the call has returned.
    lastArgs.assign(args.begin(), args.end());
    ++calls;
    return Variant::I4(77);
  }
  DispId lastMember = -1;
  InvokeKind lastKind = InvokeKind::Get;
  std::vector<Variant> lastArgs;
  int calls = 0;
};

TEST(ExcelObjects, EmptyWrapperDoesNothing) {
  ExcelRange range;
  EXPECT_TRUE(range.IsEmpty());
  Variant result = Variant::I4(5);
  EXPECT_FALSE(range.Get(automation::dispid::kRangeValue, result));
  EXPECT_FALSE(range.Call(automation::dispid::kRangeClear, {}, &result));
  EXPECT_FALSE(range.Put(automation::dispid::kRangeValue, Variant::I4(1)));
  EXPECT_EQ(result.intValue(), 5);  // untouched
  range.Release();
  EXPECT_TRUE(range.IsEmpty());
}

TEST(ExcelObjects, InvocationsReachTheObject) {
  auto object = std::make_shared<EchoObject>();
  ExcelWorksheet sheet;
  sheet.Attach(object);
  ASSERT_FALSE(sheet.IsEmpty());

  Variant result;
  EXPECT_TRUE(sheet.Get(automation::dispid::kWorksheetRange, result, {Variant::Text(u"A1")}));
  EXPECT_EQ(object->lastMember, automation::dispid::kWorksheetRange);
  EXPECT_EQ(object->lastKind, InvokeKind::Get);
  ASSERT_EQ(object->lastArgs.size(), 1u);
  EXPECT_EQ(result.intValue(), 77);

  // The assigned value goes last, after the index arguments.
  EXPECT_TRUE(sheet.Put(automation::dispid::kRangeValue, Variant::Text(u"v"), {Variant::I4(3)}));
  EXPECT_EQ(object->lastKind, InvokeKind::Put);
  // ASSERT rather than EXPECT, because the next lines index lastArgs and must not run on a shorter
  // list.
  ASSERT_EQ(object->lastArgs.size(), 2u);
  EXPECT_EQ(object->lastArgs[0].intValue(), 3);
  EXPECT_EQ(object->lastArgs[1].text(), u"v");

  EXPECT_TRUE(sheet.Call(automation::dispid::kWorksheetActivate, {}));  // result not wanted
  EXPECT_EQ(object->lastKind, InvokeKind::Call);
  Variant called;
  EXPECT_TRUE(sheet.Call(automation::dispid::kWorksheetActivate, {}, &called));
  EXPECT_EQ(called.intValue(), 77);
  // One Get, one Put and two Calls: each wrapper method reaches the object exactly once.
  EXPECT_EQ(object->calls, 4);
}

TEST(ExcelObjects, FailuresPropagate) {
  class Refusing : public automation::Dispatch {
    // Private here, yet reachable, since the wrapper calls it through the base class. It needs no
    // return value because the helper throws.
    Variant Invoke(DispId, InvokeKind, automation::Arguments) override {
      automation::ThrowExcelError("no");
    }
  };
  ExcelWorkbook book;
  book.Attach(std::make_shared<Refusing>());
  Variant result = Variant::I4(1);
  EXPECT_THROW(book.Get(automation::dispid::kWorkbookSaved, result), automation::AutomationError);
  // The result must keep its old value when Invoke throws, just as it does with an empty wrapper.
  EXPECT_EQ(result.intValue(), 1);
}

TEST(ExcelObjects, AttachVariantTakesOnlyObjects) {
  auto object = std::make_shared<EchoObject>();
  ExcelWorkbooks books;
  books.AttachVariant(Variant::Object(object));
  EXPECT_EQ(books.object(), object);
  // The two owners are the local pointer and the wrapper; the temporary Variant is gone by now.
  EXPECT_EQ(object.use_count(), 2);
  {
    ExcelWorkbooks copy = books;  // a copy adds a reference
    EXPECT_EQ(object.use_count(), 3);
  }
  EXPECT_EQ(object.use_count(), 2);
  for (const Variant& other : {Variant(), Variant::I4(1), Variant::Text(u"x"),
                               Variant::Object(nullptr)}) {
    // Attached again in each round, so that the next line has an object to let go of. The last
    // case is an object variant holding null, which must also leave the wrapper empty.
    books.AttachVariant(Variant::Object(object));
    books.AttachVariant(other);
    EXPECT_TRUE(books.IsEmpty()) << static_cast<int>(other.type());
    EXPECT_EQ(object.use_count(), 1);  // the previous object was released
  }
}

TEST(ExcelObjects, OmittedArgument) {
  OmittedArgument omitted;
  // Automation marks an optional argument that was left out by this error value, not by an empty
  // variant.
  EXPECT_EQ(omitted.value.type(), VarType::Error);
  EXPECT_EQ(omitted.value.errorValue(), automation::kDispEParamNotFound);
  omitted.Clear();
  EXPECT_TRUE(omitted.value.IsEmpty());
}

}  // namespace
}  // namespace quillet::excel
