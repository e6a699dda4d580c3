// A scripted mail server for the mail tests: Debian's python3 with aiosmtpd, on 127.0.0.1
// only, using the test PKI's "rsa" leaf (localhost, 127.0.0.1; trusted through SSL_CERT_FILE).
// One process serves every mode on its own port:
//   starttls  STARTTLS offered; AUTH (PLAIN, LOGIN, CRAM-MD5, CRAM-SHA1, XOAUTH2) only after it
//   implicit  TLS from the first byte (port 465 style); AUTH offered
//   plain     no TLS at all; AUTH offered in the clear
//   badcert   STARTTLS with the "wrongname" leaf, which fails verification
//   inject    a fake server that answers STARTTLS with "220" and a plaintext reply in one packet
//   helo      a fake old server that refuses EHLO with 502 and takes HELO
//   relay     HTTPS: POST /common/sendmail stores the body and answers 202; any other path 400 "bad"
// Every server offers PIPELINING. An EHLO name "mechs-A.B" limits the AUTH line to A and B; a
// name holding "cramfail" makes CRAM refuse. RCPT refuses addresses holding "refuse" (550) and
// answers addresses holding "closing" with 421. The good credentials are USER and PASSWORD
// (XOAUTH2: USER and TOKEN).
//
// Logs go to <dir>/events.log (one line per EHLO, AUTH, MAIL, RCPT, RSET, injected session).
// Each accepted message is parsed with Python's email package into <dir>/msg-<n>.txt: envelope,
// headers (decoded) and one "part=" line per leaf part; relay bodies go to <dir>/relay-<n>.json.
#pragma once

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "tls/TlsPeers.h"

namespace smtppeer {

inline const char* const USER = "alice@example.test";
inline const char* const PASSWORD = "s3cret pass";
inline const char* const TOKEN = "ya29.token-123";

inline const char* const SERVER_SCRIPT = R"PY(
import asyncio, email, email.policy, hashlib, hmac, itertools, os, ssl, sys, threading
from base64 import b64decode
from http.server import BaseHTTPRequestHandler, HTTPServer
from aiosmtpd.smtp import SMTP, AuthResult, MISSING

args = dict(a.split("=", 1) for a in sys.argv[1:])
OUT = args["out"]
USER, PASSWORD, TOKEN = b"alice@example.test", b"s3cret pass", b"ya29.token-123"
counter = itertools.count(1)
relay_counter = itertools.count(1)
message_counter = itertools.count(1)

def log(line):
    with open(os.path.join(OUT, "events.log"), "a") as f:
        f.write(line + "\n")

def context(cert, key):
    ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    ctx.load_cert_chain(cert, key)
    return ctx

def secure(server):
    return (server._tls_protocol is not None
            or server.transport.get_extra_info("ssl_object") is not None)

def authenticator(server, session, envelope, mechanism, data):
    ok = data.login == USER and data.password == PASSWORD
    log("AUTH %s %s tls=%s" % (mechanism, "ok" if ok else "refused", secure(server)))
    return AuthResult(success=ok, handled=False)

async def cram(server, args, digest, name):
    challenge = b"<%d.%d@mx.test>" % (os.getpid(), next(counter) * 1000)
    answer = await server.challenge_auth(challenge)
    if answer is MISSING:
        return AuthResult(success=False, handled=False)
    user, _, mac = answer.partition(b" ")
    expected = hmac.new(PASSWORD, challenge, digest).hexdigest().encode()
    ok = (user == USER and hmac.compare_digest(mac, expected)
          and "cramfail" not in (server.session.host_name or ""))
    log("AUTH %s %s tls=%s" % (name, "ok" if ok else "refused", secure(server)))
    return AuthResult(success=ok, handled=False)

class Handler:
    async def handle_EHLO(self, server, session, envelope, hostname, responses):
        session.host_name = hostname
        result = []
        for r in responses:
            if r.startswith("250-AUTH ") and hostname.startswith("mechs-"):
                wanted = hostname[6:].split(".")
                keep = [m for m in r[9:].split() if m in wanted]
                if not keep:
                    continue
                r = "250-AUTH " + " ".join(keep)
            result.append(r)
        result.insert(len(result) - 1, "250-PIPELINING")
        log("EHLO %s tls=%s" % (hostname, secure(server)))
        return result

    async def auth_CRAM__MD5(self, server, args):
        return await cram(server, args, hashlib.md5, "CRAM-MD5")

    async def auth_CRAM__SHA1(self, server, args):
        return await cram(server, args, hashlib.sha1, "CRAM-SHA1")

    async def auth_XOAUTH2(self, server, args):
        given = b64decode(args[1]) if len(args) > 1 else b""
        ok = given == b"user=" + USER + b"\x01auth=Bearer " + TOKEN + b"\x01\x01"
        log("AUTH XOAUTH2 %s tls=%s" % ("ok" if ok else "refused", secure(server)))
        if not ok:
            await server.challenge_auth(b'{"status":"401"}')
        return AuthResult(success=ok, handled=False)

    async def handle_MAIL(self, server, session, envelope, address, options):
        pipelined = len(server._reader._buffer) > 0
        envelope.mail_from = address
        log("MAIL %s pipelined=%s" % (address, pipelined))
        return "250 OK"

    async def handle_RCPT(self, server, session, envelope, address, options):
        log("RCPT %s" % address)
        if "refuse" in address:
            return "550 5.1.1 no such user here"
        if "closing" in address:
            return "421 4.3.2 service shutting down"
        envelope.rcpt_tos.append(address)
        return "250 OK"

    async def handle_RSET(self, server, session, envelope):
        log("RSET")
        return "250 OK"

    async def handle_DATA(self, server, session, envelope):
        n = next(message_counter)
        msg = email.message_from_bytes(envelope.original_content, policy=email.policy.default)
        lines = ["mail_from=" + envelope.mail_from, "rcpt=" + ",".join(envelope.rcpt_tos),
                 "tls=%s" % secure(server), "header_names=" + ",".join(msg.keys()),
                 "defects=%d" % sum(len(p.defects) for p in msg.walk())]
        for name in ("From", "To", "Cc", "Subject", "Message-ID", "Date", "MIME-Version"):
            if msg[name] is not None:
                lines.append("%s=%s" % (name, str(msg[name])))
        for part in msg.walk():
            if part.is_multipart():
                lines.append("multipart=" + part.get_content_type())
                continue
            payload = part.get_payload(decode=True) or b""
            lines.append("part=%s;%s;%s;%s;%s" % (part.get_content_type(), part.get_content_charset() or "",
                         part.get_filename() or "", part.get_content_disposition() or "", payload.hex()))
        with open(os.path.join(OUT, "msg-%d.txt" % n), "w", encoding="utf-8") as f:
            f.write("\n".join(lines) + "\n")
        return "250 2.0.0 queued as %d" % n

async def inject(reader, writer):
    writer.write(b"220 mx.test ready\r\n")
    await reader.readline()
    writer.write(b"250-mx.test\r\n250-STARTTLS\r\n250 AUTH PLAIN\r\n")
    command = (await reader.readline()).strip().decode()
    writer.write(b"220 go ahead\r\n250-mx.test\r\n250 AUTH PLAIN LOGIN\r\n")
    await writer.drain()
    after = await reader.read(4096)
    log("INJECT %s then=%d" % (command, len(after)))
    writer.close()

async def helo_only(reader, writer):
    writer.write(b"220 mx.test old server\r\n")
    while True:
        line = (await reader.readline()).strip().decode()
        if not line:
            break
        log("OLD " + line)
        verb = line.split(" ")[0].upper()
        writer.write({"EHLO": b"502 5.5.1 unknown\r\n", "HELO": b"250 mx.test\r\n",
                      "QUIT": b"221 bye\r\n"}.get(verb, b"503 bad sequence\r\n"))
        await writer.drain()
    writer.close()

class Relay(BaseHTTPRequestHandler):
    def do_POST(self):
        body = self.rfile.read(int(self.headers.get("Content-Length", "0")))
        n = next(relay_counter)
        with open(os.path.join(OUT, "relay-%d.json" % n), "wb") as f:
            f.write(body)
        log("RELAY %s %s" % (self.path, self.headers.get("Content-Type")))
        code, answer = (202, b"queued") if self.path == "/common/sendmail" else (400, b"bad")
        self.send_response(code)
        self.send_header("Content-Length", str(len(answer)))
        self.send_header("Connection", "close")
        self.end_headers()
        self.wfile.write(answer)
    def log_message(self, *a):
        pass

good = context(args["cert"], args["key"])
bad = context(args["badcert"], args["badkey"])

def factory(tls, require_tls):
    return lambda: SMTP(Handler(), hostname="mx.test", tls_context=tls, auth_require_tls=require_tls,
                        authenticator=authenticator)

relay = HTTPServer(("127.0.0.1", int(args["relay"])), Relay)
relay.socket = good.wrap_socket(relay.socket, server_side=True)
threading.Thread(target=relay.serve_forever, daemon=True).start()

loop = asyncio.new_event_loop()
asyncio.set_event_loop(loop)
for make, port, tls in ((factory(good, True), "starttls", None), (factory(None, False), "implicit", good),
                        (factory(None, False), "plain", None), (factory(bad, True), "badport", None)):
    loop.run_until_complete(loop.create_server(make, "127.0.0.1", int(args[port]), ssl=tls))
loop.run_until_complete(asyncio.start_server(inject, "127.0.0.1", int(args["inject"])))
loop.run_until_complete(asyncio.start_server(helo_only, "127.0.0.1", int(args["helo"])))
print("READY", flush=True)
loop.run_forever()
)PY";

struct TPorts {
  uint16_t StartTls = 0, Implicit = 0, Plain = 0, BadCert = 0, Inject = 0, Relay = 0, Helo = 0;
};

// One running server process and its temporary folder; stopped and removed when destroyed.
class TSmtpServer {
 public:
  TSmtpServer() = default;
  TSmtpServer(const TSmtpServer&) = delete;
  TSmtpServer& operator=(const TSmtpServer&) = delete;
  ~TSmtpServer() {
    Stop();
    std::error_code Ec;
    if (!FDir.empty()) std::filesystem::remove_all(FDir, Ec);
  }

  // False when python3-aiosmtpd, openssl or the port binding is not available.
  bool Start() {
    std::string Template = (std::filesystem::temp_directory_path() / "hw-smtp-XXXXXX").string();
    if (mkdtemp(Template.data()) == nullptr) return false;
    FDir = Template;
    const std::string& Dir = FDir;
    auto& Pki = tlspeer::TTestPki::Shared();
    if (!Pki.Ready() || !Pki.Make("rsa") || !Pki.Make("wrongname")) return false;
    const std::string Script = Dir + "/smtpd.py";
    std::ofstream(Script) << SERVER_SCRIPT;
    for (int Attempt = 0; Attempt < 3; ++Attempt) {
      Ports = {tlspeer::FreeLoopbackPort(), tlspeer::FreeLoopbackPort(), tlspeer::FreeLoopbackPort(),
               tlspeer::FreeLoopbackPort(), tlspeer::FreeLoopbackPort(), tlspeer::FreeLoopbackPort(),
               tlspeer::FreeLoopbackPort()};
      const auto P = [](uint16_t Port) { return std::to_string(Port); };
      if (FServer.Start({"/usr/bin/python3", Script, "out=" + Dir, "cert=" + Pki.Cert("rsa"), "key=" + Pki.Key("rsa"),
                         "badcert=" + Pki.Cert("wrongname"), "badkey=" + Pki.Key("wrongname"),
                         "starttls=" + P(Ports.StartTls), "implicit=" + P(Ports.Implicit), "plain=" + P(Ports.Plain),
                         "badport=" + P(Ports.BadCert), "inject=" + P(Ports.Inject), "relay=" + P(Ports.Relay),
                         "helo=" + P(Ports.Helo)},
                        Dir + "/smtpd.log", "READY"))
        return true;
    }
    return false;
  }

  void Stop() { FServer.Stop(); }
  int MessageCount() const {
    int N = 0;
    while (std::filesystem::exists(FDir + "/msg-" + std::to_string(N + 1) + ".txt")) ++N;
    return N;
  }

  // The event lines logged so far.
  std::vector<std::string> Events() const { return Lines(FDir + "/events.log"); }
  bool HasEvent(const std::string& Line) const {
    for (const std::string& E : Events())
      if (E == Line) return true;
    return false;
  }
  std::string Log() const { return FServer.LogText(); }

  // The parsed message number N (from 1): "key" -> values in order ("part" repeats).
  std::multimap<std::string, std::string> Message(int N) const {
    std::multimap<std::string, std::string> Result;
    for (const std::string& Line : Lines(FDir + "/msg-" + std::to_string(N) + ".txt")) {
      const std::size_t Eq = Line.find('=');
      if (Eq != std::string::npos) Result.emplace(Line.substr(0, Eq), Line.substr(Eq + 1));
    }
    return Result;
  }
  static std::string One(const std::multimap<std::string, std::string>& M, const std::string& Key) {
    const auto It = M.find(Key);
    return It == M.end() ? std::string("<missing>") : It->second;
  }
  static std::vector<std::string> All(const std::multimap<std::string, std::string>& M, const std::string& Key) {
    std::vector<std::string> Result;
    for (auto [It, End] = M.equal_range(Key); It != End; ++It) Result.push_back(It->second);
    return Result;
  }
  std::string RelayBody(int N) const { return tlspeer::ReadText(FDir + "/relay-" + std::to_string(N) + ".json"); }

  TPorts Ports;

 private:
  static std::vector<std::string> Lines(const std::string& Path) {
    std::vector<std::string> Result;
    std::ifstream In(Path);
    for (std::string Line; std::getline(In, Line);) Result.push_back(Line);
    return Result;
  }

  std::string FDir;
  tlspeer::TServer FServer;
};

// Lower-case hexadecimal of a text's bytes, as the server writes part payloads.
inline std::string Hex(const std::string& Text) {
  static constexpr char Digits[] = "0123456789abcdef";
  std::string Result;
  for (unsigned char C : Text) {
    Result.push_back(Digits[C >> 4]);
    Result.push_back(Digits[C & 15]);
  }
  return Result;
}

}  // namespace smtppeer
