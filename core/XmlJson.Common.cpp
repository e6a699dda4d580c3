/*
 * Converts strictly between UTF-8 and UTF-16 and gathers UTF-16 output in a growing buffer. Both
 * converters allocate the largest size the result could need, write through a raw pointer without
 * further bounds checks, and trim at the end, so the size bound and the validation before each
 * write belong together. The builder keeps its lengths in 32 bits but adds them in 64, and checks
 * the sum before it grows.
 */
#include "core/XmlJson.Common.h"

#include <cstring>
#include <limits>

namespace {

constexpr int32_t DOUBLING_LIMIT = 1073741823;  // 2^30 - 1: doubling beyond would overflow

[[noreturn]] void RaiseInvalidUTF8(size_t Offset) {
  throw EXmlJsonUnicodeError("Invalid UTF-8 at byte " + std::to_string(Offset));
}

[[noreturn]] void RaiseInvalidUTF16(size_t Index) {
  // Index is 0-based; the message gives the 1-based position plus one.
  throw EXmlJsonUnicodeError("Invalid UTF-16 at character " + std::to_string(Index + 2));
}

bool IsContinuation(uint8_t B) { return (B & 0xC0) == 0x80; }

// The length in use is signed 32-bit: a text that would pass it is refused, never wrapped.
void CheckBuilderLimit(int64_t Needed) {
  if (Needed > std::numeric_limits<int32_t>::max())
    throw EXmlJsonUnicodeError("Text of " + std::to_string(Needed) +
                               " UTF-16 units exceeds the builder's limit of 2147483647");
}

}  // namespace

void TUnicodeBuilder::Clear() {
  // Swapping with a temporary gives the memory back, where clear() could keep it allocated.
  std::u16string().swap(FBuffer);
  FLength = 0;
}

// From 64 with 200 needed, the capacity goes 128, 256 and stops. Testing the limit before each
// doubling keeps the multiplication inside 32 bits.
int32_t TUnicodeBuilder::GrownCapacity(int32_t Current, int32_t Needed) {
  if (Needed <= Current) return Current;
  int32_t Capacity = Current > 0 ? Current : 64;
  while (Capacity < Needed) {
    if (Capacity > DOUBLING_LIMIT) return Needed;
    Capacity *= 2;
  }
  return Capacity;
}

void TUnicodeBuilder::Grow(int32_t Needed) {
  const int32_t Capacity = GrownCapacity(this->Capacity(), Needed);
  // Never shrinks. The units added are zeros beyond FLength and not yet part of the text.
  if (Capacity > this->Capacity()) FBuffer.resize(static_cast<size_t>(Capacity));
}

void TUnicodeBuilder::GrowByOne() {
  CheckBuilderLimit(static_cast<int64_t>(FLength) + 1);
  Grow(FLength + 1);
}

void TUnicodeBuilder::Append(std::u16string_view Text) {
  if (Text.empty()) return;
  // Added in 64 bits, so the sum cannot wrap before the limit check sees it.
  const int64_t Needed = static_cast<int64_t>(FLength) + static_cast<int64_t>(Text.size());
  CheckBuilderLimit(Needed);
  // Growing may move the buffer, so Text must not be a view into this builder.
  Grow(static_cast<int32_t>(Needed));
  std::memcpy(FBuffer.data() + FLength, Text.data(), Text.size() * sizeof(char16_t));
  FLength = static_cast<int32_t>(Needed);
}

std::u16string DecodeUTF8(std::string_view Bytes, bool SkipBOM) {
  const auto* S = reinterpret_cast<const uint8_t*>(Bytes.data());
  const size_t N = Bytes.size();
  size_t I = 0;
  if (SkipBOM && N > 2 && S[0] == 0xEF && S[1] == 0xBB && S[2] == 0xBF) I = 3;
  // Every unit takes at least one byte, so the byte count bounds the result.
  std::u16string Out(N - I, u'\0');
  char16_t* D = Out.data();
  while (I < N) {
    // ASCII runs are the common case: copy eight bytes at a time while no high bit is set.
    while (I + 8 <= N) {
      uint64_t Word;
      std::memcpy(&Word, S + I, 8);
      // The mask holds the top bit of each of the eight bytes, so byte order does not matter; a
      // block with one non-ASCII byte goes to the single steps below.
      if (Word & 0x8080808080808080ULL) break;
      for (int K = 0; K < 8; ++K) *D++ = S[I + K];
      I += 8;
    }
    // The block copy may have used up the input exactly.
    if (I >= N) break;
    const uint8_t B = S[I];
    if (B < 0x80) {
      *D++ = B;
      ++I;
    } else if (B >= 0xC2 && B <= 0xDF) {
      // The length test comes first so that no byte past the end is read. C3 A9 gives (3 << 6) |
      // 29 hex = U+00E9.
      if (I + 1 >= N || !IsContinuation(S[I + 1])) RaiseInvalidUTF8(I);
      *D++ = static_cast<char16_t>(((B & 0x1F) << 6) | (S[I + 1] & 0x3F));
      I += 2;
    } else if (B >= 0xE0 && B <= 0xEF) {
      // E2 82 AC gives 2000 + 80 + 2C hex = U+20AC.
      if (I + 2 >= N || !IsContinuation(S[I + 1]) || !IsContinuation(S[I + 2])) RaiseInvalidUTF8(I);
      if (B == 0xE0 && S[I + 1] < 0xA0) RaiseInvalidUTF8(I);  // overlong
      if (B == 0xED && S[I + 1] >= 0xA0) RaiseInvalidUTF8(I);  // surrogate code point
      *D++ = static_cast<char16_t>(((B & 0x0F) << 12) | ((S[I + 1] & 0x3F) << 6) | (S[I + 2] & 0x3F));
      I += 3;
    } else if (B >= 0xF0 && B <= 0xF4) {
      if (I + 3 >= N || !IsContinuation(S[I + 1]) || !IsContinuation(S[I + 2]) ||
          !IsContinuation(S[I + 3]))
        RaiseInvalidUTF8(I);
      if (B == 0xF0 && S[I + 1] < 0x90) RaiseInvalidUTF8(I);  // overlong
      if (B == 0xF4 && S[I + 1] >= 0x90) RaiseInvalidUTF8(I);  // above U+10FFFF
      // F0 9F 98 80 gives U+1F600; less 10000 hex that is F600, whose upper ten bits make D83D and
      // lower ten DE00.
      const uint32_t C = ((B & 0x07u) << 18) | ((S[I + 1] & 0x3Fu) << 12) | ((S[I + 2] & 0x3Fu) << 6) |
                         (S[I + 3] & 0x3Fu);
      *D++ = static_cast<char16_t>(0xD800 + ((C - 0x10000) >> 10));
      *D++ = static_cast<char16_t>(0xDC00 + (C & 0x3FF));
      I += 4;
    } else {
      RaiseInvalidUTF8(I);  // 80..C1 (stray continuation, overlong lead) and F5..FF
    }
  }
  Out.resize(static_cast<size_t>(D - Out.data()));
  return Out;
}

std::string EncodeUTF8(std::u16string_view Text) {
  const size_t N = Text.size();
  // Three bytes per unit is the worst case: a surrogate pair needs four bytes for its two units.
  std::string Out(N * 3, '\0');
  auto* D = reinterpret_cast<uint8_t*>(Out.data());
  for (size_t I = 0; I < N; ++I) {
    uint32_t C = Text[I];
    if (C < 0x80) {
      *D++ = static_cast<uint8_t>(C);
    } else if (C < 0x800) {
      *D++ = static_cast<uint8_t>(0xC0 | (C >> 6));
      *D++ = static_cast<uint8_t>(0x80 | (C & 0x3F));
    } else if (C >= 0xD800 && C <= 0xDFFF) {
      // Refuses a low half that comes first, and a high half at the end or without a low half
      // after it.
      if (C >= 0xDC00 || I + 1 >= N || Text[I + 1] < 0xDC00 || Text[I + 1] > 0xDFFF) RaiseInvalidUTF16(I);
      // D83D DE00 gives 10000 + F400 + 200 hex = U+1F600. Both units are consumed here, hence the
      // extra step of I.
      C = 0x10000 + ((C - 0xD800) << 10) + (Text[I + 1] - 0xDC00u);
      ++I;
      *D++ = static_cast<uint8_t>(0xF0 | (C >> 18));
      *D++ = static_cast<uint8_t>(0x80 | ((C >> 12) & 0x3F));
      *D++ = static_cast<uint8_t>(0x80 | ((C >> 6) & 0x3F));
      *D++ = static_cast<uint8_t>(0x80 | (C & 0x3F));
    } else {
      *D++ = static_cast<uint8_t>(0xE0 | (C >> 12));
      *D++ = static_cast<uint8_t>(0x80 | ((C >> 6) & 0x3F));
      *D++ = static_cast<uint8_t>(0x80 | (C & 0x3F));
    }
  }
  Out.resize(static_cast<size_t>(D - reinterpret_cast<uint8_t*>(Out.data())));
  return Out;
}

void WriteStreamBytes(TStream* Stream, std::string_view Bytes) {
  // Tested before the empty case, so a missing stream is reported even when there is nothing to
  // write.
  if (Stream == nullptr) throw EStreamError("Stream is not assigned");
  if (Bytes.empty()) return;
  Stream->WriteBuffer(Bytes.data(), static_cast<int64_t>(Bytes.size()));
}
