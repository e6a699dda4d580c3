#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "varrow/protocols/Varrow.Http.Protocol.h"

namespace {

struct TUrlRow {
  const char* Text;
  bool Ok;
  const char* Scheme;
  const char* Host;
  uint16_t Port;
  const char* Target;
  const char* User;
  const char* Password;
  bool Bracketed;
  const char* Why;
};

TEST(VarrowParseUrl, Table) {
  const TUrlRow Rows[] = {
      {"HTTP://Host", true, "http", "Host", 80, "/", "", "", false, "scheme folded, host kept, defaults"},
      {"http://host?x=1#frag", true, "http", "host", 80, "/?x=1", "", "", false, "query gets a slash, fragment cut"},
      {"http://host/a b", true, "http", "host", 80, "/a%20b", "", "", false, "blank in the path encoded"},
      {"http://ho st/", false, "", "", 0, "", "", "", false, "blank in the authority"},
      {"https://u%40x:p%3Ab@host:8443/", true, "https", "host", 8443, "/", "u@x", "p:b", false, "user info decoded"},
      {"http://a@b@host/", true, "http", "host", 80, "/", "a@b", "", false, "the last at sign splits"},
      {"http://u%zz@host/", true, "http", "host", 80, "/", "u%zz", "", false, "a bad escape stays literal"},
      {"http://[::1]:8080/", true, "http", "::1", 8080, "/", "", "", true, "bracketed IPv6"},
      {"http://[]/", false, "", "", 0, "", "", "", false, "empty brackets"},
      {"http://[::1]x/", false, "", "", 0, "", "", "", false, "text after the bracket"},
      {"http://[::1/", false, "", "", 0, "", "", "", false, "no closing bracket"},
      {"http://host:/", false, "", "", 0, "", "", "", false, "empty port"},
      {"http://host:0/", false, "", "", 0, "", "", "", false, "port 0"},
      {"http://host:65536/", false, "", "", 0, "", "", "", false, "port too large"},
      {"http://host:0080/", true, "http", "host", 80, "/", "", "", false, "leading zeros"},
      {"http://host:8a/", false, "", "", 0, "", "", "", false, "port not numeric"},
      {"ftp://host/", false, "", "", 0, "", "", "", false, "ftp is no HTTP scheme"},
      {"://host", false, "", "", 0, "", "", "", false, "empty scheme"},
      {"host/path", false, "", "", 0, "", "", "", false, "no scheme"},
      {"http://", false, "", "", 0, "", "", "", false, "empty host"},
      {"http://:80/", false, "", "", 0, "", "", "", false, "empty host with port"},
      {"http://host/\x01", false, "", "", 0, "", "", "", false, "control character"},
      {"http://host/\x7f", false, "", "", 0, "", "", "", false, "DEL"},
      {"http://h%41st/p%20q", true, "http", "h%41st", 80, "/p%20q", "", "", false, "escapes stay as written"},
  };
  for (const TUrlRow& Row : Rows) {
    SCOPED_TRACE(Row.Why);
    TVarrowUrl Url;
    const bool Ok = VarrowParseUrl(Row.Text, Url);
    ASSERT_EQ(Ok, Row.Ok);
    if (!Ok) continue;
    EXPECT_EQ(Url.Scheme, Row.Scheme);
    EXPECT_EQ(Url.Host, Row.Host);
    EXPECT_EQ(Url.Port, Row.Port);
    EXPECT_EQ(Url.Target, Row.Target);
    EXPECT_EQ(Url.UserName, Row.User);
    EXPECT_EQ(Url.Password, Row.Password);
    EXPECT_EQ(Url.BracketedHost, Row.Bracketed);
  }
}

TEST(VarrowUrlAuthority, DefaultPortLeftOut) {
  const struct {
    const char* Url;
    const char* Authority;
  } Rows[] = {{"http://host/", "host"}, {"http://host:8080/", "host:8080"}, {"https://[::1]:8443/", "[::1]:8443"},
              {"https://host:443/", "host"}, {"https://host:80/", "host:80"}};
  for (const auto& Row : Rows) {
    SCOPED_TRACE(Row.Url);
    TVarrowUrl Url;
    ASSERT_TRUE(VarrowParseUrl(Row.Url, Url));
    EXPECT_EQ(VarrowUrlAuthority(Url), Row.Authority);
  }
}

TEST(VarrowUrlForMessage, HidesThePassword) {
  const struct {
    const char* Text;
    const char* Shown;
  } Rows[] = {
      {"http://user:secret@host/", "http://user:***@host/"},
      {"http://us er:se cret@ho st/p", "http://us er:***@ho st/p"},
      {"http://user@host/", "http://user@host/"},
      // A password may hold "/", "?", "#" and "@": from the first ":" to the last "@" is hidden,
      // even where that hides more than a password.
      {"http://a:b@c@host:81/x@y", "http://a:***@y"},
      {"http://host:81/a:b@c", "http://host:***@c"},
      {"http://u:p/?#@x@host/", "http://u:***@host/"},
      {"u:secret@host", "u:***@host"},
      {"http://host:81/a", "http://host:81/a"},
      {"not a url", "not a url"},
  };
  for (const auto& Row : Rows) {
    SCOPED_TRACE(Row.Text);
    EXPECT_EQ(VarrowUrlForMessage(Row.Text), Row.Shown);
  }
}

TEST(VarrowHttpText, Routines) {
  int64_t Value = -1;
  EXPECT_TRUE(VarrowHttpParseDigits("0000000000000000000001", Value));
  EXPECT_EQ(Value, 1);
  EXPECT_TRUE(VarrowHttpParseDigits("999999999999999999", Value));
  EXPECT_EQ(Value, 999999999999999999);
  EXPECT_FALSE(VarrowHttpParseDigits("1000000000000000000", Value)) << "19 significant digits";
  EXPECT_FALSE(VarrowHttpParseDigits("", Value));
  EXPECT_FALSE(VarrowHttpParseDigits("+1", Value));
  EXPECT_FALSE(VarrowHttpParseDigits(" 1", Value));
  EXPECT_TRUE(VarrowHttpParseDigits("000", Value));
  EXPECT_EQ(Value, 0);

  EXPECT_TRUE(VarrowHttpSameText("Content-LENGTH", "content-length"));
  EXPECT_FALSE(VarrowHttpSameText("a", "ab"));
  EXPECT_FALSE(VarrowHttpSameText("\xC4", "\xE4")) << "only ASCII letters fold";
  EXPECT_EQ(VarrowHttpLastToken("gzip, chunked, ,"), "chunked");
  EXPECT_EQ(VarrowHttpLastToken(" , "), "");
  EXPECT_EQ(VarrowHttpSanitize("a\r\nb"), "a  b");
  EXPECT_EQ(VarrowHttpEncodeTarget("/a b\n"), "/a%20b%20");
  EXPECT_EQ(VarrowHttpDecodeUserInfo("a%2"), "a%2");
  EXPECT_EQ(VarrowHttpDecodeUserInfo("%41%4a%"), "AJ%");
  EXPECT_EQ(VarrowBase64Encode(""), "");
  EXPECT_EQ(VarrowBase64Encode("f"), "Zg==");
  EXPECT_EQ(VarrowBase64Encode("fo"), "Zm8=");
  EXPECT_EQ(VarrowBase64Encode("foo"), "Zm9v");
  EXPECT_EQ(VarrowBase64Encode("foobar"), "Zm9vYmFy");

  std::size_t Position = 0;
  std::string Token;
  std::vector<std::string> Tokens;
  while (VarrowHttpNextToken(",a , ,b,", Position, Token)) Tokens.push_back(Token);
  EXPECT_EQ(Tokens, (std::vector<std::string>{"a", "", "b"}));
}

TEST(TVarrowHttpHeaders, ListOperations) {
  TVarrowHttpHeaders H;
  EXPECT_FALSE(H.AppendToLast("x"));
  H.Add("Connection", "");
  H.Add("X-A", "1");
  H.Add("connection", "Keep-Alive");
  H.Add("CONNECTION", "");
  EXPECT_EQ(H.IndexOf("x-a"), 1);
  EXPECT_EQ(H.Get("Connection"), "");
  EXPECT_EQ(H.Combined("Connection"), "Keep-Alive, ") << "leading empty values vanish, later ones stay";
  EXPECT_TRUE(H.HasToken("connection", "keep-alive"));
  EXPECT_FALSE(H.HasToken("connection", "close"));
  EXPECT_TRUE(H.AppendToLast("  more  "));
  EXPECT_EQ(H.GetValue(3), "more");
  EXPECT_TRUE(H.AppendToLast("again"));
  EXPECT_EQ(H.GetValue(3), "more again");
  for (int I = 0; I < 50; ++I) H.Add("N", "v");
  EXPECT_EQ(H.Count(), 54);
  H.Clear();
  EXPECT_EQ(H.Count(), 0);
  EXPECT_EQ(H.IndexOf("X-A"), -1);
}

TEST(TVarrowHttpRequest, BuildsTheHead) {
  TVarrowHttpRequest R;
  ASSERT_TRUE(VarrowParseUrl("http://example.test:8080/a b?q", R.Url));
  R.UserAgent = "UA";
  EXPECT_EQ(R.Build(),
            "GET /a%20b?q HTTP/1.1\r\nHost: example.test:8080\r\nConnection: close\r\nUser-Agent: UA\r\n\r\n");

  R.Method = "POST";
  R.ContentType = "application/json";
  EXPECT_EQ(R.Build(),
            "POST /a%20b?q HTTP/1.1\r\nHost: example.test:8080\r\nConnection: close\r\nUser-Agent: UA\r\n"
            "Content-Length: 0\r\n\r\n")
      << "a bodiless POST sends Content-Length 0 and no Content-Type";

  R.ContentLength = 12;
  R.KeepAlive = true;
  R.UserName = "Aladdin";
  R.Password = "open sesame";
  R.Headers.Add("host", "other\r\nX-Injected: 1");
  R.Headers.Add("X-Extra", "v");
  EXPECT_EQ(R.Build(),
            "POST /a%20b?q HTTP/1.1\r\nConnection: keep-alive\r\nUser-Agent: UA\r\n"
            "Content-Type: application/json\r\nContent-Length: 12\r\n"
            "Authorization: Basic QWxhZGRpbjpvcGVuIHNlc2FtZQ==\r\n"
            "host: other  X-Injected: 1\r\nX-Extra: v\r\n\r\n")
      << "the caller's Host replaces the default at the caller's position, line breaks neutralised";

  TVarrowHttpRequest Empty;
  Empty.Method = "GE\r\nT";
  EXPECT_EQ(Empty.Build().substr(0, 20), "GE  T / HTTP/1.1\r\nHo");
}

// ---- Response parser -----------------------------------------------------------------------

struct TParseResult {
  std::vector<TVarrowHttpParseEvent> Events;  // hpeHeaders, hpeComplete, hpeError (body pieces folded)
  std::string Body;
  int32_t Status = 0;
  std::string Error;
  bool KeepAlive = false;
};

// Feeds Input in pieces of Step bytes (0: all at once), keeping unconsumed bytes as a real
// caller does; Finish when the input ends and the response is not complete yet.
TParseResult RunParser(TVarrowHttpResponseParser& P, const std::string& Input, std::size_t Step, bool CallFinish) {
  TParseResult R;
  std::string Pending;
  std::size_t Offset = 0;
  bool Finished = false;
  auto Record = [&](TVarrowHttpParseEvent E) {
    if (E == TVarrowHttpParseEvent::hpeBody || E == TVarrowHttpParseEvent::hpeNone) return;
    if (!R.Events.empty() && R.Events.back() == E) return;
    R.Events.push_back(E);
  };
  while (!Finished) {
    const bool Last = Offset >= Input.size();
    if (!Last) {
      const std::size_t N = Step == 0 ? Input.size() : std::min(Step, Input.size() - Offset);
      Pending.append(Input, Offset, N);
      Offset += N;
    }
    for (;;) {
      uint64_t Consumed = 0;
      const auto E = P.Parse(reinterpret_cast<const uint8_t*>(Pending.data()), Pending.size(), Consumed);
      if (E == TVarrowHttpParseEvent::hpeBody) R.Body.append(reinterpret_cast<const char*>(P.Chunk), P.ChunkLength);
      Pending.erase(0, Consumed);
      Record(E);
      if (E == TVarrowHttpParseEvent::hpeComplete || E == TVarrowHttpParseEvent::hpeError) {
        Finished = true;
        break;
      }
      if (E == TVarrowHttpParseEvent::hpeNone) break;
    }
    if (!Finished && Last) {
      if (CallFinish) Record(P.Finish());
      Finished = true;
    }
  }
  R.Status = P.StatusCode;
  R.Error = P.ErrorText;
  R.KeepAlive = P.KeepAlive;
  return R;
}

using E = TVarrowHttpParseEvent;

struct TParseRow {
  const char* Why;
  std::string Input;
  const char* Method;
  std::vector<E> Events;
  int32_t Status;
  std::string Body;
  std::string Error;
};

std::vector<TParseRow> ParseRows() {
  const std::vector<E> Ok = {E::hpeHeaders, E::hpeComplete};
  const std::vector<E> HeadersThenError = {E::hpeHeaders, E::hpeError};
  const std::vector<E> Error = {E::hpeError};
  return {
      {"CR LF", "HTTP/1.1 200 OK\r\nContent-Length: 3\r\n\r\nabc", "GET", Ok, 200, "abc", ""},
      {"bare LF", "HTTP/1.1 200 OK\nContent-Length: 3\n\nabc", "GET", Ok, 200, "abc", ""},
      {"empty lines before the status line", "\r\n\nHTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n", "GET", Ok, 200, "",
       ""},
      {"interim 100", "HTTP/1.1 100 Continue\r\nX-Interim: 1\r\n\r\nHTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nhi",
       "GET", Ok, 200, "hi", ""},
      {"HTTP/2", "HTTP/2 200\r\n\r\n", "GET", Error, 0, "", "not an HTTP/1.x response"},
      {"not HTTP", "SSH-2.0-OpenSSH_9.2\r\n", "GET", Error, 0, "", "not an HTTP/1.x response"},
      {"HTTP/1.2", "HTTP/1.2 200 OK\r\n\r\n", "GET", Error, 0, "", "unsupported HTTP version"},
      {"four digits", "HTTP/1.1 2000 OK\r\n\r\n", "GET", Error, 0, "", "malformed status code"},
      {"two digits", "HTTP/1.1 20 OK\r\n\r\n", "GET", Error, 0, "", "malformed status code"},
      {"no blank after the version", "HTTP/1.1-200 OK\r\n\r\n", "GET", Error, 0, "", "malformed status line"},
      {"blanks and no code", "HTTP/1.1         \r\n\r\n", "GET", Error, 0, "", "malformed status line"},
      {"code 000 accepted", "HTTP/1.1 000 Odd\r\nContent-Length: 0\r\n\r\n", "GET", Ok, 0, "", ""},
      {"Content-Length twice, same", "HTTP/1.1 200 OK\r\nContent-Length: 5\r\nContent-Length: 5\r\n\r\nhello", "GET",
       Ok, 200, "hello", ""},
      {"Content-Length conflicting", "HTTP/1.1 200 OK\r\nContent-Length: 5, 6\r\n\r\n", "GET", Error, 200, "",
       "conflicting Content-Length values"},
      {"Content-Length malformed", "HTTP/1.1 200 OK\r\nContent-Length: 5x\r\n\r\n", "GET", Error, 200, "",
       "malformed Content-Length"},
      {"Content-Length negative", "HTTP/1.1 200 OK\r\nContent-Length: -1\r\n\r\n", "GET", Error, 200, "",
       "malformed Content-Length"},
      {"Content-Length empty", "HTTP/1.1 200 OK\r\nContent-Length:\r\n\r\n", "GET", Error, 200, "",
       "empty Content-Length"},
      {"Content-Length huge", "HTTP/1.1 200 OK\r\nContent-Length: 16777217\r\n\r\n", "GET", Error, 200, "",
       "Content-Length exceeds 16777216 bytes"},
      {"whitespace before the colon, framing header", "HTTP/1.1 200 OK\r\nContent-Length : 5\r\n\r\n", "GET", Error,
       200, "", "whitespace before the colon on Content-Length"},
      {"whitespace before the colon, Transfer-Encoding", "HTTP/1.1 200 OK\r\nTransfer-Encoding\t: chunked\r\n\r\n",
       "GET", Error, 200, "", "whitespace before the colon on Transfer-Encoding"},
      {"whitespace before the colon, other header", "HTTP/1.1 200 OK\r\nX-Test : 1\r\nContent-Length: 0\r\n\r\n",
       "GET", Ok, 200, "", ""},
      {"lines without colon ignored", "HTTP/1.1 200 OK\r\nnonsense\r\n:empty\r\nContent-Length: 1\r\n\r\nz", "GET", Ok,
       200, "z", ""},
      {"continuation before any header", "HTTP/1.1 200 OK\r\n folded\r\n\r\n", "GET", Error, 200, "",
       "continuation line before any header"},
      {"chunked", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nhello\r\n1a;name=value\r\n"
       "abcdefghijklmnopqrstuvwxyz\r\n0\r\nX-Trailer: t\r\n\r\n",
       "GET", Ok, 200, "helloabcdefghijklmnopqrstuvwxyz", ""},
      {"chunk size with trailing blank", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n1a \r\n"
       "abcdefghijklmnopqrstuvwxyz\r\n0\r\n\r\n",
       "GET", Ok, 200, "abcdefghijklmnopqrstuvwxyz", ""},
      {"gzip, chunked is chunked", "HTTP/1.1 200 OK\r\nTransfer-Encoding: gzip, chunked\r\n\r\n2\r\nok\r\n0\r\n\r\n",
       "GET", Ok, 200, "ok", ""},
      {"chunked, gzip reads until close", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked, gzip\r\n\r\n2\r\nok",
       "GET", Ok, 200, "2\r\nok", ""},
      {"chunk size 0x1a", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n0x1a\r\n", "GET", HeadersThenError,
       200, "", "malformed chunk size"},
      {"chunk size empty", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n\r\n", "GET", HeadersThenError, 200,
       "", "malformed chunk size"},
      {"chunk size 16 digits", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n1000000000000000\r\n", "GET",
       HeadersThenError, 200, "", "malformed chunk size"},
      {"chunk terminator", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n2\r\nokxy\r\n", "GET",
       HeadersThenError, 200, "ok", "malformed chunk terminator"},
      {"HEAD ignores Content-Length", "HTTP/1.1 200 OK\r\nContent-Length: 1000\r\n\r\n", "HEAD", Ok, 200, "", ""},
      {"204 has no body", "HTTP/1.1 204 No Content\r\nContent-Length: 10\r\n\r\n", "GET", Ok, 204, "", ""},
      {"304 has no body", "HTTP/1.1 304 Not Modified\r\nTransfer-Encoding: chunked\r\n\r\n", "GET", Ok, 304, "", ""},
      {"until close", "HTTP/1.0 200 OK\r\n\r\nall of it", "GET", Ok, 200, "all of it", ""},
      // A header block that never ends is an incomplete response, whatever it announced.
      {"status line only, then the end", "HTTP/1.0 200 OK\n", "GET", Error, 200, "",
       "connection closed before the response was complete"},
      {"a header, then the end", "HTTP/1.1 200 OK\r\nServer: x\r\n", "GET", Error, 200, "",
       "connection closed before the response was complete"},
      {"Content-Length 0, then the end", "HTTP/1.1 200 OK\r\nContent-Length: 0\r\n", "GET", Error, 200, "",
       "connection closed before the response was complete"},
      {"end inside a header line", "HTTP/1.0 200 OK\r\nConnection: clo", "GET", Error, 200, "",
       "connection closed before the response was complete"},
      {"cut short", "HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\nabc", "GET", HeadersThenError, 200, "abc",
       "connection closed before the response was complete"},
      {"nothing at all", "", "GET", Error, 0, "", "connection closed before the response was complete"},
      {"cut inside the chunks", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nhel", "GET",
       HeadersThenError, 200, "hel", "connection closed before the response was complete"},
  };
}

TEST(TVarrowHttpResponseParser, Table) {
  for (const TParseRow& Row : ParseRows()) {
    for (std::size_t Step : {std::size_t{0}, std::size_t{1}, std::size_t{7}}) {
      SCOPED_TRACE(std::string(Row.Why) + ", step " + std::to_string(Step));
      TVarrowHttpResponseParser P;
      P.Reset(Row.Method);
      const TParseResult R = RunParser(P, Row.Input, Step, true);
      EXPECT_EQ(R.Events, Row.Events);
      EXPECT_EQ(R.Status, Row.Status);
      EXPECT_EQ(R.Body, Row.Body);
      EXPECT_EQ(R.Error, Row.Error);
    }
  }
}

TEST(TVarrowHttpResponseParser, InterimHeadersAreDropped) {
  TVarrowHttpResponseParser P;
  const TParseResult R =
      RunParser(P, "HTTP/1.1 100 Continue\r\nX-Interim: 1\r\n\r\nHTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n", 0, true);
  EXPECT_EQ(R.Status, 200);
  EXPECT_FALSE(P.Headers.Contains("X-Interim"));
  EXPECT_EQ(P.Headers.Count(), 1);
}

TEST(TVarrowHttpResponseParser, KeepAliveRules) {
  const struct {
    const char* Input;
    bool KeepAlive;
    const char* Why;
  } Rows[] = {
      {"HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n", true, "1.1 defaults to keep"},
      {"HTTP/1.1 200 OK\r\nConnection: Close\r\nContent-Length: 0\r\n\r\n", false, "1.1 close"},
      {"HTTP/1.0 200 OK\r\nContent-Length: 0\r\n\r\n", false, "1.0 defaults to close"},
      {"HTTP/1.0 200 OK\r\nConnection: foo, keep-alive\r\nContent-Length: 0\r\n\r\n", true, "1.0 keep-alive token"},
      {"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\nContent-Length: 3\r\n\r\n0\r\n\r\n", false,
       "chunked with Content-Length"},
      {"HTTP/1.1 101 Switching\r\n\r\n", false, "101"},
  };
  for (const auto& Row : Rows) {
    SCOPED_TRACE(Row.Why);
    TVarrowHttpResponseParser P;
    const TParseResult R = RunParser(P, Row.Input, 0, false);
    EXPECT_EQ(R.Events.back(), E::hpeComplete);
    EXPECT_EQ(R.KeepAlive, Row.KeepAlive);
  }
}

TEST(TVarrowHttpResponseParser, FoldedLinesJoinTheirHeader) {
  TVarrowHttpResponseParser P;
  RunParser(P, "HTTP/1.1 200 OK\r\nX-Long: one\r\n  two\r\n\tthree\r\nContent-Length: 0\r\n\r\n", 0, true);
  EXPECT_EQ(P.Headers.Get("X-Long"), "one two three");
}

// Every limit: exactly at the limit passes, one past fails with its text.
TEST(TVarrowHttpResponseParser, Limits) {
  const std::string Head = "HTTP/1.1 200 OK\r\n";
  const std::string Value8192(8192 - 3, 'v');  // "X: " + value = 8192 bytes before the LF
  const std::string Value8193(8193 - 3, 'v');
  auto ManyHeaders = [](int N) {
    std::string S;
    for (int I = 0; I < N; ++I) S += "H" + std::to_string(I) + ": x\r\n";
    return S;
  };
  auto Block = [](int TotalBytes) {
    // Header lines of 1000 bytes with LF, padded to TotalBytes, after the 16-byte status line.
    std::string S;
    int Left = TotalBytes - 16;
    int I = 0;
    while (Left > 0) {
      const int Line = std::min(Left, 1000);
      std::string L = "B" + std::to_string(I++) + ":";
      L.append(static_cast<std::size_t>(Line - 1) - L.size(), 'x');
      L += "\n";
      S += L;
      Left -= Line;
    }
    return S;
  };
  struct TRow {
    const char* Why;
    std::string Input;
    std::string Error;
  };
  const TRow Rows[] = {
      {"line of 8192", Head + "X: " + Value8192 + "\nContent-Length: 0\r\n\r\n", ""},
      {"line of 8193", Head + "X: " + Value8193 + "\n", "header line exceeds 8192 bytes"},
      {"100 fields", Head + ManyHeaders(99) + "Content-Length: 0\r\n\r\n", ""},
      {"101 fields", Head + ManyHeaders(100) + "Content-Length: 0\r\n\r\n", "more than 100 header fields"},
      {"folded lines do not count", Head + ManyHeaders(99) + " folded\r\nContent-Length: 0\r\n\r\n", ""},
      {"header block of 65536", "HTTP/1.1 200 OK\n" + Block(65536 - 1) + "\n", ""},
      {"header block of 65537", "HTTP/1.1 200 OK\n" + Block(65536) + "\n", "header block exceeds 65536 bytes"},
      {"chunked body past the limit",
       Head + "Transfer-Encoding: chunked\r\n\r\n1000000\r\n" + std::string(16777216, 'a') + "\r\n1\r\nb\r\n0\r\n\r\n",
       "body exceeds 16777216 bytes"},
      {"until-close body past the limit", "HTTP/1.0 200 OK\r\n\r\n" + std::string(16777217, 'a'),
       "body exceeds 16777216 bytes"},
      {"chunk-size line of its own budget",
       Head + "Transfer-Encoding: chunked\r\n\r\n1;" + std::string(8000, 'e') + "\r\nx\r\n1;" +
           std::string(8000, 'e') + "\r\ny\r\n0\r\n\r\n",
       ""},
  };
  for (const TRow& Row : Rows) {
    SCOPED_TRACE(Row.Why);
    TVarrowHttpResponseParser P;
    const TParseResult R = RunParser(P, Row.Input, 0, true);
    EXPECT_EQ(R.Error, Row.Error);
    EXPECT_EQ(R.Events.back(), Row.Error.empty() ? E::hpeComplete : E::hpeError);
  }
}

TEST(TVarrowHttpResponseParser, LimitsAcrossCalls) {
  // A line split over two calls is carried and still bounded.
  TVarrowHttpResponseParser P;
  const std::string Input = "HTTP/1.1 200 OK\r\nX: " + std::string(9000, 'v');
  const TParseResult R = RunParser(P, Input, 1000, false);
  EXPECT_EQ(R.Error, "header line exceeds 8192 bytes");
}

TEST(TVarrowHttpResponseParser, NoBodyLimitWhenZero) {
  TVarrowHttpResponseParser P;
  P.Reset("GET");
  P.MaxBodySize = 0;
  const TParseResult R =
      RunParser(P, "HTTP/1.1 200 OK\r\nContent-Length: 16777300\r\n\r\n" + std::string(16777300, 'a'), 0, true);
  EXPECT_EQ(R.Events.back(), E::hpeComplete);
  EXPECT_EQ(R.Body.size(), 16777300u);
}

TEST(TVarrowHttpResponseParser, FailureIsFinalUntilReset) {
  TVarrowHttpResponseParser P;
  uint64_t Consumed = 0;
  const std::string Bad = "HTTP/9 x\r\n\r\n";
  EXPECT_EQ(P.Parse(reinterpret_cast<const uint8_t*>(Bad.data()), Bad.size(), Consumed), E::hpeError);
  P.Fail("second");
  EXPECT_EQ(P.ErrorText, "not an HTTP/1.x response") << "the first text stays";
  EXPECT_EQ(P.Parse(nullptr, 0, Consumed), E::hpeError);
  EXPECT_EQ(P.Finish(), E::hpeError);
  P.Reset("GET");
  const std::string Good = "HTTP/1.1 204 No Content\r\n\r\n";
  EXPECT_EQ(P.Parse(reinterpret_cast<const uint8_t*>(Good.data()), Good.size(), Consumed), E::hpeHeaders);
  EXPECT_EQ(P.Parse(nullptr, 0, Consumed), E::hpeComplete);
}

}  // namespace
