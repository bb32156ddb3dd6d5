// Replacing byte ranges of a part's text, all positions taken from the original.
#pragma once

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

namespace quillet::engine::formats {

struct TextEdit {
  size_t begin = 0;  // range [begin, end) of the original replaced by text
  size_t end = 0;
  std::string text;
};

inline std::string ApplyEdits(std::string_view original, std::vector<TextEdit> edits) {
  std::stable_sort(edits.begin(), edits.end(), [](const TextEdit& a, const TextEdit& b) { return a.begin < b.begin; });
  // One buffer for the whole: a part may be megabytes, edits many.
  size_t size = original.size();
  for (const auto& e : edits) size += e.text.size();
  std::string out;
  out.reserve(size);
  size_t at = 0;
  for (const auto& e : edits) {
    if (e.begin < at || e.end < e.begin || e.end > original.size()) continue;  // overlapping: skipped
    out.append(original.substr(at, e.begin - at));
    out += e.text;
    at = e.end;
  }
  out.append(original.substr(at));
  return out;
}

}  // namespace quillet::engine::formats
