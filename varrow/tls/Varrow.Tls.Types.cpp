/*
 * Supplies the tables and byte handling that the TLS code builds on. A suite number and a version
 * are looked up in SuiteTable to fill the cipher description by which the record layer checks key
 * sizes and chooses CBC or AEAD. The byte queue keeps its live data between FHead and FTail in one
 * growing buffer: Append makes room through Compact, Take and Discard advance the head, and bytes
 * given up are wiped. The remaining helpers copy, compare and parse byte strings, with
 * VarrowTlsRangeFits as the shared bounds check.
 */
#include "varrow/tls/Varrow.Tls.Types.h"

#include <algorithm>
#include <cstring>
#include <string.h>

#include "base/Base.SecureBytes.h"

namespace {

using enum TVarrowCryptoHashKind;
using enum TVarrowCryptoCipherAlgorithm;
using enum TVarrowTlsKeyExchange;

// Which versions a suite may be used with.
enum class TSuiteVersions : uint8_t { svTls13, svTls12, svTls10To12 };

// One cipher suite as stored; VarrowTlsCipherInfo copies a row out and works out the parts that
// depend on the version.
struct TSuiteRow {
  uint16_t Suite;
  TSuiteVersions Versions;
  TVarrowTlsKeyExchange KeyExchange;
  uint8_t Authentication;
  TVarrowCryptoCipherAlgorithm Cipher;
  TVarrowCryptoHashKind Hash;
  int32_t KeyLength;
  int32_t AeadIvLength;  // AEAD suites; CBC suites derive theirs from the version
  // Zero marks an AEAD suite: IsCbc is derived from this field alone.
  int32_t BlockSize;
  // AEAD rows hold hkMd5 with a MacLength of 0 merely to fill the field; the record layer uses it
  // for CBC suites only.
  TVarrowCryptoHashKind MacHash;
  int32_t MacLength;
};

// Stored in the rows and passed on as plain numbers in Info.Authentication, so code that reads
// that field depends on these values.
constexpr uint8_t AuthNone = 0, AuthRsa = 1, AuthEc = 2;
using enum TSuiteVersions;

// The SHA-1 CBC suites carry SHA-256 as their handshake hash: it is the TLS 1.2 PRF and
// transcript hash; TLS 1.0 and 1.1 use MD5 and SHA-1 regardless.
constexpr TSuiteRow SuiteTable[] = {
    {0x1301, svTls13, tkxNone, AuthNone, caAes, hkSha256, 16, 12, 0, hkMd5, 0},
    {0x1302, svTls13, tkxNone, AuthNone, caAes, hkSha384, 32, 12, 0, hkMd5, 0},
    {0x1303, svTls13, tkxNone, AuthNone, caChaCha20Poly1305, hkSha256, 32, 12, 0, hkMd5, 0},
    {0xC02B, svTls12, tkxEcdhe, AuthEc, caAes, hkSha256, 16, 4, 0, hkMd5, 0},
    {0xC02C, svTls12, tkxEcdhe, AuthEc, caAes, hkSha384, 32, 4, 0, hkMd5, 0},
    {0xC02F, svTls12, tkxEcdhe, AuthRsa, caAes, hkSha256, 16, 4, 0, hkMd5, 0},
    {0xC030, svTls12, tkxEcdhe, AuthRsa, caAes, hkSha384, 32, 4, 0, hkMd5, 0},
    {0xCCA8, svTls12, tkxEcdhe, AuthRsa, caChaCha20Poly1305, hkSha256, 32, 12, 0, hkMd5, 0},
    {0xCCA9, svTls12, tkxEcdhe, AuthEc, caChaCha20Poly1305, hkSha256, 32, 12, 0, hkMd5, 0},
    {0x009C, svTls12, tkxRsa, AuthRsa, caAes, hkSha256, 16, 4, 0, hkMd5, 0},
    {0x009D, svTls12, tkxRsa, AuthRsa, caAes, hkSha384, 32, 4, 0, hkMd5, 0},
    {0x009E, svTls12, tkxDhe, AuthRsa, caAes, hkSha256, 16, 4, 0, hkMd5, 0},
    {0x009F, svTls12, tkxDhe, AuthRsa, caAes, hkSha384, 32, 4, 0, hkMd5, 0},
    {0xC023, svTls12, tkxEcdhe, AuthEc, caAes, hkSha256, 16, 0, 16, hkSha256, 32},
    {0xC024, svTls12, tkxEcdhe, AuthEc, caAes, hkSha384, 32, 0, 16, hkSha384, 48},
    {0xC027, svTls12, tkxEcdhe, AuthRsa, caAes, hkSha256, 16, 0, 16, hkSha256, 32},
    {0xC028, svTls12, tkxEcdhe, AuthRsa, caAes, hkSha384, 32, 0, 16, hkSha384, 48},
    {0x003C, svTls12, tkxRsa, AuthRsa, caAes, hkSha256, 16, 0, 16, hkSha256, 32},
    {0x003D, svTls12, tkxRsa, AuthRsa, caAes, hkSha256, 32, 0, 16, hkSha256, 32},
    {0x0067, svTls12, tkxDhe, AuthRsa, caAes, hkSha256, 16, 0, 16, hkSha256, 32},
    {0x006B, svTls12, tkxDhe, AuthRsa, caAes, hkSha256, 32, 0, 16, hkSha256, 32},
    {0xC009, svTls10To12, tkxEcdhe, AuthEc, caAes, hkSha256, 16, 0, 16, hkSha1, 20},
    {0xC00A, svTls10To12, tkxEcdhe, AuthEc, caAes, hkSha256, 32, 0, 16, hkSha1, 20},
    {0xC008, svTls10To12, tkxEcdhe, AuthEc, caTripleDes, hkSha256, 24, 0, 8, hkSha1, 20},
    {0xC013, svTls10To12, tkxEcdhe, AuthRsa, caAes, hkSha256, 16, 0, 16, hkSha1, 20},
    {0xC014, svTls10To12, tkxEcdhe, AuthRsa, caAes, hkSha256, 32, 0, 16, hkSha1, 20},
    {0xC012, svTls10To12, tkxEcdhe, AuthRsa, caTripleDes, hkSha256, 24, 0, 8, hkSha1, 20},
    {0x0033, svTls10To12, tkxDhe, AuthRsa, caAes, hkSha256, 16, 0, 16, hkSha1, 20},
    {0x0039, svTls10To12, tkxDhe, AuthRsa, caAes, hkSha256, 32, 0, 16, hkSha1, 20},
    {0x0016, svTls10To12, tkxDhe, AuthRsa, caTripleDes, hkSha256, 24, 0, 8, hkSha1, 20},
    {0x002F, svTls10To12, tkxRsa, AuthRsa, caAes, hkSha256, 16, 0, 16, hkSha1, 20},
    {0x0035, svTls10To12, tkxRsa, AuthRsa, caAes, hkSha256, 32, 0, 16, hkSha1, 20},
    {0x000A, svTls10To12, tkxRsa, AuthRsa, caTripleDes, hkSha256, 24, 0, 8, hkSha1, 20},
};
// Catches a row lost or added by accident; change the count together with the table.
static_assert(std::size(SuiteTable) == 33);

bool AllowsVersion(TSuiteVersions Versions, TVarrowTlsVersion Version) {
  using enum TVarrowTlsVersion;
  switch (Versions) {
    case svTls13: return Version == tvTls13;
    case svTls12: return Version == tvTls12;
    case svTls10To12: return Version == tvTls12 || Version == tvTls11 || Version == tvTls10;
  }
  // Reached only if Versions holds a value outside the enumeration.
  return false;
}

// The largest int32_t value, because the queue keeps its positions and capacity in 32 bits.
constexpr int64_t MaxArraySize = 2147483647;

[[noreturn]] void Fail(const char* Message, uint8_t Alert = taInternalError) { throw EVarrowTlsError(Message, Alert); }

}  // namespace

// Doubles from the larger of Current and Minimum until Needed fits: 0, 256 and 1000 give 256, 512,
// 1024. Above ExactAbove it returns Needed itself, so that doubling can't pass the caller's limit.
// At least one of Current and Minimum must be positive when Needed is, or the loop would double 0
// forever.
int64_t VarrowTlsGrowCapacity(int64_t Current, int64_t Minimum, int64_t Needed, int64_t ExactAbove) {
  int64_t Capacity = std::max(Current, Minimum);
  while (Capacity < Needed) {
    if (Capacity > ExactAbove) return Needed;
    Capacity *= 2;
  }
  return Capacity;
}

// Compares Count with what is left after Offset instead of adding the two, so huge values can't
// overflow. For Size 10 and Offset 8, a Count of 2 fits and 3 doesn't; Offset 10 with Count 0 is
// accepted.
bool VarrowTlsRangeFits(size_t Size, int64_t Offset, int64_t Count) {
  return Offset >= 0 && Count >= 0 && static_cast<uint64_t>(Offset) <= Size &&
         static_cast<uint64_t>(Count) <= Size - static_cast<uint64_t>(Offset);
}

// The views point to string literals and stay valid for the whole run; an unknown code gives an
// empty view.
std::string_view VarrowTlsAlertName(uint8_t Description) {
  // Every description of TLS 1.0 to 1.3, the withdrawn ones included: an old server may still
  // send them.
  switch (Description) {
    case 0: return "close_notify";
    case 10: return "unexpected_message";
    case 20: return "bad_record_mac";
    case 21: return "decryption_failed";
    case 22: return "record_overflow";
    case 30: return "decompression_failure";
    case 40: return "handshake_failure";
    case 41: return "no_certificate";
    case 42: return "bad_certificate";
    case 43: return "unsupported_certificate";
    case 44: return "certificate_revoked";
    case 45: return "certificate_expired";
    case 46: return "certificate_unknown";
    case 47: return "illegal_parameter";
    case 48: return "unknown_ca";
    case 49: return "access_denied";
    case 50: return "decode_error";
    case 51: return "decrypt_error";
    case 60: return "export_restriction";
    case 70: return "protocol_version";
    case 71: return "insufficient_security";
    case 80: return "internal_error";
    case 86: return "inappropriate_fallback";
    case 90: return "user_canceled";
    case 100: return "no_renegotiation";
    case 109: return "missing_extension";
    case 110: return "unsupported_extension";
    case 111: return "certificate_unobtainable";
    case 112: return "unrecognized_name";
    case 113: return "bad_certificate_status_response";
    case 114: return "bad_certificate_hash_value";
    case 115: return "unknown_psk_identity";
    case 116: return "certificate_required";
    case 120: return "no_application_protocol";
    default: return {};
  }
}

// Gives 0 for tvNone. For TLS 1.3 this is the real protocol number, which the record layer
// replaces by 0x0303 in record headers.
uint16_t VarrowTlsVersionCode(TVarrowTlsVersion Version) {
  switch (Version) {
    case TVarrowTlsVersion::tvTls12: return 0x0303;
    case TVarrowTlsVersion::tvTls13: return 0x0304;
    case TVarrowTlsVersion::tvTls11: return 0x0302;
    case TVarrowTlsVersion::tvTls10: return 0x0301;
    case TVarrowTlsVersion::tvNone: break;
  }
  return 0;
}

// Info is reset first, so after a false result it holds only the suite and version asked for. The
// IV length depends on both inputs: 0x002F gives 16 under TLS 1.0 but 0 under TLS 1.2, while
// 0x009C takes the 4 of its row.
bool VarrowTlsCipherInfo(uint16_t Suite, TVarrowTlsVersion Version, TVarrowTlsCipherInfo& Info) {
  Info = TVarrowTlsCipherInfo{};
  Info.Suite = Suite;
  Info.Version = Version;
  const auto Row = std::find_if(std::begin(SuiteTable), std::end(SuiteTable),
                                [Suite](const TSuiteRow& R) { return R.Suite == Suite; });
  // An unknown suite and a known one that the version doesn't permit are reported alike.
  if (Row == std::end(SuiteTable) || !AllowsVersion(Row->Versions, Version)) return false;
  Info.Cipher = Row->Cipher;
  Info.Hash = Row->Hash;
  Info.KeyLength = Row->KeyLength;
  Info.BlockSize = Row->BlockSize;
  Info.MacHash = Row->MacHash;
  Info.MacLength = Row->MacLength;
  Info.KeyExchange = Row->KeyExchange;
  Info.IsCbc = Row->BlockSize > 0;
  Info.Authentication = Row->Authentication;
  // TLS 1.0 chains the CBC IV from the key block; later versions send one per record.
  Info.IvLength = Info.IsCbc ? (Version == TVarrowTlsVersion::tvTls10 ? Row->BlockSize : 0) : Row->AeadIvLength;
  return true;
}

void VarrowTlsClearBytes(TBytes& Bytes) {
  // The wipe has to come before clear(), after which the old bytes are no longer elements of the
  // container.
  if (!Bytes.empty()) SecureWipe(Bytes.data(), Bytes.size());
  Bytes.clear();
  Bytes.shrink_to_fit();
}

// Gathers all differences before deciding, so the time doesn't show where the first mismatch lies.
// Different sizes return at once, so the sizes must not be secret.
bool VarrowTlsConstantTimeEqual(std::span<const uint8_t> A, std::span<const uint8_t> B) {
  if (A.size() != B.size()) return false;
  uint8_t Difference = 0;
  for (size_t I = 0; I < A.size(); ++I) Difference |= static_cast<uint8_t>(A[I] ^ B[I]);
  return Difference == 0;
}

// ---- TVarrowTlsByteQueue ----

void TVarrowTlsByteQueue::Append(std::span<const uint8_t> Source, int64_t Offset, int64_t Count) {
  if (!VarrowTlsRangeFits(Source.size(), Offset, Count)) Fail("TLS input range is out of bounds");
  if (Count == 0) return;
  // May move or replace the buffer, so FData and FTail are read only afterwards. For the same
  // reason Source must not point into this queue.
  Compact(Count);
  std::memcpy(FData.get() + FTail, Source.data() + Offset, static_cast<size_t>(Count));
  FTail += static_cast<int32_t>(Count);
}

// Moves out at most Count bytes and returns how many there were, 0 for an empty queue. A short
// result is normal; only a range outside Destination throws.
int32_t TVarrowTlsByteQueue::Take(std::span<uint8_t> Destination, int64_t Offset, int64_t Count) {
  if (!VarrowTlsRangeFits(Destination.size(), Offset, Count)) Fail("TLS output range is out of bounds");
  const int32_t Moved = static_cast<int32_t>(std::min<int64_t>(Count, this->Count()));
  if (Moved > 0) std::memcpy(Destination.data() + Offset, FData.get() + FHead, static_cast<size_t>(Moved));
  // Wipes the bytes just handed over and advances the head.
  Discard(Moved);
  return Moved;
}

// Start counts from the oldest live byte, not from the start of the buffer, and the queue keeps
// its contents.
TBytes TVarrowTlsByteQueue::CopyRange(int64_t Start, int64_t Count) const {
  if (!VarrowTlsRangeFits(static_cast<size_t>(this->Count()), Start, Count)) Fail("TLS buffer range is out of bounds");
  const auto* From = FData.get() + FHead + Start;
  return TBytes(From, From + Count);
}

// Gives write access to the live bytes without copying. The span is good only until a call that
// moves, wipes or frees the buffer, such as Append, Take, Discard or Clear.
std::span<uint8_t> TVarrowTlsByteQueue::Window(int64_t Start, int64_t Count) {
  if (!VarrowTlsRangeFits(static_cast<size_t>(this->Count()), Start, Count)) Fail("TLS buffer range is out of bounds");
  return std::span<uint8_t>(FData.get() + FHead + Start, static_cast<size_t>(Count));
}

uint8_t TVarrowTlsByteQueue::Peek(int64_t Position) const {
  if (Position < 0 || Position >= Count()) Fail("TLS buffer offset is out of bounds");
  return FData[static_cast<size_t>(FHead + Position)];
}

void TVarrowTlsByteQueue::Discard(int64_t Count) {
  if (Count < 0 || Count > this->Count()) Fail("TLS discard range is out of bounds");
  // The wipe must precede the head's advance, which is what locates the bytes.
  if (Count > 0) SecureWipe(FData.get() + FHead, static_cast<size_t>(Count));
  FHead += static_cast<int32_t>(Count);
  // An emptied queue starts again at the front, so the next Append has the full capacity without
  // moving anything.
  if (FHead == FTail) FHead = FTail = 0;
}

// Makes room for Extra bytes behind FTail by the cheapest means: nothing, then sliding the live
// bytes to the front, then a larger buffer. With capacity 256, head 200 and tail 250, a request
// for 100 finds 6 bytes free; sliding the 50 live bytes leaves 206, so nothing is allocated.
void TVarrowTlsByteQueue::Compact(int64_t Extra) {
  if (Extra < 0) Fail("Negative TLS buffer growth");
  if (Count() + Extra > MaxArraySize) Fail("TLS buffer size overflow");
  if (Capacity() - FTail >= Extra) return;
  const int32_t Live = Count();
  if (FHead > 0) {
    // The old and new places may overlap, which memcpy doesn't allow.
    std::memmove(FData.get(), FData.get() + FHead, static_cast<size_t>(Live));
    // Clears the leftover copies between the new end and the old tail.
    SecureWipe(FData.get() + Live, static_cast<size_t>(FTail - Live));
    FHead = 0;
    FTail = Live;
    if (Capacity() - FTail >= Extra) return;
  }
  // The last argument is 2^30 - 1: doubling a capacity up to that gives at most 2147483646, which
  // still fits int32_t.
  const int64_t Grown = VarrowTlsGrowCapacity(Capacity(), 256, Live + Extra, 1073741823);
  std::unique_ptr<uint8_t[]> Storage = std::make_unique_for_overwrite<uint8_t[]>(static_cast<size_t>(Grown));
  // FHead is 0 by now, either from the start or through the slide, so the live bytes begin at the
  // front of the buffer.
  if (Live > 0) std::memcpy(Storage.get(), FData.get(), static_cast<size_t>(Live));
  // Wipes and frees the old buffer and zeroes the counters, so it must follow the copy, and FTail
  // is set again from Live. If the allocation above throws, the queue still holds its data.
  Clear();
  FData = std::move(Storage);
  FCapacity = static_cast<int32_t>(Grown);
  FTail = Live;
}

void TVarrowTlsByteQueue::Clear() {
  // Covers the whole capacity, not only the live bytes.
  if (FData) SecureWipe(FData.get(), static_cast<size_t>(FCapacity));
  FData.reset();
  FCapacity = 0;
  FHead = FTail = 0;
}

// ---- byte helpers ----

TBytes CopyBytes(std::span<const uint8_t> Source) { return TBytes(Source.begin(), Source.end()); }

// Checks the range before forming iterators from it and throws if it reaches outside Source.
TBytes CopyByteRange(std::span<const uint8_t> Source, int64_t Offset, int64_t Count) {
  if (!VarrowTlsRangeFits(Source.size(), Offset, Count)) Fail("TLS byte range is out of bounds");
  return TBytes(Source.begin() + Offset, Source.begin() + Offset + Count);
}

TBytes JoinBytes(std::span<const uint8_t> A, std::span<const uint8_t> B) {
  // Adds in 64 bits and checks before anything is allocated.
  if (static_cast<uint64_t>(A.size()) + B.size() > static_cast<uint64_t>(MaxArraySize))
    Fail("TLS byte string size overflow");
  TBytes Out;
  Out.reserve(A.size() + B.size());
  Out.insert(Out.end(), A.begin(), A.end());
  Out.insert(Out.end(), B.begin(), B.end());
  return Out;
}

// Strips leading zero bytes from a big-endian number so that equal values have equal form; zero
// itself becomes an empty string.
TBytes NormalizeUnsigned(std::span<const uint8_t> Bytes) {
  size_t First = 0;
  while (First < Bytes.size() && Bytes[First] == 0) ++First;
  return TBytes(Bytes.begin() + First, Bytes.end());
}

// Once leading zeros are gone, the longer number is the larger, and only equal lengths need
// comparing byte by byte. 00 00 FF is less than 01 00 because it shrinks to one byte against two.
bool UnsignedLessThan(std::span<const uint8_t> A, std::span<const uint8_t> B) {
  const TBytes X = NormalizeUnsigned(A), Y = NormalizeUnsigned(B);
  if (X.size() != Y.size()) return X.size() < Y.size();
  return std::lexicographical_compare(X.begin(), X.end(), Y.begin(), Y.end());
}

// True for an empty span as well.
bool IsAllZero(std::span<const uint8_t> Bytes) {
  return std::all_of(Bytes.begin(), Bytes.end(), [](uint8_t B) { return B == 0; });
}

// Accepts exactly four decimal groups of one to three digits, each at most 255. Leading zeros are
// read as decimal, so 010 means 10. Address may be partly written when the result is false.
bool VarrowTlsParseIpv4Literal(std::string_view Text, uint8_t (&Address)[4]) {
  size_t Group = 0, Digits = 0;
  int Value = 0;
  // Runs one step past the text so that its end closes the last group just as a dot does.
  for (size_t I = 0; I <= Text.size(); ++I) {
    if (I == Text.size() || Text[I] == '.') {
      // Rejects an empty group, as in 1..2 or an empty text, and a fifth group before it could be
      // written outside Address.
      if (Digits == 0 || Group >= 4) return false;
      Address[Group++] = static_cast<uint8_t>(Value);
      Digits = 0;
      Value = 0;
      continue;
    }
    // Digits is counted only for real digits, and the fourth in a group fails, which also keeps
    // Value small.
    if (Text[I] < '0' || Text[I] > '9' || ++Digits > 3) return false;
    Value = Value * 10 + (Text[I] - '0');
    if (Value > 255) return false;
  }
  // Turns down texts with too few groups, such as 1.2.3.
  return Group == 4;
}
