// TVarrowTlsRecordProtection: protects and unprotects TLS records in one direction under one
// set of traffic keys: AEAD records of TLS 1.3 (nonce from the IV and the sequence number,
// inner content type), AEAD records of TLS 1.2 (AES-GCM with an explicit nonce, ChaCha20 with
// the XOR nonce), and CBC records with HMAC for TLS 1.0 to 1.2 (MAC-then-encrypt, chained IV
// in TLS 1.0, a random explicit IV in 1.1 and 1.2). The client owns one object per direction
// and replaces it when the keys change; an object never changes its keys. One thread at a time.
//
// Received CBC records are checked without timing that depends on the padding: the padding
// scan always covers 256 bytes, the HMAC always runs the same number of compressions for a
// given record length (the Lucky Thirteen countermeasure), the received MAC is picked out of
// the record with masks, and padding and MAC failures give one and the same error.
#pragma once

#include <cstdint>
#include <memory>
#include <span>

#include "varrow/tls/Varrow.Tls.Types.h"

class TVarrowTlsRecordProtection {
 public:
  // Checks the key, IV and MAC key sizes against the suite and makes the cipher object.
  TVarrowTlsRecordProtection(TVarrowTlsVersion Version, const TVarrowTlsCipherInfo& Info,
                             std::span<const uint8_t> Key, std::span<const uint8_t> Iv,
                             std::span<const uint8_t> MacKey);
  ~TVarrowTlsRecordProtection();
  TVarrowTlsRecordProtection(const TVarrowTlsRecordProtection&) = delete;
  TVarrowTlsRecordProtection& operator=(const TVarrowTlsRecordProtection&) = delete;

  // One complete record (header included) protecting Plaintext (at most 16384 bytes) as
  // ContentType (21, 22 or 23); advances the sequence number.
  TBytes Seal(uint8_t ContentType, std::span<const uint8_t> Plaintext);
  // Authenticates and decrypts the fragment of one received record whose header gave
  // ContentType and RecordVersion; InnerType is the real content type. On failure Plaintext
  // is empty and the sequence number is unchanged.
  void Open(uint8_t ContentType, uint16_t RecordVersion, std::span<const uint8_t> Fragment, uint8_t& InnerType,
            TBytes& Plaintext);
  // Open without copies: the fragment is decrypted where it lies and the plaintext returned is
  // a part of it. On failure the fragment's bytes are spent (an AEAD record that fails
  // authentication is wiped, never left as plaintext) and the sequence number is unchanged.
  std::span<uint8_t> OpenInPlace(uint8_t ContentType, uint16_t RecordVersion, std::span<uint8_t> Fragment,
                                 uint8_t& InnerType);

  TVarrowTlsVersion Version() const { return FVersion; }
  const TVarrowTlsCipherInfo& Info() const { return FInfo; }
  uint64_t Sequence() const { return FSequence; }
  bool Exhausted() const { return FExhausted; }

 private:
  friend struct TVarrowTlsRecordProtectionTestAccess;

  void CheckSequence() const;
  void AdvanceSequence();
  void SequenceBytes(uint8_t* Out) const;
  TBytes XorNonce() const;
  TBytes BuildRecord(uint8_t ContentType, std::span<const uint8_t> Fragment) const;
  TBytes BuildMacInput(uint8_t ContentType, uint16_t Version, std::span<const uint8_t> Fragment) const;
  TBytes SealCbc(uint8_t ContentType, std::span<const uint8_t> Plaintext);
  TBytes SealAead(uint8_t ContentType, std::span<const uint8_t> Plaintext);
  TBytes OpenCbc(uint8_t ContentType, uint16_t RecordVersion, std::span<const uint8_t> Fragment);
  std::span<uint8_t> OpenTls13(uint8_t ContentType, uint16_t RecordVersion, std::span<uint8_t> Fragment,
                               uint8_t& InnerType);
  std::span<uint8_t> OpenTls12Aead(uint8_t ContentType, uint16_t RecordVersion, std::span<uint8_t> Fragment);

  TVarrowTlsVersion FVersion = TVarrowTlsVersion::tvNone;
  TVarrowTlsCipherInfo FInfo;
  std::unique_ptr<TVarrowCryptoCipher> FCipher;
  TBytes FIv;  // under TLS 1.0 CBC the running chained IV
  TBytes FMacKey;
  uint64_t FSequence = 0;
  bool FExhausted = false;
};

// HMAC(MacKey, Header || Length as 2 bytes big-endian || Data[0, Length)) for the record MAC
// of a CBC suite (SHA-1, SHA-256 or SHA-384), computed with the same memory accesses and the
// same number of compressions for every Length in [MinLength, Data.size()]: only Data.size()
// and MinLength, which are public, shape the work. Header is the sequence number, content type
// and version (11 bytes).
TBytes VarrowTlsCbcRecordMac(TVarrowCryptoHashKind Hash, std::span<const uint8_t> MacKey,
                             std::span<const uint8_t> Header, std::span<const uint8_t> Data, size_t Length,
                             size_t MinLength);
