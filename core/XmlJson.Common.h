// XmlJson.Common: the text tools under the JSON library. The library works on UTF-16 text
// (its positions, lines and columns count UTF-16 code units); these helpers are its boundary
// to UTF-8 and refuse malformed input with the position of the first fault, never replacing it.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "base/Base.Exception.h"
#include "base/Base.Streams.h"

// Raised by DecodeUTF8 and EncodeUTF8 for malformed input; no partial result is returned.
class EXmlJsonUnicodeError : public Exception {
 public:
  using Exception::Exception;
};

// A growable UTF-16 buffer: the buffer's size is the capacity, FLength the units in use.
// A cleared builder has no buffer and length 0.
class TUnicodeBuilder {
 public:
  void Clear();
  void Append(std::u16string_view Text);
  void Append(char16_t Unit) {
    if (FLength >= Capacity()) GrowByOne();
    FBuffer[static_cast<size_t>(FLength++)] = Unit;
  }
  // Makes the capacity cover Needed: from the current capacity (64 when there is none),
  // doubling; above 2^30 - 1 the capacity becomes the need itself.
  void Grow(int32_t Needed);
  std::u16string ToUnicodeString() const { return FBuffer.substr(0, static_cast<size_t>(FLength)); }

  int32_t Length() const { return FLength; }
  int32_t Capacity() const { return static_cast<int32_t>(FBuffer.size()); }
  // The capacity Grow chooses for a builder of capacity Current that must hold Needed units.
  static int32_t GrownCapacity(int32_t Current, int32_t Needed);

 private:
  void GrowByOne();

  std::u16string FBuffer;
  int32_t FLength = 0;
};

// UTF-8 to UTF-16, strictly: overlong forms, encoded surrogates, code points above U+10FFFF,
// stray or missing continuation bytes raise "Invalid UTF-8 at byte %d" (0-based offset of the
// faulty sequence's lead byte in the whole input). With SkipBOM a leading EF BB BF is skipped
// when the input is longer than 2 bytes.
std::u16string DecodeUTF8(std::string_view Bytes, bool SkipBOM);

// UTF-16 to UTF-8 in the shortest forms; an unpaired surrogate raises
// "Invalid UTF-16 at character %d" with the 1-based position of the faulty unit plus one.
std::string EncodeUTF8(std::u16string_view Text);

// Writes all of Bytes to Stream with one WriteBuffer call (a short write is the stream's own
// error); nothing for empty Bytes; a missing stream raises EStreamError "Stream is not assigned".
void WriteStreamBytes(TStream* Stream, std::string_view Bytes);
