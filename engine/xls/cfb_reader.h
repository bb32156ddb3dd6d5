// Reading one stream out of a compound file (OLE2 structured storage), with every
// offset and chain checked, so damaged files fail instead of misbehaving.
#pragma once

#include <string>

namespace quillet::engine::formats {

enum class CompoundStream { Found, Missing, Damaged };

// The bytes of the stream of that name (compared without regard to ASCII case) below
// the root storage.
CompoundStream ReadCompoundStream(const std::string& file, const std::u16string& name,
                                  std::string& stream);
// Whether the root storage holds a stream or storage of that name.
bool HasCompoundEntry(const std::string& file, const std::u16string& name);

}  // namespace quillet::engine::formats
