// The handshake transcript and the key derivations of TLS 1.0 to 1.3. The transcript keeps the
// raw handshake messages instead of running hashes, so hashing can start before the suite (and
// with it the hash) is known, and any digest the protocol asks for can be produced: the
// suite's hash, MD5 || SHA-1 for TLS 1.0/1.1, and the HelloRetryRequest replacement.
// Malformed messages fail with alert 50, misuse of the derivations with alert 80.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "varrow/tls/Varrow.Tls.Types.h"

class TVarrowTlsTranscript {
 public:
  TVarrowTlsTranscript() = default;
  ~TVarrowTlsTranscript() { Clear(); }
  TVarrowTlsTranscript(const TVarrowTlsTranscript&) = delete;
  TVarrowTlsTranscript& operator=(const TVarrowTlsTranscript&) = delete;

  // One whole handshake message (type, 24-bit length, body); its length field must match.
  // At most 32 MiB in total. A failure leaves the transcript unchanged.
  void Add(std::span<const uint8_t> Message);
  TBytes Digest(TVarrowCryptoHashKind Hash) const;
  // MD5 of all bytes followed by SHA-1 of all bytes (36 bytes), for TLS 1.0 and 1.1.
  TBytes DigestLegacy() const;
  // Replaces the messages so far by the synthetic message_hash message (type 254).
  void ResetForHelloRetry(TVarrowCryptoHashKind Hash);
  void Clear();
  void Reserve(int64_t Count);

  int32_t UsedLength() const { return FUsed; }
  int32_t Capacity() const { return static_cast<int32_t>(FBytes.size()); }
  std::span<const uint8_t> Bytes() const { return std::span<const uint8_t>(FBytes.data(), static_cast<size_t>(FUsed)); }

 private:
  TBytes FBytes;
  int32_t FUsed = 0;
};

int VarrowTlsHashSize(TVarrowCryptoHashKind Hash);
// HKDF-Expand-Label of RFC 8446 7.1; Label is given without the "tls13 " prefix.
TBytes VarrowTls13ExpandLabel(TVarrowCryptoHashKind Hash, std::span<const uint8_t> Secret, std::string_view Label,
                              std::span<const uint8_t> Context, int64_t Length);
// Derive-Secret: takes the transcript hash, not the messages.
TBytes VarrowTls13DeriveSecret(TVarrowCryptoHashKind Hash, std::span<const uint8_t> Secret, std::string_view Label,
                               std::span<const uint8_t> TranscriptHash);
// The Finished verify_data for a traffic secret and the transcript hash.
TBytes VarrowTls13Finished(TVarrowCryptoHashKind Hash, std::span<const uint8_t> BaseKey,
                           std::span<const uint8_t> TranscriptHash);
// P_hash of RFC 5246 5 over Label || Seed.
TBytes VarrowTls12Prf(TVarrowCryptoHashKind Hash, std::span<const uint8_t> Secret, std::string_view Label,
                      std::span<const uint8_t> Seed, int64_t Length);
// The PRF of TLS 1.0 and 1.1: P_MD5 over the first half of the secret XOR P_SHA1 over the
// second (halves share the middle byte of an odd-length secret).
TBytes VarrowTls11Prf(std::span<const uint8_t> Secret, std::string_view Label, std::span<const uint8_t> Seed,
                      int64_t Length);
