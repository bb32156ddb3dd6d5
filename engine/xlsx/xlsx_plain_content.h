// The content of cells and shared strings in the plain forms that producers write for
// nearly all of them, read straight from the part's XML rather than token by token: a
// cell holding a lone <v>, or an <is> with a single <t>; a string item holding a single
// <t>; with at most white space between the elements. Whatever else an element holds is
// left to the general reading, which meets every fault in its place: these functions
// accept only what that reading would read the same way.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace quillet::engine::formats {

// Where the element being read opens: xml[from] is just past its start tag (which is not
// self-closing), its children are named prefix + local name (prefix "" or e.g. "x:"), and
// room more elements may be opened inside it.
struct PlainContentAt {
  std::string_view xml;
  size_t from = 0;
  std::string_view prefix;
  size_t room = 0;
};

// The content of a cell element: its value's text (character references decoded; for an
// inline text, Excel's _xHHHH_ escapes too), whether it was an inline text, and where the
// cell's end tag starts. False when the content is not one of the plain forms.
bool ReadPlainCell(const PlainContentAt& at, std::string& value, bool& inlineText, size_t& endTag);

// The content of a string item (<si> or <is>): its text as for a cell's inline text, and
// where the item's end tag starts. False when it is not a single plain <t>.
bool ReadPlainText(const PlainContentAt& at, std::string& text, size_t& endTag);

}  // namespace quillet::engine::formats
