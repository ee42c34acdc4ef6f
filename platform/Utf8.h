#pragma once
// UTF-8 and UTF-16, the one conversion every part uses: the ini file's UTF-16 forms, the wide calls of
// Windows and the wide ODBC calls. A lone surrogate of broken UTF-16 keeps the three bytes its value
// would have, so that a text read and written back gives the same units again.
#include <string>
#include <string_view>

// appends code point cp as UTF-8 (a surrogate as its three bytes)
void AppendUtf8(std::string& out, char32_t cp);

// a surrogate pair becomes one character; a lone surrogate its three bytes
std::string Utf16ToUtf8(std::u16string_view text);

// The three-byte form of a lone surrogate gives that surrogate back; any other byte that starts no
// valid sequence (an overlong form, a value above U+10FFFF, a cut sequence) becomes U+FFFD.
std::u16string Utf8ToUtf16(std::string_view text);
