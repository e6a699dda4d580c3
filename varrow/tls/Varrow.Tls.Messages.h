// Byte-level framing of TLS messages: a growable writer of big-endian integers and
// length-prefixed vectors, a bounds-checked reader over a byte range, and the builders of a
// handshake message and of a plaintext record. Writing-side misuse fails with alert 80
// (internal_error), malformed input with 50 (decode_error), an oversized record with 22.
#pragma once

#include <cstdint>
#include <span>

#include "varrow/tls/Varrow.Tls.Types.h"

class TVarrowTlsWriter {
 public:
  TVarrowTlsWriter() = default;
  // Wipes every byte of the capacity.
  ~TVarrowTlsWriter();
  TVarrowTlsWriter(const TVarrowTlsWriter&) = delete;
  TVarrowTlsWriter& operator=(const TVarrowTlsWriter&) = delete;

  // Capacity for Needed more bytes: at least 64, doubling. A failing append appends nothing.
  void Reserve(int64_t Needed);
  void AddByte(uint8_t Value);
  void AddWord(uint16_t Value);
  // "TLS uint24 value is out of range" above 0xFFFFFF.
  void AddUInt24(uint32_t Value);
  void AddBytes(std::span<const uint8_t> Bytes);
  void AddBytes(std::span<const uint8_t> Bytes, int64_t Offset, int64_t Count);
  // One length byte, then the bytes (at most 255).
  void AddVector8(std::span<const uint8_t> Bytes);
  // A 16-bit length, then the bytes (at most 65535).
  void AddVector16(std::span<const uint8_t> Bytes);
  // The bytes written so far; the writer is left empty and may be reused.
  TBytes Finish();

  int32_t Count() const { return FCount; }
  int32_t Capacity() const { return static_cast<int32_t>(FBuffer.size()); }

 private:
  TBytes FBuffer;
  int32_t FCount = 0;
};

// A cursor over a range of the caller's array, which must outlive the reader. Every read
// checks its width first ("Truncated TLS message", alert 50) and only moves forward.
class TVarrowTlsReader {
 public:
  explicit TVarrowTlsReader(std::span<const uint8_t> Data);
  // "TLS message range is out of bounds" unless [Offset, Offset + Count) lies in Data.
  TVarrowTlsReader(std::span<const uint8_t> Data, int64_t Offset, int64_t Count);

  void Require(int64_t Count) const;
  int32_t GetRemaining() const { return FLimit - FPosition; }
  int32_t Position() const { return FPosition; }
  uint8_t ReadByte();
  uint16_t ReadWord();
  uint32_t ReadUInt24();
  uint32_t ReadUInt32();
  TBytes ReadBytes(int64_t Count);
  TBytes ReadVector8();
  TBytes ReadVector16();
  TBytes ReadVector24();
  // "Trailing data in TLS message" when bytes are left.
  void RequireEnd() const;

 private:
  uint32_t ReadUnsigned(int Width);

  std::span<const uint8_t> FData;
  int32_t FPosition = 0;
  int32_t FLimit = 0;
};

// Type byte, 24-bit body length, body; "TLS handshake message is too large" (50) past 2^24 - 1.
TBytes VarrowTlsBuildHandshake(uint8_t MessageType, std::span<const uint8_t> Body);
// Content type, version word, 16-bit length, fragment; "TLS plaintext record is too large"
// (22) past 16384 bytes.
TBytes VarrowTlsBuildPlainRecord(uint8_t ContentType, std::span<const uint8_t> Fragment, uint16_t Version);
