// Varrow.Transport.Sync: the blocking byte stream the blocking clients talk through, its plain
// implementation over a connected TVarrowTcpSocket, and TLS over any inner stream. Failures of
// Read, Write and the TLS handshake are EVarrowException or one of its kinds, so the clients
// catch that one family; only wrong arguments raise something else.
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>

#include "base/Base.SecureBytes.h"
#include "varrow/Varrow.Sync.h"
#include "varrow/protocols/Varrow.Http.Protocol.h"

class TVarrowTlsClient;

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

// TLS over an inner stream: drives the handshake (at the first Handshake, Read or Write),
// encrypts what is written and decrypts what is read. Each Read, Write and Handshake as a whole
// is bounded by Timeout (0: no limit): every wait on the inner stream gets only what is left of
// the call's deadline, so a peer trickling bytes cannot stretch a call beyond it.
// Wrapping an open plain transport upgrades it in place (STARTTLS): the new transport owns the
// old one; the owner must have consumed every plain byte read before.
class TVarrowTlsTransport : public TVarrowStreamTransport {
 public:
  // A null inner raises std::invalid_argument "inner transport"; owns Inner once constructed.
  TVarrowTlsTransport(std::unique_ptr<TVarrowStreamTransport> TheInner, std::string_view ServerName);
  // Over a connected socket, wrapped in a TVarrowSocketTransport.
  TVarrowTlsTransport(std::unique_ptr<TVarrowTcpSocket> Socket, std::string_view ServerName);
  ~TVarrowTlsTransport() override;

  void Handshake();
  uint64_t Read(void* Buffer, uint64_t Count) override;
  void Write(const void* Buffer, uint64_t Count) override;
  // Sends close_notify (errors discarded) and closes the inner stream; does not wait for the
  // server's close_notify.
  void Close() override;
  bool Active() override;
  // A negative value raises std::out_of_range "timeout".
  void SetTimeout(int32_t Milliseconds) override;
  bool Secure() override;
  int32_t PeerCertificateCount() override;
  TVarrowBytes PeerCertificate(int32_t Index) override;

  std::unique_ptr<TVarrowStreamTransport> Inner;
  std::unique_ptr<TVarrowTlsClient> Client;

 private:
  void Initialize(std::unique_ptr<TVarrowStreamTransport> TheInner, std::string_view ServerName);
  void ArmDeadline();
  void ClampTimeout();
  void PumpOutgoing();
  void PumpHandshake();
  void ProcessReceived(uint64_t Count);
  [[noreturn]] void RaiseTlsFailure();
  uint64_t ReadPlain(void* Buffer, uint64_t Count);
  void WritePlain(const void* Buffer, uint64_t Count);

  TVarrowBytes FReadBuffer;
  TVarrowBytes FOutBuffer;
  TSecureBytes FPlainBuffer;
  int32_t FTimeout = 0;
  uint64_t FDeadline = 0;
  int32_t FAppliedTimeout = -1;
};
