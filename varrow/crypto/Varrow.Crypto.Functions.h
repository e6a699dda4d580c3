// Hexadecimal and UTF-8 text helpers of the cryptography.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "varrow/crypto/Varrow.Crypto.Types.h"

// Two upper-case digits per byte with the separator between neighbours ("0A:FF").
// The separator must be exactly one character (std::invalid_argument otherwise, checked
// first, also for empty bytes).
std::string BytesToHexStr(std::span<const uint8_t> Bytes, std::string_view Separator);

// Digits taken in pairs, high nibble first; an odd-length text's first digit alone forms
// the first byte. Raises EConvertError "Invalid hexadecimal character: %s".
TBytes HexToBytes(std::string_view Text);

// 0..15 for 0-9, A-F, a-f; EConvertError otherwise.
int HexDigit(char C);

// Strict UTF-8 to UTF-16; invalid sequences become U+FFFD as the standard decoder does.
std::u16string Utf8Decode(std::string_view Text);
