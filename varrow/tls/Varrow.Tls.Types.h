// What every layer of the TLS client shares: the error class with its alert code, the
// protocol versions, the cipher-suite table that tells the record layer and the handshake how
// to use each suite, wiping and constant-time helpers for secret bytes, the byte queue that
// buffers input, handshake fragments, output and decrypted data, and small byte helpers.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "base/Base.Exception.h"
#include "varrow/crypto/Varrow.Crypto.h"
#include "varrow/crypto/Varrow.Crypto.Types.h"

// TLS AlertDescription codes the client sends and understands.
enum TVarrowTlsAlert : uint8_t {
  taCloseNotify = 0,
  taUnexpectedMessage = 10,
  taBadRecordMac = 20,
  taRecordOverflow = 22,
  taHandshakeFailure = 40,
  taBadCertificate = 42,
  taCertificateExpired = 45,
  taCertificateUnknown = 46,
  taIllegalParameter = 47,
  taUnknownCa = 48,
  taDecodeError = 50,
  taDecryptError = 51,
  taProtocolVersion = 70,
  taInternalError = 80,
  taNoRenegotiation = 100,
  taMissingExtension = 109,
  taUnsupportedExtension = 110,
};

// Every failure inside the TLS client, the record layer, the message reader and writer and the
// transcript; the client answers it with a fatal alert carrying Alert.
class EVarrowTlsError : public Exception {
 public:
  EVarrowTlsError(const std::string& Message, uint8_t AAlert) : Exception(Message), Alert(AAlert) {}
  uint8_t Alert;
};

// TLS record content types.
enum : uint8_t {
  VarrowTlsContentAlert = 21,
  VarrowTlsContentHandshake = 22,
  VarrowTlsContentApplicationData = 23,
};

enum class TVarrowTlsVersion : uint8_t { tvNone, tvTls12, tvTls13, tvTls11, tvTls10 };
enum class TVarrowTlsKeyExchange : uint8_t { tkxNone, tkxEcdhe, tkxDhe, tkxRsa };

// The registered name of an alert description ("handshake_failure" for 40); empty for a code
// no TLS version defines.
std::string_view VarrowTlsAlertName(uint8_t Description);

// The wire word of a version (0x0301 to 0x0304); 0 for tvNone.
uint16_t VarrowTlsVersionCode(TVarrowTlsVersion Version);

// One suite as used with one version. A record that is not filled is all zero.
struct TVarrowTlsCipherInfo {
  uint16_t Suite = 0;
  TVarrowTlsVersion Version = TVarrowTlsVersion::tvNone;
  TVarrowCryptoCipherAlgorithm Cipher = TVarrowCryptoCipherAlgorithm::caAes;
  // Transcript hash, HKDF and TLS 1.3 key schedule, TLS 1.2 PRF.
  TVarrowCryptoHashKind Hash = TVarrowCryptoHashKind::hkMd5;
  int32_t KeyLength = 0;
  // The fixed IV from the key schedule: 12 for TLS 1.3 and ChaCha20 under TLS 1.2, 4 for
  // AES-GCM under TLS 1.2, 0 for CBC under TLS 1.1/1.2, the block size for CBC under TLS 1.0.
  int32_t IvLength = 0;
  int32_t BlockSize = 0;  // 0 for AEAD suites
  TVarrowCryptoHashKind MacHash = TVarrowCryptoHashKind::hkMd5;
  int32_t MacLength = 0;  // 0 for AEAD suites
  TVarrowTlsKeyExchange KeyExchange = TVarrowTlsKeyExchange::tkxNone;
  bool IsCbc = false;
  // The server key the suite needs: 1 RSA, 2 EC, 0 for TLS 1.3 suites.
  uint8_t Authentication = 0;
};

// Fills Info and returns true when Suite is one of the 33 known suites and may be used with
// Version; otherwise false, with Info zero except Suite and Version.
bool VarrowTlsCipherInfo(uint16_t Suite, TVarrowTlsVersion Version, TVarrowTlsCipherInfo& Info);

// Overwrites every byte with zero, then empties the array.
void VarrowTlsClearBytes(TBytes& Bytes);
// False at once for different lengths; otherwise compares every byte without early exit.
bool VarrowTlsConstantTimeEqual(std::span<const uint8_t> A, std::span<const uint8_t> B);

// A FIFO of bytes over one growable array. Bytes that leave the queue are overwritten with
// zeros, and so is the whole array when it is replaced or released; destruction clears the
// storage. Invariant: 0 <= Head <= Tail <= capacity; only [Head, Tail) is ever read, so the
// array is not cleared when it is made (records pass through these queues at full rate). A
// failed operation leaves the queue as it was. Not thread-safe: it belongs to one TLS client.
class TVarrowTlsByteQueue {
 public:
  TVarrowTlsByteQueue() = default;
  ~TVarrowTlsByteQueue() { Clear(); }
  TVarrowTlsByteQueue(const TVarrowTlsByteQueue&) = delete;
  TVarrowTlsByteQueue& operator=(const TVarrowTlsByteQueue&) = delete;

  int32_t Count() const { return FTail - FHead; }
  int32_t Capacity() const { return FCapacity; }
  int32_t Head() const { return FHead; }
  int32_t Tail() const { return FTail; }

  void Append(std::span<const uint8_t> Source, int64_t Offset, int64_t Count);
  void Append(std::span<const uint8_t> Source) { Append(Source, 0, static_cast<int64_t>(Source.size())); }
  // Moves up to Count bytes into Destination[Offset...]; returns how many were moved.
  int32_t Take(std::span<uint8_t> Destination, int64_t Offset, int64_t Count);
  TBytes CopyRange(int64_t Start, int64_t Count) const;
  // The live bytes [Start, Start + Count) where they lie, for work in place; valid until the
  // next Append, Compact or Clear.
  std::span<uint8_t> Window(int64_t Start, int64_t Count);
  uint8_t Peek(int64_t Position) const;
  void Discard(int64_t Count);
  // Makes room for Extra more bytes: first by moving the live bytes to the front, then by
  // doubling the capacity (from at least 256).
  void Compact(int64_t Extra);
  void Clear();

 private:
  std::unique_ptr<uint8_t[]> FData;
  int32_t FCapacity = 0;
  int32_t FHead = 0;
  int32_t FTail = 0;
};

// True when [Offset, Offset + Count) lies inside an array of Size bytes (no negative parts).
bool VarrowTlsRangeFits(size_t Size, int64_t Offset, int64_t Count);

// The capacity a growing buffer takes to hold Needed bytes: from Current (at least Minimum)
// it doubles, except that a capacity already above ExactAbove becomes exactly Needed.
int64_t VarrowTlsGrowCapacity(int64_t Current, int64_t Minimum, int64_t Needed, int64_t ExactAbove);

// Four decimal groups of one to three digits, each at most 255, and nothing else; fills
// Address when the text is such a literal.
bool VarrowTlsParseIpv4Literal(std::string_view Text, uint8_t (&Address)[4]);

// Byte helpers of the TLS client.
TBytes CopyBytes(std::span<const uint8_t> Source);
// "TLS byte range is out of bounds" unless [Offset, Offset + Count) lies in Source.
TBytes CopyByteRange(std::span<const uint8_t> Source, int64_t Offset, int64_t Count);
// A followed by B; "TLS byte string size overflow" past 2147483647 bytes.
TBytes JoinBytes(std::span<const uint8_t> A, std::span<const uint8_t> B);
// A copy without leading zero bytes (all zeros give an empty array).
TBytes NormalizeUnsigned(std::span<const uint8_t> Bytes);
// Compares two big-endian unsigned numbers; only for public values (not constant time).
bool UnsignedLessThan(std::span<const uint8_t> A, std::span<const uint8_t> B);
bool IsAllZero(std::span<const uint8_t> Bytes);
