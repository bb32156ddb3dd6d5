// Coercion of objects: the value is the object's DISPID 0 property.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <new>

#include "automation/automation_error.h"
#include "automation/dispatch.h"
#include "platform/platform.h"
#include "platform/posix/platform_settings.h"

namespace {

using quillet::automation::AutomationError;
using quillet::automation::DispatchPtr;
using quillet::automation::DispId;
using quillet::automation::HResult;
using quillet::automation::InvokeKind;
using quillet::automation::Variant;
namespace automation = quillet::automation;

// An object whose Invoke answers with a function, recording what it was asked.
class ValueObject : public automation::Dispatch {
 public:
  // The answer runs anew on every Invoke, so it may return a value or throw, and an object may
  // even answer with itself.
  explicit ValueObject(std::function<Variant()> answer) : answer_(std::move(answer)) {}
  Variant Invoke(DispId member, InvokeKind kind, automation::Arguments args) override {
    // The request is recorded before answer_ runs, so the records hold even when the answer
    // throws, as in the "invoke fails" case, which still expects one call.
    ++calls;
    lastMember = member;
    lastKind = kind;
    lastArgCount = args.size();
    return answer_();
  }
  int calls = 0;
  // The start values differ from the expected request (member 0, Get, no arguments), so the checks
  // on them cannot pass unless Invoke was reached.
  DispId lastMember = -1;
  InvokeKind lastKind = InvokeKind::Call;
  size_t lastArgCount = 99;

 private:
  std::function<Variant()> answer_;
};

// Turns the exception into a result code that a table can compare. Only AutomationError is caught;
// anything else, such as std::bad_alloc, passes through. When the coercion throws, the assignment
// never happens and text keeps its old content.
HResult CoercionResult(const Variant& value, std::u16string& text) {
  try {
    text = quillet::platform::CoerceToText(value);
    return automation::kSOk;
  } catch (const AutomationError& e) {
    return e.hresult();
  }
}

TEST(CoerceObject, AsksForTheDefaultPropertyAndCoercesIt) {
  // The date case depends on the locale: day 45366 reads 2024/3/15 under zh-CN but 3/15/2024 under
  // en-US.
  quillet::platform::posix::SetLocaleForTesting(quillet::platform::posix::Locale::ZhCN);
  struct Case {
    const char* what;
    std::function<Variant()> answer;
    HResult hresult;
    std::u16string text;
  };
  const Case cases[] = {
      {"number", [] { return Variant::R8(2.5); }, automation::kSOk, u"2.5"},
      {"text", [] { return Variant::Text(u"\u4E2D"); }, automation::kSOk, u"\u4E2D"},
      {"empty", [] { return Variant(); }, automation::kSOk, u""},
      {"date", [] { return Variant::Date(45366.0); }, automation::kSOk, u"2024/3/15"},
      {"error value", [] { return Variant::Error(automation::kCellErrorNA); },
       automation::kDispETypeMismatch, u""},
      {"date out of range", [] { return Variant::Date(1e300); }, automation::kDispETypeMismatch, u""},
      {"invoke fails", []() -> Variant { throw AutomationError(automation::kDispEMemberNotFound); },
       automation::kDispETypeMismatch, u""},
      {"null object inside", [] { return Variant::Object(nullptr); }, automation::kDispETypeMismatch, u""},
  };
  for (const Case& c : cases) {
    auto object = std::make_shared<ValueObject>(c.answer);
    std::u16string text;
    EXPECT_EQ(CoercionResult(Variant::Object(object), text), c.hresult) << c.what;
    // The text of a failing case is only a filler, so it is not compared.
    if (c.hresult == automation::kSOk) {
      EXPECT_EQ(text, c.text) << c.what;
    }
    // One call is expected for failing cases too: an error is not answered by asking again.
    EXPECT_EQ(object->calls, 1) << c.what;
    EXPECT_EQ(object->lastMember, 0) << c.what;
    EXPECT_EQ(object->lastKind, InvokeKind::Get) << c.what;
    EXPECT_EQ(object->lastArgCount, 0u) << c.what;
  }
  quillet::platform::posix::ClearLocaleForTesting();
}

TEST(CoerceObject, FollowsObjectValuesButNotEndlessly) {
  auto inner = std::make_shared<ValueObject>([] { return Variant::I4(7); });
  // The lambda holds inner by value and so shares its ownership. Coercion takes two steps here:
  // outer yields inner, inner yields 7.
  auto outer = std::make_shared<ValueObject>([inner] { return Variant::Object(inner); });
  std::u16string text;
  EXPECT_EQ(CoercionResult(Variant::Object(outer), text), automation::kSOk);
  EXPECT_EQ(text, u"7");

  // An object whose value is itself.
  std::shared_ptr<ValueObject> self;
  // Captured by reference because self is still null while the lambda is built; by the time Invoke
  // runs, it holds the finished object. A copy would stay null and test the null case instead.
  self = std::make_shared<ValueObject>([&self] { return Variant::Object(self); });
  EXPECT_EQ(CoercionResult(Variant::Object(self), text), automation::kDispETypeMismatch);
  // More than one call shows that the chain was followed before it was given up; the exact depth
  // is left open.
  EXPECT_GT(self->calls, 1);
  self.reset();
}

TEST(CoerceObject, OutOfMemoryIsNotATypeMismatch) {
  // Unlike the "invoke fails" case, whose error becomes a type mismatch, this exception has to
  // reach the caller unchanged.
  auto object = std::make_shared<ValueObject>([]() -> Variant { throw std::bad_alloc(); });
  EXPECT_THROW(quillet::platform::CoerceToText(Variant::Object(object)), std::bad_alloc);
}

}  // namespace
