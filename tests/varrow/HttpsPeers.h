// A small HTTPS and STARTTLS server for the network tests, written in python3 and trusting the
// test PKI's "rsa" leaf (which names localhost and 127.0.0.1). Modes:
//   https     HTTP/1.1 over TLS: "/big" answers 100000 bytes of 'x', "/bytes/N" N bytes of
//             BodyPattern, "/chunked/N" the same in chunks of changing sizes (each chunk sent on
//             its own, so records end inside and between chunks), "/gzip/N" the pattern gzipped
//             with Content-Encoding: gzip; POST echoes its body, any other path answers "hello
//             over tls"; every response closes the connection.
//   starttls  plain "220 ready", then on "STARTTLS" a plain "220 go" and TLS on the same
//             connection, where each line received is answered with "echo: " and the line.
// Listens on 127.0.0.1 only.
#pragma once

#include <sys/socket.h>

#include <atomic>
#include <fstream>
#include <string>

#include "LoopbackServer.h"
#include "tls/TlsPeers.h"

namespace httpspeer {

inline const char* const SERVER_SCRIPT = R"PY(
import gzip, socket, ssl, sys, threading
mode, port, cert, key = sys.argv[1], int(sys.argv[2]), sys.argv[3], sys.argv[4]
ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
ctx.load_cert_chain(cert, key)
listener = socket.socket()
listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
listener.bind(("127.0.0.1", port))
listener.listen(16)
print("READY", flush=True)

def pattern(n):
    return bytes(((i * 2654435761) >> 13) & 255 for i in range(n))

def send_chunked(conn, data):
    conn.sendall(b"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\nConnection: close\r\n\r\n")
    sizes, at, turn = [1, 8190, 16384, 3, 40000, 16377], 0, 0
    while at < len(data):
        part = data[at:at + sizes[turn % len(sizes)]]
        conn.sendall(b"%x\r\n" % len(part) + part + b"\r\n")
        at, turn = at + len(part), turn + 1
    conn.sendall(b"0\r\n\r\n")

def read_until(conn, marker):
    data = b""
    while marker not in data:
        part = conn.recv(4096)
        if not part:
            return None
        data += part
    return data

def https(raw):
    conn = ctx.wrap_socket(raw, server_side=True)
    data = read_until(conn, b"\r\n\r\n")
    if data is None:
        return
    head, _, body = data.partition(b"\r\n\r\n")
    lines = head.split(b"\r\n")
    method, path = lines[0].split(b" ")[0:2]
    length = 0
    for line in lines[1:]:
        name, _, value = line.partition(b":")
        if name.strip().lower() == b"content-length":
            length = int(value.strip())
    while len(body) < length:
        part = conn.recv(65536)
        if not part:
            break
        body += part
    extra = b""
    if method == b"POST":
        answer = body
    elif path.startswith(b"/chunked/"):
        send_chunked(conn, pattern(int(path[9:])))
        conn.unwrap()
        return
    elif path.startswith(b"/bytes/"):
        answer = pattern(int(path[7:]))
    elif path.startswith(b"/gzip/"):
        answer = gzip.compress(pattern(int(path[6:])), mtime=0)
        extra = b"Content-Encoding: gzip\r\n"
    elif path == b"/big":
        answer = b"x" * 100000
    else:
        answer = b"hello over tls"
    conn.sendall(b"HTTP/1.1 200 OK\r\nContent-Length: %d\r\n%sConnection: close\r\n\r\n" % (len(answer), extra)
                 + (b"" if method == b"HEAD" else answer))
    conn.unwrap()

def starttls(raw):
    raw.sendall(b"220 ready\r\n")
    if read_until(raw, b"\r\n") != b"STARTTLS\r\n":
        return
    raw.sendall(b"220 go\r\n")
    conn = ctx.wrap_socket(raw, server_side=True)
    while True:
        line = read_until(conn, b"\r\n")
        if line is None:
            return
        conn.sendall(b"echo: " + line)

def serve(raw):
    try:
        (https if mode == "https" else starttls)(raw)
    except Exception:
        pass
    finally:
        raw.close()

while True:
    raw, _ = listener.accept()
    threading.Thread(target=serve, args=(raw,), daemon=True).start()
)PY";

// Starts the server in Mode on a free loopback port; 0 when it could not start.
inline uint16_t Start(tlspeer::TServer& Server, const std::string& Mode, const std::string& Dir) {
  auto& Pki = tlspeer::TTestPki::Shared();
  if (!Pki.Ready() || !Pki.Make("rsa")) return 0;
  const std::string Script = Dir + "/server.py";
  std::ofstream(Script) << SERVER_SCRIPT;
  for (int Attempt = 0; Attempt < 3; ++Attempt) {
    const uint16_t Port = tlspeer::FreeLoopbackPort();
    if (Server.Start({"/usr/bin/python3", Script, Mode, std::to_string(Port), Pki.Cert("rsa"), Pki.Key("rsa")},
                     Dir + "/server-" + Mode + ".log", "READY"))
      return Port;
  }
  return 0;
}

// A TLS peer that never finishes its hello: after the client's hello it sends a handshake record
// header announcing 16384 bytes, then one byte every 50 ms, so that no single wait runs out and
// only the deadline of the whole call does. Outlasted is set when the client was still there
// after 15 s.
inline void TrickleHandshake(TServerConnection& Conn, std::atomic<bool>& Outlasted) {
  char Hello[4096];
  (void)::recv(Conn.Fd, Hello, sizeof Hello, 0);
  Conn.Write(std::string("\x16\x03\x03\x40\x00", 5));
  for (int I = 0; I < 300 && !Conn.Stop->load(); ++I) {
    if (!Conn.Write("a")) return;
    Conn.Pause(50);
  }
  Outlasted = true;
}

// The bytes "/bytes/N", "/chunked/N" and (before compression) "/gzip/N" carry.
inline std::string BodyPattern(size_t N) {
  std::string Out(N, '\0');
  for (size_t I = 0; I < N; ++I) Out[I] = static_cast<char>((uint64_t(I) * 2654435761u) >> 13);
  return Out;
}

}  // namespace httpspeer
