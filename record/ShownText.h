// Text from outside the program (a file name, an argument, a screen's name, a field of a data
// file) as it may appear inside a one-line message on standard error or in an error line.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// Text with everything that could move a terminal's cursor, change its colours or start a new
// line written out as an escape: C0 controls and DEL as \n, \r, \t or \xHH; C1 controls, the
// line and paragraph separators and the bidirectional overrides as \uHHHH; bytes that are not
// UTF-8 as \xHH; and the backslash itself doubled, so that an escape read back is never what the
// text held. Everything else, Japanese included, is left as it is.
std::string ShownText(std::string_view Text);

// ShownText between single quotes, as the messages quote what was given.
std::string QuotedText(std::string_view Text);

// The length of the valid UTF-8 sequence at the start of s and its code point; 0 when the bytes
// there are not one (empty, overlong forms, surrogates, beyond U+10FFFF).
size_t Utf8At(std::string_view s, char32_t& CodePoint);
