// Server certificate verification for the TLS client: the chain the server sent (DER, leaf
// first, exactly as received) is checked against the trust anchors of this machine for the
// name the client asked for. A path is built from the leaf through the certificates the server
// sent to a trust anchor (RFC 5280); every signature on it is checked over the raw to-be-signed
// bytes, every certificate must be within its validity period, every issuer a CA allowed to
// sign certificates within its path length, and the leaf must carry the server's name
// (RFC 6125). Failures raise EVarrowTlsError with the alert that fits:
//   bad_certificate (42)      malformed certificate, bad or refused signature, issuer not a CA,
//                             key usage or path length violated, unsupported critical extension
//   certificate_expired (45)  a certificate on the path is expired or not yet valid
//   certificate_unknown (46)  the leaf does not carry the server's name
//   unknown_ca (48)           no path ends at a trusted root
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "varrow/crypto/Varrow.Crypto.Types.h"
#include "varrow/tls/Varrow.Tls.Certificate.h"

// Parsed trust anchors. Anchors that do not parse are left out (and counted), so one odd root
// in a system bundle does not disable the others. Immutable once built; shared between threads.
class TVarrowTlsTrustAnchors {
 public:
  TVarrowTlsTrustAnchors() = default;
  explicit TVarrowTlsTrustAnchors(std::span<const std::vector<uint8_t>> DerCertificates);

  std::vector<std::unique_ptr<TVarrowTlsCertificate>> Certificates;
  int32_t Skipped = 0;
};

// The anchors of this machine (platform trust store: the system bundle, or SSL_CERT_FILE and
// SSL_CERT_DIR), parsed once per store contents.
std::shared_ptr<const TVarrowTlsTrustAnchors> VarrowTlsSystemTrustAnchors();

// Verifies Certificates (leaf first) for ServerName (a host name or an address literal) at the
// current time against the system trust anchors. Throws EVarrowTlsError carrying the alert that
// fits the failure; returns normally only when the chain is trusted and the name matches.
// Certificates is not changed.
void VarrowTlsVerifyServerCertificates(const std::vector<TBytes>& Certificates, const std::string& ServerName);

// The same against the given anchors at the given time (seconds since 1970-01-01 UTC).
void VarrowTlsVerifyServerCertificates(const std::vector<TBytes>& Certificates, const std::string& ServerName,
                                       const TVarrowTlsTrustAnchors& Anchors, int64_t UnixTime);

// RFC 6125 name checks on one certificate: iPAddress names for an address literal, dNSName
// names otherwise (case-insensitive; "*" only as the whole left-most label, matching exactly
// one label). An empty name matches nothing.
bool VarrowTlsCertificateMatchesName(const TVarrowTlsCertificate& Certificate, const std::string& ServerName);
