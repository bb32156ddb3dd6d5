/*
 * Tests a proposed sheet name rule by rule and returns the message of the first rule it breaks, so
 * callers take an empty result as success.
 */
#include "engine/object_model/sheet_naming.h"

#include "engine/object_model/text_match.h"

namespace quillet::engine::object_model {

std::string SheetNameProblem(const Workbook& workbook, const Worksheet* sheet,
                             const std::u16string& name) {
  static const char kInvalid[] =
      "You typed an invalid name for a sheet or chart. Make sure that it has no more than 31 "
      "characters, does not contain any of : \\ / ? * [ ], does not begin or end with an "
      "apostrophe and is not blank.";
  // The length is in UTF-16 units, so a surrogate pair counts as two; refusing an empty name here
  // also makes front() and back() below valid.
  if (name.empty() || name.size() > 31) return kInvalid;
  for (char16_t c : name)
    if (c == u':' || c == u'\\' || c == u'/' || c == u'?' || c == u'*' || c == u'[' ||
        c == u']')
      return kInvalid;
  if (name.front() == u'\'' || name.back() == u'\'') return kInvalid;
  if (EqualsIgnoringCase(name, u"History")) return "'History' is a reserved name.";
  // SheetsObject::Add passes null, so every sheet is compared; passing the sheet itself lets it
  // change only the case of its own name.
  for (const auto& other : workbook.sheets())
    if (other.get() != sheet && EqualsIgnoringCase(other->name(), name))
      return "That name is already taken. Try a different one.";
  return std::string();
}

}  // namespace quillet::engine::object_model
