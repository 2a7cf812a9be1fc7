#pragma once
// Settings files that start with the UTF-16LE byte-order mark are Unicode files for the profile
// routines: read as UTF-16LE and written back as UTF-16LE. The rules run on the UTF-8 form of such
// a file. The UTF-8 form is lossless: a lone surrogate is carried as its three-byte form, so a
// file written back keeps every character it had.

#include <string>
#include <string_view>

namespace lanshu::config {

// The text starts with the UTF-16LE byte-order mark FF FE.
bool IsUtf16LeText(std::string_view text);

// UTF-16LE bytes (the byte-order mark, when present, dropped; an odd last byte ignored) -> UTF-8.
std::string Utf16LeToUtf8(std::string_view text);

// UTF-8 -> UTF-16LE bytes with the byte-order mark in front. Bytes that are no UTF-8 become U+FFFD.
std::string Utf8ToUtf16Le(std::string_view utf8);

}  // namespace lanshu::config
