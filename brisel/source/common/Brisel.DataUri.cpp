/*
 * Decodes data: URIs into memory streams. DecodeDataURI picks the base64 or the percent decoder,
 * which each collect their bytes in a local buffer and write them to the stream in one call. The
 * caller's Stream is set only after decoding has produced at least one byte.
 */
#include "brisel/source/common/Brisel.DataUri.h"

#include <string>
#include <vector>

#include "base/Base.Base64.h"

namespace {

int HexValue(char C) {
  if (C >= '0' && C <= '9') return C - '0';
  if (C >= 'a' && C <= 'f') return C - 'a' + 10;
  if (C >= 'A' && C <= 'F') return C - 'A' + 10;
  return -1;
}

// MIME-style decoding: bytes outside the alphabet (blanks, line breaks, "=", escapes) are
// skipped; a trailing group of 2 or 3 symbols gives 1 or 2 bytes.
void WriteBase64Decoded(TMemoryStream& Stream, std::string_view S) {
  std::vector<uint8_t> Out;
  // Four symbols make three bytes, and the extra 3 covers a partial group, so the buffer never has
  // to grow.
  Out.reserve(S.size() / 4 * 3 + 3);
  uint32_t Acc = 0;
  int Bits = 0;
  for (char C : S) {
    const int V = Base64DigitValue(C);
    if (V < 0) continue;
    Acc = (Acc << 6) | static_cast<uint32_t>(V);
    Bits += 6;
    // Acc holds the bits not yet written, Bits their count. For "TWE=" the symbols 19, 22 and 4
    // give "M" with 4 bits left, then "a" with 2 left, which are dropped.
    if (Bits >= 8) {
      Bits -= 8;
      Out.push_back(static_cast<uint8_t>(Acc >> Bits));
      Acc &= (1u << Bits) - 1;
    }
  }
  if (!Out.empty()) Stream.WriteBuffer(Out.data(), static_cast<int64_t>(Out.size()));
}

}  // namespace

void WritePercentDecoded(TMemoryStream& Stream, std::string_view S, size_t Start) {
  if (Start >= S.size()) return;
  std::string Out;
  Out.reserve(S.size() - Start);
  for (size_t P = Start; P < S.size();) {
    // An incomplete or non-hex escape is copied literally: "%4" at the end stays two bytes.
    if (S[P] == '%' && P + 2 < S.size() && HexValue(S[P + 1]) >= 0 && HexValue(S[P + 2]) >= 0) {
      Out += static_cast<char>(HexValue(S[P + 1]) * 16 + HexValue(S[P + 2]));
      P += 3;
    } else {
      Out += S[P++];
    }
  }
  if (!Out.empty()) Stream.WriteBuffer(Out.data(), static_cast<int64_t>(Out.size()));
}

bool DecodeDataURI(std::string_view URI, std::unique_ptr<TMemoryStream>& Stream) {
  Stream.reset();
  try {
    auto M = std::make_unique<TMemoryStream>();
    const size_t Marker = URI.find(";base64,");
    if (Marker == std::string_view::npos) {
      if (URI.size() < 6 || !URI.starts_with("data:")) return false;
      const size_t Comma = URI.find(',');
      if (Comma == std::string_view::npos) return false;
      WritePercentDecoded(*M, URI, Comma + 1);
    } else {
      const std::string_view Payload = URI.substr(Marker + 8);
      if (Payload.empty()) return false;
      WriteBase64Decoded(*M, Payload);
    }
    if (M->Size() < 1) return false;
    // Writing leaves the position at the end, so it is moved back for the reader.
    M->SetPosition(0);
    Stream = std::move(M);
    return true;
  } catch (const std::exception&) {
    Stream.reset();
    return false;
  }
}
