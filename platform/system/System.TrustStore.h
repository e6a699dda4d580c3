// System.TrustStore: the trusted root certificates of this machine as DER blobs, read from the
// system bundle (/etc/ssl/certs/ca-certificates.crt, PEM) or, like other Linux programs, from
// SSL_CERT_FILE (a PEM bundle) and SSL_CERT_DIR (colon-separated folders of hashed PEM files,
// "<8 hex digits>.<n>"). Nothing here interprets a certificate: the TLS code parses and checks
// them. Reading is bounded (file sizes, file and certificate counts, block sizes); what cannot
// be read is listed in Problems and left out.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

inline constexpr const char* DefaultTrustBundle = "/etc/ssl/certs/ca-certificates.crt";
inline constexpr const char* DefaultTrustDirectory = "/etc/ssl/certs";

struct TTrustStoreSources {
  std::string File;                      // a PEM bundle; empty for none
  std::vector<std::string> Directories;  // hashed folders
  bool operator==(const TTrustStoreSources&) const = default;
};

struct TTrustStore {
  TTrustStoreSources Sources;
  std::vector<std::vector<uint8_t>> Certificates;  // DER, in reading order, duplicates dropped
  std::vector<std::string> Problems;               // one text per file or block left out
};

// SSL_CERT_FILE and SSL_CERT_DIR when either is set (non-empty); otherwise the system bundle, or
// the system folder when the bundle does not exist.
TTrustStoreSources TrustStoreSourcesFromEnvironment();

// Reads the sources now.
TTrustStore LoadTrustStore(const TTrustStoreSources& Sources);

// The store for the current environment, read once and kept; read again only when
// SSL_CERT_FILE or SSL_CERT_DIR has changed since. Thread-safe; the result stays valid for as
// long as the caller holds it.
std::shared_ptr<const TTrustStore> SystemTrustStore();

// The DER of every "CERTIFICATE" block of PEM text; other blocks are skipped. Blocks that are
// not valid Base64 or exceed the size limit are left out with a text in Problems (when given).
std::vector<std::vector<uint8_t>> ReadPemCertificates(std::string_view Text, std::vector<std::string>* Problems);
