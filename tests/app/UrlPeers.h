// A loopback HTTPS server for the URL client and the update check, in python3, with a leaf
// certificate of the test PKI (trusted through SSL_CERT_FILE) or one the PKI does not trust.
// It also listens for plain HTTP on a second port. Paths (every response closes the connection):
//   /files/NAME      200 with the bytes of the file NAME in the server's folder; 404 when absent
//   /status/CODE     CODE with the body "status CODE"
//   /hop/N           302 to /hop/N-1; /hop/0 answers 200 "arrived"
//   /to-plain        302 to the plain port's /files/version.txt
//   /binary          200 with bytes 00 ff fe 80 0a 00
//   /big/N           200 with N bytes of 'x', with a Content-Length
//   /stream/N        200 with N bytes of 'x', without a length (the end of the connection ends it)
//   /slow            200 after 20 seconds
// A query after the path is ignored. The plain port answers every path with 200 "plain".
#pragma once

#include <fstream>
#include <string>

#include "varrow/tls/TlsPeers.h"

namespace urlpeer {

inline const char* const SERVER_SCRIPT = R"PY(
import os, socket, ssl, sys, threading, time
tls_port, plain_port, cert, key, folder = int(sys.argv[1]), int(sys.argv[2]), sys.argv[3], sys.argv[4], sys.argv[5]
ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
ctx.load_cert_chain(cert, key)

def listen(port):
    s = socket.socket()
    s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    s.bind(("127.0.0.1", port))
    s.listen(16)
    return s

def read_head(conn):
    data = b""
    while b"\r\n\r\n" not in data:
        part = conn.recv(4096)
        if not part:
            return None
        data += part
    return data

def send(conn, code, body, headers=b"", length=True):
    head = b"HTTP/1.1 %d X\r\nConnection: close\r\n" % code + headers
    if length:
        head += b"Content-Length: %d\r\n" % len(body)
    conn.sendall(head + b"\r\n" + body)

def answer(conn, path):
    path = path.split("?")[0]
    if path.startswith("/files/"):
        name = os.path.join(folder, os.path.basename(path[7:]))
        if os.path.isfile(name):
            send(conn, 200, open(name, "rb").read())
        else:
            send(conn, 404, b"no such file")
    elif path.startswith("/status/"):
        code = int(path[8:])
        send(conn, code, b"status %d" % code)
    elif path.startswith("/hop/"):
        n = int(path[5:])
        if n == 0:
            send(conn, 200, b"arrived")
        else:
            send(conn, 302, b"", b"Location: /hop/%d\r\n" % (n - 1))
    elif path == "/to-plain":
        send(conn, 302, b"", b"Location: http://127.0.0.1:%d/files/version.txt\r\n" % plain_port)
    elif path == "/binary":
        send(conn, 200, b"\x00\xff\xfe\x80\n\x00")
    elif path.startswith("/big/"):
        send(conn, 200, b"x" * int(path[5:]))
    elif path.startswith("/stream/"):
        send(conn, 200, b"x" * int(path[8:]), length=False)
    elif path == "/slow":
        time.sleep(20)
        send(conn, 200, b"late")
    else:
        send(conn, 404, b"unknown path")

def serve(raw, tls):
    try:
        conn = ctx.wrap_socket(raw, server_side=True) if tls else raw
        head = read_head(conn)
        if head is None:
            return
        path = head.split(b"\r\n")[0].split(b" ")[1].decode()
        if tls:
            answer(conn, path)
        else:
            send(conn, 200, b"plain")
        if tls:
            conn.unwrap()
    except Exception:
        pass
    finally:
        raw.close()

def accept(listener, tls):
    while True:
        raw, _ = listener.accept()
        threading.Thread(target=serve, args=(raw, tls), daemon=True).start()

tls_listener, plain_listener = listen(tls_port), listen(plain_port)
threading.Thread(target=accept, args=(plain_listener, False), daemon=True).start()
print("READY", flush=True)
accept(tls_listener, True)
)PY";

// One server with its folder of files. Start with Leaf "rsa" for a trusted certificate or
// "unknownca" for one signed by a root nobody trusts.
class TUrlServer {
 public:
  // False when python3, openssl or a port was not to be had.
  bool Start(const std::string& Dir, const std::string& Leaf = "rsa") {
    FDir = Dir;
    auto& Pki = tlspeer::TTestPki::Shared();
    if (!Pki.Ready() || !Pki.Make(Leaf)) return false;
    const std::string Script = Dir + "/urlserver.py";
    std::ofstream(Script) << SERVER_SCRIPT;
    for (int Attempt = 0; Attempt < 3; ++Attempt) {
      FPort = tlspeer::FreeLoopbackPort();
      FPlainPort = tlspeer::FreeLoopbackPort();
      if (FPort == FPlainPort) continue;
      if (FServer.Start({"/usr/bin/python3", Script, std::to_string(FPort), std::to_string(FPlainPort), Pki.Cert(Leaf),
                         Pki.Key(Leaf), Dir},
                        Dir + "/urlserver-" + Leaf + ".log", "READY"))
        return true;
    }
    return false;
  }
  // Writes a file the server hands out under /files/Name.
  void Put(const std::string& Name, const std::string& Bytes) const {
    std::ofstream(FDir + "/" + Name, std::ios::binary) << Bytes;
  }
  std::string Url(const std::string& Path) const { return "https://127.0.0.1:" + std::to_string(FPort) + Path; }
  std::string PlainUrl(const std::string& Path) const {
    return "http://127.0.0.1:" + std::to_string(FPlainPort) + Path;
  }

 private:
  tlspeer::TServer FServer;
  std::string FDir;
  uint16_t FPort = 0, FPlainPort = 0;
};

}  // namespace urlpeer
