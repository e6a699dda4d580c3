// TVarrowTlsCertificate: the fields of one DER X.509 certificate that the server chain checks
// need (raw to-be-signed bytes, issuer and subject names, validity, signature, public key, basic
// constraints, key usage, subject alternative names), read with the ASN.1 reader. Parsing is
// strict DER and bounded; anything malformed is refused with bad_certificate, never half-read.
// A parsed certificate is immutable and may be shared between threads.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "varrow/crypto/Varrow.Crypto.Types.h"
#include "varrow/tls/Varrow.Tls.Keys.h"

// Key usage bits (RFC 5280 4.2.1.3), bit 0 being the first bit of the BIT STRING.
enum : uint16_t {
  VarrowTlsKeyUsageDigitalSignature = 1u << 0,
  VarrowTlsKeyUsageKeyCertSign = 1u << 5,
};

class TVarrowTlsCertificate {
 public:
  // Raises EVarrowTlsError (alert 42) "Malformed certificate: ..." for anything that is not a
  // DER X.509 certificate of version 1 to 3 with well-formed extensions.
  static std::unique_ptr<TVarrowTlsCertificate> Parse(std::span<const uint8_t> Der);

  TBytes Der;         // the whole certificate as given
  TBytes ToBeSigned;  // the tbsCertificate element, header included: what the signature covers
  TBytes Issuer;      // the issuer Name element (DER), compared byte for byte with subjects
  TBytes Subject;
  int Version = 1;
  int64_t NotBefore = 0;  // seconds since 1970-01-01 00:00:00 UTC
  int64_t NotAfter = 0;

  std::string SignatureAlgorithm;  // dotted OID of the outer signature algorithm
  TBytes SignatureParameters;      // its parameters element (DER), empty when absent
  TBytes Signature;                // the signature value without the unused-bits octet

  // The subject public key; null with KeyError set when the key type is not supported (such a
  // certificate can still be a leaf whose key the caller refuses later, but never an issuer).
  std::unique_ptr<TVarrowTlsPeerKey> PublicKey;
  std::string KeyError;

  bool HasBasicConstraints = false;
  bool IsCa = false;
  int32_t PathLenConstraint = -1;  // -1: no limit
  bool HasKeyUsage = false;
  uint16_t KeyUsage = 0;
  std::vector<std::string> DnsNames;   // dNSName subject alternative names as written
  std::vector<TBytes> IpAddresses;     // iPAddress subject alternative names (4 or 16 bytes)
  std::vector<std::string> UnsupportedCriticalExtensions;  // dotted OIDs

  std::string CommonName;        // the subject's first common name, printable, for error texts
  std::string IssuerCommonName;  // the same of the issuer

  bool IsSelfIssued() const { return Issuer == Subject; }
  // The common name (of the subject or the issuer), or "(no common name)" when there is none.
  std::string DisplayName() const;
  std::string IssuerDisplayName() const;
};

// UTCTime (YYMMDDHHMMSSZ) or GeneralizedTime (YYYYMMDDHHMMSSZ) text as seconds since the Unix
// epoch; false for any other form or an impossible date.
bool VarrowTlsParseCertificateTime(std::span<const uint8_t> Text, bool Generalized, int64_t& Seconds);
