// Server certificate verification for the TLS client: the chain the server sent (DER, leaf
// first, exactly as received) is checked against the trust anchors of this machine for the
// name the client asked for.
#pragma once

#include <string>
#include <vector>

#include "varrow/crypto/Varrow.Crypto.Types.h"

// Verifies Certificates (leaf first) for ServerName (a host name or an address literal) at the
// current time against the system trust anchors. Throws EVarrowTlsError carrying the alert that
// fits the failure; returns normally only when the chain is trusted and the name matches.
// Certificates is not changed.
void VarrowTlsVerifyServerCertificates(const std::vector<TBytes>& Certificates, const std::string& ServerName);
