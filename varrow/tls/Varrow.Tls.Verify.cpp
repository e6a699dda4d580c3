#include "varrow/tls/Varrow.Tls.Verify.h"

#include "varrow/tls/Varrow.Tls.Types.h"

// Until path building and name checks exist every server is refused, so no connection can
// pass as authenticated without them.
void VarrowTlsVerifyServerCertificates(const std::vector<TBytes>&, const std::string&) {
  throw EVarrowTlsError("Server certificate verification is not available", taUnknownCa);
}
