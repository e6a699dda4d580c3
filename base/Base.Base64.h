// The value of one digit of the standard base64 alphabet (RFC 4648): the one table of every
// base64 decoder (PEM bundles, data URIs, SMTP challenges), whatever its rules for padding and
// white space.
#pragma once

// 0-63, or -1 for anything outside the alphabet ("=" included).
constexpr int Base64DigitValue(char C) {
  if (C >= 'A' && C <= 'Z') return C - 'A';
  if (C >= 'a' && C <= 'z') return C - 'a' + 26;
  if (C >= '0' && C <= '9') return C - '0' + 52;
  if (C == '+') return 62;
  if (C == '/') return 63;
  return -1;
}
