// The --table file: a CSV file in UTF-8 or in a Windows code page, turned into records
// of UTF-8 texts.
#pragma once

#include <string>
#include <vector>

namespace quillet::host {

// How the file's bytes are read: Auto takes UTF-8 when the file is valid UTF-8 and the
// module's ANSI code page otherwise; a number names a code page (936 or 1252).
struct TableEncoding {
  bool automatic = true;
  unsigned codePage = 0;  // 0: UTF-8
};

// "utf-8" (or "utf8"), "ansi" (the module's code page), "936" ("gbk", "cp936"), "1252"
// ("cp1252"), "auto"; letter case ignored. False for any other name.
bool ParseTableEncoding(const std::string& name, TableEncoding& encoding);

// True when the bytes are well-formed UTF-8.
bool IsValidUtf8(const std::string& bytes);

// The bytes as UTF-8. With the automatic choice, a file that is not valid UTF-8 is read in
// the module's code page and notice says so; otherwise notice stays empty.
std::string DecodeTableBytes(const std::string& bytes, const TableEncoding& encoding,
                             const std::string& path, std::string& notice);

}  // namespace quillet::host
