#include "varrow/Varrow.Transport.Sync.h"

#include <stdexcept>
#include <string>

TVarrowBytes TVarrowStreamTransport::PeerCertificate(int32_t Index) {
  throw std::out_of_range("peer certificate index " + std::to_string(Index) + " is out of range");
}

TVarrowSocketTransport::TVarrowSocketTransport(std::unique_ptr<TVarrowTcpSocket> TheSocket)
    : Socket(std::move(TheSocket)) {
  if (!Socket) throw std::invalid_argument("socket");
}
