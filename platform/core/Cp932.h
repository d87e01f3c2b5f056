// Conversions between code page 932 bytes (the program's texts) and UTF-8 (the desktop's).
#pragma once

#include <string>
#include <string_view>

namespace Cp932 {

// Bytes that do not form a code page 932 character become U+FFFD, one per byte.
std::string ToUtf8(std::string_view Bytes);
// Characters code page 932 cannot hold become "?".
std::string FromUtf8(std::string_view Utf8);

}  // namespace Cp932
