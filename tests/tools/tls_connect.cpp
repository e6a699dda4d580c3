// tls_connect: connects our TLS client to HOST:PORT, completes the handshake, sends a request
// and prints the negotiated version, suite and group and the first bytes received. The server
// certificate is verified as the program does it, against SSL_CERT_FILE / SSL_CERT_DIR or the
// system bundle. On failure it prints the client's failure text and exits 1.
//
//   tls_connect HOST PORT [--name SERVERNAME] [--send TEXT] [--bytes N] [--wire PREFIX]
//
// --name   the server name sent and checked (default HOST)
// --send   the request text; \r and \n are understood (default "GET / HTTP/1.0\r\n\r\n")
// --bytes  how many received bytes to wait for and print (default 64)
// --wire   writes the raw bytes of each direction to PREFIX.c2s and PREFIX.s2c, so the records
//          can be checked against a server's key log
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "varrow/Varrow.Sync.h"
#include "varrow/tls/Varrow.Tls.h"

namespace {

struct TOptions {
  std::string Host;
  uint16_t Port = 0;
  std::string Name;
  std::string Send = "GET / HTTP/1.0\r\n\r\n";
  size_t Bytes = 64;
  std::string Wire;
};

const char* VersionName(TVarrowTlsVersion Version) {
  switch (Version) {
    case TVarrowTlsVersion::tvTls10: return "TLS 1.0";
    case TVarrowTlsVersion::tvTls11: return "TLS 1.1";
    case TVarrowTlsVersion::tvTls12: return "TLS 1.2";
    case TVarrowTlsVersion::tvTls13: return "TLS 1.3";
    default: return "none";
  }
}

const char* GroupName(uint16_t Group) {
  switch (Group) {
    case VarrowTlsGroupX25519: return "x25519";
    case VarrowTlsGroupSecp256r1: return "secp256r1";
    case VarrowTlsGroupSecp384r1: return "secp384r1";
    default: return "none";
  }
}

std::string Unescape(const std::string& Text) {
  std::string Out;
  for (size_t I = 0; I < Text.size(); ++I) {
    if (Text[I] == '\\' && I + 1 < Text.size() && (Text[I + 1] == 'r' || Text[I + 1] == 'n')) {
      Out += Text[++I] == 'r' ? '\r' : '\n';
    } else {
      Out += Text[I];
    }
  }
  return Out;
}

// Printable ASCII as it is, everything else as \xNN.
std::string Printable(const std::vector<uint8_t>& Bytes) {
  std::string Out;
  char Hex[5];
  for (uint8_t B : Bytes) {
    if (B >= 0x20 && B < 0x7F && B != '\\') {
      Out += static_cast<char>(B);
    } else {
      std::snprintf(Hex, sizeof Hex, "\\x%02X", B);
      Out += Hex;
    }
  }
  return Out;
}

bool ParseOptions(int Argc, char** Argv, TOptions& Options) {
  if (Argc < 3) return false;
  Options.Host = Argv[1];
  const int Port = std::atoi(Argv[2]);
  if (Port <= 0 || Port > 65535) return false;
  Options.Port = static_cast<uint16_t>(Port);
  Options.Name = Options.Host;
  for (int I = 3; I + 1 < Argc; I += 2) {
    const std::string Key = Argv[I];
    const std::string Value = Argv[I + 1];
    if (Key == "--name") Options.Name = Value;
    else if (Key == "--send") Options.Send = Unescape(Value);
    else if (Key == "--bytes") Options.Bytes = static_cast<size_t>(std::atol(Value.c_str()));
    else if (Key == "--wire") Options.Wire = Value;
    else return false;
  }
  return (Argc - 3) % 2 == 0;
}

// Drives one client over one socket and keeps a copy of every byte for --wire.
class TConnection {
 public:
  TConnection(TVarrowTcpSocket& Socket, TVarrowTlsClient& Client) : FSocket(Socket), FClient(Client) {}

  void Flush() {
    uint8_t Buffer[16384];
    while (FClient.PendingOutgoing() > 0) {
      const int32_t Count = FClient.TakeOutgoing(Buffer, 0, sizeof Buffer);
      FSent.insert(FSent.end(), Buffer, Buffer + Count);
      FSocket.Send(Buffer, static_cast<uint64_t>(Count));
    }
  }

  // False at the end of the stream.
  bool Receive() {
    uint8_t Buffer[16384];
    const uint64_t Count = FSocket.Receive(Buffer, sizeof Buffer);
    if (Count == 0) return false;
    FReceived.insert(FReceived.end(), Buffer, Buffer + Count);
    FClient.ProcessInput(std::span<const uint8_t>(Buffer, Count));
    return true;
  }

  void SaveWire(const std::string& Prefix) const {
    std::ofstream(Prefix + ".c2s", std::ios::binary).write(reinterpret_cast<const char*>(FSent.data()),
                                                           static_cast<std::streamsize>(FSent.size()));
    std::ofstream(Prefix + ".s2c", std::ios::binary).write(reinterpret_cast<const char*>(FReceived.data()),
                                                           static_cast<std::streamsize>(FReceived.size()));
  }

 private:
  TVarrowTcpSocket& FSocket;
  TVarrowTlsClient& FClient;
  std::vector<uint8_t> FSent;
  std::vector<uint8_t> FReceived;
};

int Fail(const TVarrowTlsClient& Client, const std::string& Otherwise) {
  if (Client.State() == TVarrowTlsClientState::tcsFailed)
    std::cout << "error: " << Client.FailureMessage() << "\nalert " << int(Client.FailureAlert()) << "\n";
  else
    std::cout << "error: " << Otherwise << "\n";
  return 1;
}

int Run(const TOptions& Options) {
  TVarrowTcpSocket Socket;
  Socket.SetConnectTimeout(5000);
  Socket.SetTimeout(10000);
  Socket.Connect(Options.Host, Options.Port);
  TVarrowTlsClient Client(Options.Name);
  TConnection Connection(Socket, Client);
  struct TWireGuard {
    const TConnection& C;
    const std::string& Prefix;
    ~TWireGuard() {
      if (!Prefix.empty()) C.SaveWire(Prefix);
    }
  } Wire{Connection, Options.Wire};

  Client.StartHandshake();
  Connection.Flush();
  while (Client.IsHandshaking()) {
    const bool Open = Connection.Receive();
    Connection.Flush();
    if (!Open) break;
  }
  if (!Client.HandshakeComplete()) return Fail(Client, "connection closed during the handshake");

  std::cout << "version " << VersionName(Client.Version()) << "\n";
  char Suite[8];
  std::snprintf(Suite, sizeof Suite, "0x%04X", Client.CipherSuite());
  std::cout << "suite " << Suite << "\n";
  std::cout << "group " << GroupName(Client.KeyExchangeGroup()) << "\n";
  std::cout << "ems " << (Client.ExtendedMasterSecret() ? "yes" : "no") << "\n";
  std::cout << "retry " << (Client.RetryReceived() ? "yes" : "no") << "\n";
  std::cout << "certificates " << Client.PeerCertificateCount() << "\n";

  Client.Write(std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(Options.Send.data()), Options.Send.size()));
  Connection.Flush();
  while (static_cast<size_t>(Client.PendingAppData()) < Options.Bytes && !Client.PeerClosed()) {
    if (!Connection.Receive()) break;
    Connection.Flush();
  }
  if (Client.State() == TVarrowTlsClientState::tcsFailed) return Fail(Client, "");
  std::vector<uint8_t> Data(std::min<size_t>(Options.Bytes, static_cast<size_t>(Client.PendingAppData())));
  Client.ReadAppData(Data, 0, static_cast<int64_t>(Data.size()));
  std::cout << "received " << Printable(Data) << "\n";
  Client.SendClose();
  Connection.Flush();
  return 0;
}

}  // namespace

int main(int Argc, char** Argv) {
  TOptions Options;
  if (!ParseOptions(Argc, Argv, Options)) {
    std::cerr << "usage: tls_connect HOST PORT [--name SERVERNAME] [--send TEXT] [--bytes N] [--wire PREFIX]\n";
    return 2;
  }
  try {
    return Run(Options);
  } catch (const std::exception& E) {
    std::cout << "error: " << E.what() << "\n";
    return 1;
  }
}
