// Varrow.Http.Protocol: the HTTP/1.1 pieces shared by the asynchronous and the blocking
// clients: the URL record and its parser, the ordered header list, the request-head builder
// and the incremental response parser with its fixed limits. Text is handled as bytes: no
// character-set conversion, and name comparisons fold only ASCII A-Z.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

using TVarrowBytes = std::vector<uint8_t>;

// ---- Text routines -------------------------------------------------------------------------

// Same length and equal after folding A-Z to a-z (no other folding).
bool VarrowHttpSameText(std::string_view A, std::string_view B);
// 80 for "http", 443 for "https" (any letter case), else 0.
uint16_t VarrowHttpDefaultPort(std::string_view Scheme);
TVarrowBytes VarrowHttpStringToBytes(std::string_view Text);
std::string VarrowHttpBytesToString(const TVarrowBytes& Bytes);
// 0-15 for a hexadecimal digit, -1 otherwise.
int VarrowHttpHexDigit(char C);
// "%" and two hex digits become that byte; a "%" without two hex digits stays literal.
std::string VarrowHttpDecodeUserInfo(std::string_view Text);
// Skips commas from Position (0-based); false at the end. Otherwise Token runs to the next
// comma or the end, trimmed of characters up to the blank, and Position stays on that comma.
bool VarrowHttpNextToken(std::string_view Text, std::size_t& Position, std::string& Token);
// The last non-empty comma-separated token, or empty.
std::string VarrowHttpLastToken(std::string_view Text);
// Decimal digits only, leading zeros skipped, at most 18 significant digits.
bool VarrowHttpParseDigits(std::string_view Text, int64_t& Value);
// CR and LF become blanks, so no value can add a header line or end the head early.
std::string VarrowHttpSanitize(std::string_view Text);
// VarrowHttpSanitize, then every blank becomes "%20".
std::string VarrowHttpEncodeTarget(std::string_view Text);
// RFC 4648 Base64 with padding, no line breaks.
std::string VarrowBase64Encode(std::string_view Data);
// Trims characters up to the blank (code 32 and below) from both ends.
std::string_view VarrowHttpTrim(std::string_view Text);

// ---- URL -----------------------------------------------------------------------------------

struct TVarrowUrl {
  std::string Scheme;      // lower case: "http" or "https"
  std::string Host;        // for a bracketed IPv6 literal the text between the brackets
  uint16_t Port = 0;       // 1-65535; the scheme's default when none was written
  std::string Target;      // path and query, begins with "/", no fragment, blanks encoded
  std::string UserName;    // percent-decoded
  std::string Password;    // percent-decoded
  bool BracketedHost = false;
};

// False for anything but an absolute http or https URL with a host and a valid port; Url is
// then undefined.
bool VarrowParseUrl(std::string_view Text, TVarrowUrl& Url);
// The URL text as error messages show it: a password in the user information is replaced by
// "***" (also in text that does not parse), so no message carries it in the clear.
std::string VarrowUrlForMessage(std::string_view Text);
// The host as a "Host" header writes it: brackets kept, ":port" only when not the default.
std::string VarrowUrlAuthority(const TVarrowUrl& Url);

// ---- Header list ---------------------------------------------------------------------------

struct TVarrowHttpHeaderItem {
  std::string Name;
  std::string Value;
};

// Ordered, duplicates allowed, names stored as added; lookups fold ASCII letter case.
class TVarrowHttpHeaders {
 public:
  void Add(std::string_view Name, std::string_view Value);
  // Empties the list and keeps its capacity.
  void Clear();
  int32_t Count() const { return FCount; }
  int32_t IndexOf(std::string_view Name) const;
  bool Contains(std::string_view Name) const { return IndexOf(Name) >= 0; }
  // The first match's value, or empty.
  std::string Get(std::string_view Name) const;
  // All matches' values joined by ", " (empty values before the first non-empty one vanish).
  std::string Combined(std::string_view Name) const;
  bool HasToken(std::string_view Name, std::string_view Token) const;
  const std::string& GetName(int32_t Index) const { return FItems[Index].Name; }
  const std::string& GetValue(int32_t Index) const { return FItems[Index].Value; }
  // Appends the trimmed text to the last value (one blank between); false on an empty list.
  bool AppendToLast(std::string_view Text);

 private:
  std::vector<TVarrowHttpHeaderItem> FItems;
  int32_t FCount = 0;
};

// ---- Request-head builder ------------------------------------------------------------------

class TVarrowHttpRequest {
 public:
  // Extra headers from the caller. One of the builder's own names here replaces the default
  // line of that name, at the caller's position.
  TVarrowHttpHeaders Headers;
  std::string Method;
  TVarrowUrl Url;
  int64_t ContentLength = 0;
  bool KeepAlive = false;
  std::string UserAgent;
  std::string ContentType;
  std::string UserName;
  std::string Password;

  // Sets the request line's method and URL and the credentials: those written in the URL win
  // over the client's own UserName/Password.
  void Prepare(const std::string& TheMethod, const TVarrowUrl& TheUrl, const std::string& ClientUser,
               const std::string& ClientPassword);
  // The request line, the header lines and the empty line; the body is not part of it.
  std::string Build() const;
};

// ---- Response parser -----------------------------------------------------------------------

enum class TVarrowHttpParseState : uint8_t {
  hpsStatusLine = 0,
  hpsHeaders = 1,
  hpsBody = 2,        // body of known length
  hpsUntilClose = 3,  // body ends when the connection closes
  hpsChunkSize = 4,
  hpsChunkData = 5,
  hpsChunkEnd = 6,    // the line break after a chunk's data
  hpsTrailers = 7,
  hpsDone = 8,
  hpsFailed = 9,
};

enum class TVarrowHttpBodyMode : uint8_t { hbmNone = 0, hbmLength = 1, hbmChunked = 2, hbmUntilClose = 3 };

enum class TVarrowHttpParseEvent : uint8_t {
  hpeNone = 0,      // more input needed
  hpeHeaders = 1,   // the final header section is complete
  hpeBody = 2,      // one piece of body is available in Chunk/ChunkLength
  hpeComplete = 3,
  hpeError = 4,     // ErrorText says why
};

// An incremental HTTP/1.0 and 1.1 response parser: strict where framing is at stake (status
// line, Content-Length, chunk sizes), tolerant elsewhere (bare LF, folded lines, empty lines
// before the status line, interim 1xx responses). Every limit is checked before memory grows;
// body bytes are never copied (Chunk points into the caller's input).
//
// States: status line -> headers (-> status line again after a 1xx) -> one of
//   done | body -> done | until close -> done [Finish] |
//   chunk size -> chunk data -> chunk end -> ... -> (size 0) trailers -> done.
// hpsFailed is final until Reset.
class TVarrowHttpResponseParser {
 public:
  TVarrowHttpResponseParser();

  // Prepares for a response to Method; the limits keep their values.
  void Reset(std::string_view Method);
  // Consumes from the start of Data. hpeNone means every byte was used (an unfinished line is
  // kept); otherwise the caller offers the rest again, with new bytes appended, next time. At
  // most one body piece per call. With no bytes it still reports a pending completion or
  // failure.
  TVarrowHttpParseEvent Parse(const uint8_t* Data, uint64_t Count, uint64_t& Consumed);
  // The input has ended: completes a body read until close; anywhere else short of done (also
  // inside the header block) the response is incomplete and this fails.
  TVarrowHttpParseEvent Finish();
  // Keeps the first text.
  void Fail(const std::string& Message);

  TVarrowHttpParseState State = TVarrowHttpParseState::hpsStatusLine;
  TVarrowHttpHeaders Headers;  // the response headers, then the trailers
  uint8_t Version = 0;         // 0 none yet, 1 HTTP/1.0, 2 HTTP/1.1
  int32_t StatusCode = 0;
  std::string StatusText;
  std::string Method;
  TVarrowHttpBodyMode BodyMode = TVarrowHttpBodyMode::hbmNone;
  int64_t Remaining = 0;       // of the body (length mode) or of the current chunk
  int64_t BodyReceived = 0;
  int32_t SectionBytes = 0;
  bool KeepAlive = false;
  std::string ErrorText;
  const uint8_t* Chunk = nullptr;
  uint64_t ChunkLength = 0;

  int32_t MaxLineLength = 8192;
  int32_t MaxHeaderCount = 100;
  int32_t MaxHeaderBytes = 65536;
  int64_t MaxBodySize = 16777216;  // 0 or less: no limit

 private:
  bool TakeLine(const uint8_t* Data, uint64_t Count, uint64_t& Position, std::string_view& Line);
  bool TakeBody(const uint8_t* Data, uint64_t Count, uint64_t& Position, int64_t Limit);
  bool ReadStatusLine(std::string_view Line);
  bool ReadHeaderLine(std::string_view Line);
  void FinishHeaders();
  bool ReadChunkSize(std::string_view Line);

  std::string FLineBuffer;  // an unfinished line carried between calls (length = LineLength)
  std::string FLineCopy;    // a completed carried line, handed out as a view
};
