// Varrow.Transport.Sync: the blocking byte stream the blocking clients talk through, and its
// plain implementation over a connected TVarrowTcpSocket. Failures of Read and Write are
// EVarrowException or one of its kinds, so the clients catch that one family; only wrong
// arguments raise something else. (The TLS transport over any inner stream comes with the
// TLS client.)
#pragma once

#include <cstdint>
#include <memory>

#include "varrow/Varrow.Sync.h"
#include "varrow/protocols/Varrow.Http.Protocol.h"

class TVarrowStreamTransport {
 public:
  TVarrowStreamTransport() = default;
  virtual ~TVarrowStreamTransport() = default;
  TVarrowStreamTransport(const TVarrowStreamTransport&) = delete;
  TVarrowStreamTransport& operator=(const TVarrowStreamTransport&) = delete;

  // Bytes read; 0 means end of stream.
  virtual uint64_t Read(void* Buffer, uint64_t Count) = 0;
  // Writes all bytes or raises.
  virtual void Write(const void* Buffer, uint64_t Count) = 0;
  virtual void Close() = 0;
  // The stream can still carry data.
  virtual bool Active() = 0;
  // The time limit of each following operation, in ms.
  virtual void SetTimeout(int32_t Milliseconds) = 0;
  virtual bool Secure() { return false; }
  virtual int32_t PeerCertificateCount() { return 0; }
  // The DER bytes of a server certificate; std::out_of_range "peer certificate index %d is out
  // of range" here.
  virtual TVarrowBytes PeerCertificate(int32_t Index);
};

class TVarrowSocketTransport : public TVarrowStreamTransport {
 public:
  // Takes ownership; a null socket raises std::invalid_argument "socket".
  explicit TVarrowSocketTransport(std::unique_ptr<TVarrowTcpSocket> TheSocket);

  uint64_t Read(void* Buffer, uint64_t Count) override { return Socket->Receive(Buffer, Count); }
  void Write(const void* Buffer, uint64_t Count) override { Socket->Send(Buffer, Count); }
  void Close() override { Socket->Close(); }
  bool Active() override { return Socket->Connected; }
  // SO_RCVTIMEO and SO_SNDTIMEO on the open socket at once.
  void SetTimeout(int32_t Milliseconds) override { Socket->SetTimeout(Milliseconds); }

  std::unique_ptr<TVarrowTcpSocket> Socket;
};
