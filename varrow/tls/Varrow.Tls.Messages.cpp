/*
 * Encodes and decodes the big-endian integers and length-prefixed vectors that TLS messages are
 * made of. The writer's appends reserve space before storing, and Finish hands the buffer over;
 * both builders use it this way, reserving the whole size up front. The reader keeps a position
 * and a limit over borrowed bytes, and its reads pass through Require before touching data. A
 * caller parses fields in order and ends with RequireEnd to refuse leftovers.
 */
#include "varrow/tls/Varrow.Tls.Messages.h"

#include <cstring>

namespace {

[[noreturn]] void Fail(const char* Message, uint8_t Alert) { throw EVarrowTlsError(Message, Alert); }

constexpr int64_t MaxArraySize = 2147483647;
constexpr size_t MaxPlaintextFragment = 16384;
constexpr size_t MaxUInt24 = 0xFFFFFF;

}  // namespace

// ---- TVarrowTlsWriter ----

TVarrowTlsWriter::~TVarrowTlsWriter() {
  // FBuffer's size is its capacity, so the wipe also covers bytes beyond FCount.
  VarrowTlsClearBytes(FBuffer);
  FCount = 0;
}

void TVarrowTlsWriter::Reserve(int64_t Needed) {
  if (Needed < 0) Fail("Negative TLS message growth", taInternalError);
  // Subtracting avoids the overflow that adding a huge Needed to FCount could cause. The limit
  // also keeps FCount within int32_t.
  if (MaxArraySize - FCount < Needed) Fail("TLS message size overflow", taInternalError);
  const int64_t Required = FCount + Needed;
  if (Capacity() >= Required) return;
  FBuffer.resize(static_cast<size_t>(VarrowTlsGrowCapacity(Capacity(), 64, Required, 0x3FFFFFFF)));
}

void TVarrowTlsWriter::AddByte(uint8_t Value) {
  Reserve(1);
  FBuffer[static_cast<size_t>(FCount++)] = Value;
}

void TVarrowTlsWriter::AddWord(uint16_t Value) {
  Reserve(2);
  FBuffer[static_cast<size_t>(FCount++)] = static_cast<uint8_t>(Value >> 8);
  FBuffer[static_cast<size_t>(FCount++)] = static_cast<uint8_t>(Value);
}

void TVarrowTlsWriter::AddUInt24(uint32_t Value) {
  if (Value > MaxUInt24) Fail("TLS uint24 value is out of range", taInternalError);
  Reserve(3);
  FBuffer[static_cast<size_t>(FCount++)] = static_cast<uint8_t>(Value >> 16);
  FBuffer[static_cast<size_t>(FCount++)] = static_cast<uint8_t>(Value >> 8);
  FBuffer[static_cast<size_t>(FCount++)] = static_cast<uint8_t>(Value);
}

void TVarrowTlsWriter::AddBytes(std::span<const uint8_t> Bytes) {
  AddBytes(Bytes, 0, static_cast<int64_t>(Bytes.size()));
}

void TVarrowTlsWriter::AddBytes(std::span<const uint8_t> Bytes, int64_t Offset, int64_t Count) {
  if (!VarrowTlsRangeFits(Bytes.size(), Offset, Count)) Fail("TLS message input range is out of bounds", taInternalError);
  // An empty span may carry a null pointer, which memcpy must not be given even for zero bytes.
  if (Count == 0) return;
  Reserve(Count);
  std::memcpy(FBuffer.data() + FCount, Bytes.data() + Offset, static_cast<size_t>(Count));
  FCount += static_cast<int32_t>(Count);
}

void TVarrowTlsWriter::AddVector8(std::span<const uint8_t> Bytes) {
  if (Bytes.size() > 255) Fail("TLS vector8 is too long", taInternalError);
  // Reserving prefix and body together means a failed growth throws before the length byte is
  // written, so no prefix is left without its body.
  Reserve(1 + static_cast<int64_t>(Bytes.size()));
  AddByte(static_cast<uint8_t>(Bytes.size()));
  AddBytes(Bytes);
}

void TVarrowTlsWriter::AddVector16(std::span<const uint8_t> Bytes) {
  if (Bytes.size() > 65535) Fail("TLS vector16 is too long", taInternalError);
  Reserve(2 + static_cast<int64_t>(Bytes.size()));
  AddWord(static_cast<uint16_t>(Bytes.size()));
  AddBytes(Bytes);
}

TBytes TVarrowTlsWriter::Finish() {
  // Trimming in place keeps the one allocation; its spare capacity is wiped when released.
  FBuffer.resize(static_cast<size_t>(FCount));
  TBytes Out = std::move(FBuffer);
  // A moved-from buffer has no size to rely on, and Capacity() reads it; a fresh one together with
  // the zero count makes the writer reusable.
  FBuffer = TBytes();
  FCount = 0;
  return Out;
}

// ---- TVarrowTlsReader ----

TVarrowTlsReader::TVarrowTlsReader(std::span<const uint8_t> Data)
    : TVarrowTlsReader(Data, 0, static_cast<int64_t>(Data.size())) {}

TVarrowTlsReader::TVarrowTlsReader(std::span<const uint8_t> Data, int64_t Offset, int64_t Count) : FData(Data) {
  // The second condition lets the casts below fit int32_t even when Data itself is larger.
  if (!VarrowTlsRangeFits(Data.size(), Offset, Count) || Offset + Count > MaxArraySize)
    Fail("TLS message range is out of bounds", taDecodeError);
  FPosition = static_cast<int32_t>(Offset);
  FLimit = static_cast<int32_t>(Offset + Count);
}

void TVarrowTlsReader::Require(int64_t Count) const {
  if (Count < 0 || GetRemaining() < Count) Fail("Truncated TLS message", taDecodeError);
}

uint32_t TVarrowTlsReader::ReadUnsigned(int Width) {
  Require(Width);
  uint32_t Value = 0;
  // The first byte ends up highest: 01 02 03 gives 0x010203. Width must not exceed 4, or the
  // leading bytes would be shifted out.
  for (int I = 0; I < Width; ++I) Value = Value << 8 | FData[static_cast<size_t>(FPosition++)];
  return Value;
}

uint8_t TVarrowTlsReader::ReadByte() { return static_cast<uint8_t>(ReadUnsigned(1)); }
uint16_t TVarrowTlsReader::ReadWord() { return static_cast<uint16_t>(ReadUnsigned(2)); }
uint32_t TVarrowTlsReader::ReadUInt24() { return ReadUnsigned(3); }
uint32_t TVarrowTlsReader::ReadUInt32() { return ReadUnsigned(4); }

TBytes TVarrowTlsReader::ReadBytes(int64_t Count) {
  Require(Count);
  const auto* From = FData.data() + FPosition;
  TBytes Out(From, From + Count);
  FPosition += static_cast<int32_t>(Count);
  return Out;
}

// The prefix is read first and its value becomes the count. If the body is cut short, the read
// throws with the position already past the prefix. A zero length yields an empty array.
TBytes TVarrowTlsReader::ReadVector8() { return ReadBytes(ReadByte()); }
TBytes TVarrowTlsReader::ReadVector16() { return ReadBytes(ReadWord()); }
TBytes TVarrowTlsReader::ReadVector24() { return ReadBytes(ReadUInt24()); }

void TVarrowTlsReader::RequireEnd() const {
  if (GetRemaining() != 0) Fail("Trailing data in TLS message", taDecodeError);
}

// ---- builders ----

TBytes VarrowTlsBuildHandshake(uint8_t MessageType, std::span<const uint8_t> Body) {
  if (Body.size() > MaxUInt24) Fail("TLS handshake message is too large", taDecodeError);
  TVarrowTlsWriter Writer;
  // One reservation for the 4-byte header and the body spares the appends below from growing the
  // buffer.
  Writer.Reserve(4 + static_cast<int64_t>(Body.size()));
  Writer.AddByte(MessageType);
  Writer.AddUInt24(static_cast<uint32_t>(Body.size()));
  Writer.AddBytes(Body);
  return Writer.Finish();
}

TBytes VarrowTlsBuildPlainRecord(uint8_t ContentType, std::span<const uint8_t> Fragment, uint16_t Version) {
  // The limit also guarantees that the length fits the 16-bit field written below.
  if (Fragment.size() > MaxPlaintextFragment) Fail("TLS plaintext record is too large", taRecordOverflow);
  TVarrowTlsWriter Writer;
  Writer.Reserve(5 + static_cast<int64_t>(Fragment.size()));
  Writer.AddByte(ContentType);
  Writer.AddWord(Version);
  Writer.AddWord(static_cast<uint16_t>(Fragment.size()));
  Writer.AddBytes(Fragment);
  return Writer.Finish();
}
