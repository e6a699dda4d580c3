/*
 * Builds the head of an HTTP/1.x request from a URL and turns response bytes back into status,
 * headers and body pieces, with no I/O of its own. On the way out, VarrowParseUrl fills a
 * TVarrowUrl, Prepare copies it with the credentials to use, and Build writes the text. On the way
 * in, Reset takes the request method, Parse is called repeatedly with whatever bytes have arrived,
 * and Finish settles the result when the connection ends. The parser keeps its state, a partial
 * line and the byte counters between calls, so input may be split anywhere. A failure stays in
 * force until the next Reset.
 */
#include "varrow/protocols/Varrow.Http.Protocol.h"

#include <cstring>

#include "base/Base.Ascii.h"

namespace {

bool IsDigit(char C) { return C >= '0' && C <= '9'; }

std::string LowerAscii(std::string_view Text) {
  std::string Result(Text);
  for (char& C : Result) C = AsciiToLower(C);
  return Result;
}

// Writes a default header only when the caller has not set one of that name; Build appends the
// caller's own headers afterwards, so the caller's value replaces the default instead of doubling
// it.
void Emit(std::string& Head, const TVarrowHttpHeaders& CallerHeaders, std::string_view Name, std::string_view Value) {
  if (CallerHeaders.Contains(Name)) return;
  Head.append(Name);
  Head.append(": ");
  Head.append(VarrowHttpSanitize(Value));
  Head.append("\r\n");
}

}  // namespace

// ---- Text routines -------------------------------------------------------------------------

bool VarrowHttpSameText(std::string_view A, std::string_view B) { return AsciiSameText(A, B); }

// The 0 for an unknown scheme doubles as the "unsupported" answer on which VarrowParseUrl rejects
// a URL.
uint16_t VarrowHttpDefaultPort(std::string_view Scheme) {
  if (VarrowHttpSameText(Scheme, "http")) return 80;
  if (VarrowHttpSameText(Scheme, "https")) return 443;
  return 0;
}

TVarrowBytes VarrowHttpStringToBytes(std::string_view Text) { return TVarrowBytes(Text.begin(), Text.end()); }

std::string VarrowHttpBytesToString(const TVarrowBytes& Bytes) { return std::string(Bytes.begin(), Bytes.end()); }

int VarrowHttpHexDigit(char C) {
  if (C >= '0' && C <= '9') return C - '0';
  if (C >= 'A' && C <= 'F') return C - 'A' + 10;
  if (C >= 'a' && C <= 'f') return C - 'a' + 10;
  return -1;
}

// Decodes %XX pairs in one pass: "a%40b" becomes "a@b". A "%" without two hex digits after it is
// kept as it stands, so "50%" stays "50%".
std::string VarrowHttpDecodeUserInfo(std::string_view Text) {
  if (Text.find('%') == std::string_view::npos) return std::string(Text);
  std::string Result;
  Result.reserve(Text.size());
  for (std::size_t I = 0; I < Text.size(); ++I) {
    if (Text[I] == '%' && I + 2 < Text.size() && VarrowHttpHexDigit(Text[I + 1]) >= 0 &&
        VarrowHttpHexDigit(Text[I + 2]) >= 0) {
      Result.push_back(static_cast<char>(VarrowHttpHexDigit(Text[I + 1]) * 16 + VarrowHttpHexDigit(Text[I + 2])));
      // Skips the two digits; the loop's own increment then steps past the last of them.
      I += 2;
    } else {
      Result.push_back(Text[I]);
    }
  }
  return Result;
}

// Strips every byte up to 32, so tabs and control characters go as well as spaces. The unsigned
// casts keep bytes from 128 up, which could otherwise compare as negative and be cut. The result
// is a view into Text and lives no longer than its storage.
std::string_view VarrowHttpTrim(std::string_view Text) {
  std::size_t Start = 0;
  std::size_t End = Text.size();
  while (Start < End && static_cast<unsigned char>(Text[Start]) <= 32) ++Start;
  while (End > Start && static_cast<unsigned char>(Text[End - 1]) <= 32) --End;
  return Text.substr(Start, End - Start);
}

// Walks a comma-separated list; start with Position 0 and call until it returns false. Adjacent
// commas are skipped together, but an item of blanks comes back as an empty token: "a,,b" gives
// "a" and "b", while "a, ,b" gives "a", "" and "b".
bool VarrowHttpNextToken(std::string_view Text, std::size_t& Position, std::string& Token) {
  while (Position < Text.size() && Text[Position] == ',') ++Position;
  if (Position >= Text.size()) return false;
  std::size_t End = Text.find(',', Position);
  if (End == std::string_view::npos) End = Text.size();
  Token = std::string(VarrowHttpTrim(Text.substr(Position, End - Position)));
  // Position rests on the comma, which the next call skips.
  Position = End;
  return true;
}

std::string VarrowHttpLastToken(std::string_view Text) {
  std::string Last;
  std::string Token;
  std::size_t Position = 0;
  while (VarrowHttpNextToken(Text, Position, Token))
    if (!Token.empty()) Last = Token;
  return Last;
}

// Accepts digits only, with no sign or blanks, and leaves Value at 0 on failure.
bool VarrowHttpParseDigits(std::string_view Text, int64_t& Value) {
  Value = 0;
  if (Text.empty()) return false;
  for (char C : Text)
    if (!IsDigit(C)) return false;
  // Leading zeros do not count towards the length limit; the last digit is kept, so "000" still
  // reads as 0.
  std::size_t Start = 0;
  while (Start + 1 < Text.size() && Text[Start] == '0') ++Start;
  // The largest 18-digit number is below 2^63, so the loop that follows cannot overflow.
  if (Text.size() - Start > 18) return false;
  int64_t Result = 0;
  for (std::size_t I = Start; I < Text.size(); ++I) Result = Result * 10 + (Text[I] - '0');
  Value = Result;
  return true;
}

// Replaces each CR or LF by one space, so a value taken from the caller cannot end its line early
// and start another header.
std::string VarrowHttpSanitize(std::string_view Text) {
  std::string Result(Text);
  for (char& C : Result)
    if (C == '\r' || C == '\n') C = ' ';
  return Result;
}

// A raw space would split the request line, so each becomes "%20", including those that Sanitize
// made from line breaks. "%" is left alone, so an already encoded target is not encoded twice.
std::string VarrowHttpEncodeTarget(std::string_view Text) {
  const std::string Clean = VarrowHttpSanitize(Text);
  std::string Result;
  Result.reserve(Clean.size());
  for (char C : Clean) {
    if (C == ' ')
      Result.append("%20");
    else
      Result.push_back(C);
  }
  return Result;
}

std::string VarrowBase64Encode(std::string_view Data) {
  static constexpr char Alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string Result;
  // Four characters for each group of three bytes, started groups included: 5 bytes give (5 + 2) /
  // 3 * 4 = 8.
  Result.reserve((Data.size() + 2) / 3 * 4);
  std::size_t I = 0;
  for (; I + 3 <= Data.size(); I += 3) {
    // The uint8_t casts stop a negative char from spreading its sign bits over the other two
    // bytes.
    const uint32_t V = (uint32_t(uint8_t(Data[I])) << 16) | (uint32_t(uint8_t(Data[I + 1])) << 8) | uint8_t(Data[I + 2]);
    Result.push_back(Alphabet[(V >> 18) & 63]);
    Result.push_back(Alphabet[(V >> 12) & 63]);
    Result.push_back(Alphabet[(V >> 6) & 63]);
    Result.push_back(Alphabet[V & 63]);
  }
  const std::size_t Rest = Data.size() - I;
  if (Rest > 0) {
    // One or two bytes are left over; the missing ones count as zero bits and "=" fills the group:
    // "a" gives "YQ==" and "ab" gives "YWI=".
    uint32_t V = uint32_t(uint8_t(Data[I])) << 16;
    if (Rest == 2) V |= uint32_t(uint8_t(Data[I + 1])) << 8;
    Result.push_back(Alphabet[(V >> 18) & 63]);
    Result.push_back(Alphabet[(V >> 12) & 63]);
    Result.push_back(Rest == 2 ? Alphabet[(V >> 6) & 63] : '=');
    Result.push_back('=');
  }
  return Result;
}

// ---- URL -----------------------------------------------------------------------------------

bool VarrowParseUrl(std::string_view Text, TVarrowUrl& Url) {
  // Old values are dropped first, but a later failure leaves the fields filled so far, so Url is
  // meaningful only when the result is true.
  Url = TVarrowUrl{};
  for (char C : Text) {
    const unsigned char U = static_cast<unsigned char>(C);
    if (U < 32 || U == 127) return false;
  }
  const std::size_t SchemeEnd = Text.find("://");
  if (SchemeEnd == std::string_view::npos || SchemeEnd == 0) return false;
  Url.Scheme = LowerAscii(Text.substr(0, SchemeEnd));
  const uint16_t DefaultPort = VarrowHttpDefaultPort(Url.Scheme);
  if (DefaultPort == 0) return false;

  const std::string_view Rest = Text.substr(SchemeEnd + 3);
  // The authority is cut off before the user information is looked for, so an "@" in the path or
  // query is never taken for its end.
  std::size_t AuthorityEnd = Rest.find_first_of("/?#");
  if (AuthorityEnd == std::string_view::npos) AuthorityEnd = Rest.size();
  const std::string_view Authority = Rest.substr(0, AuthorityEnd);
  if (Authority.find(' ') != std::string_view::npos) return false;

  std::string_view Target = Rest.substr(AuthorityEnd);
  // The fragment is dropped here and so never reaches the request line.
  const std::size_t Hash = Target.find('#');
  if (Hash != std::string_view::npos) Target = Target.substr(0, Hash);
  std::string TargetText;
  if (Target.empty() || Target.front() == '?') TargetText = "/";
  TargetText.append(Target);
  for (char C : TargetText) {
    if (C == ' ')
      Url.Target.append("%20");
    else
      Url.Target.push_back(C);
  }

  std::string_view HostPort = Authority;
  // The last "@" ends the user information, so "bob:p@q@host" has the password "p@q".
  const std::size_t At = Authority.rfind('@');
  if (At != std::string_view::npos) {
    const std::string_view UserInfo = Authority.substr(0, At);
    HostPort = Authority.substr(At + 1);
    // The first colon ends the user name, so a password may hold more of them. Decoding comes
    // after the split; an encoded "%3A" therefore never acts as the separator.
    const std::size_t Colon = UserInfo.find(':');
    if (Colon != std::string_view::npos) {
      Url.UserName = VarrowHttpDecodeUserInfo(UserInfo.substr(0, Colon));
      Url.Password = VarrowHttpDecodeUserInfo(UserInfo.substr(Colon + 1));
    } else {
      Url.UserName = VarrowHttpDecodeUserInfo(UserInfo);
    }
  }

  // Tells "host" from "host:". The first takes the default port, while the second fails because
  // its port text is empty.
  bool HasPort = false;
  std::string_view PortText;
  if (!HostPort.empty() && HostPort.front() == '[') {
    const std::size_t Close = HostPort.find(']');
    // Close below 2 means "[]", an address with nothing in it.
    if (Close == std::string_view::npos || Close < 2) return false;
    Url.Host = std::string(HostPort.substr(1, Close - 1));
    // Host is stored without its brackets; this flag lets VarrowUrlAuthority put them back.
    Url.BracketedHost = true;
    const std::string_view After = HostPort.substr(Close + 1);
    if (!After.empty()) {
      if (After.front() != ':') return false;
      HasPort = true;
      PortText = After.substr(1);
    }
  } else {
    // An IPv6 address without brackets is refused: "fe80::1" splits into host "fe80" and port text
    // ":1", which is not a number.
    const std::size_t Colon = HostPort.find(':');
    if (Colon == std::string_view::npos) {
      Url.Host = std::string(HostPort);
    } else {
      Url.Host = std::string(HostPort.substr(0, Colon));
      HasPort = true;
      PortText = HostPort.substr(Colon + 1);
    }
  }
  if (Url.Host.empty()) return false;
  if (!HasPort) {
    Url.Port = DefaultPort;
  } else {
    int64_t Port;
    // The range is checked on the 64-bit value, since the cast below would wrap 65537 to 1.
    if (!VarrowHttpParseDigits(PortText, Port) || Port < 1 || Port > 65535) return false;
    Url.Port = static_cast<uint16_t>(Port);
  }
  return true;
}

std::string VarrowUrlForMessage(std::string_view Text) {
  // A password may hold any character, "/", "?", "#" and "@" included, so the end of the user
  // information cannot be told from the text; the last "@" is taken as its end, and everything
  // from the first ":" after the scheme up to there is hidden. Hiding a little too much in an
  // odd URL is the price of never showing a password.
  const std::size_t SchemeEnd = Text.find("://");
  const std::size_t Start = SchemeEnd == std::string_view::npos ? 0 : SchemeEnd + 3;
  const std::size_t At = Text.rfind('@');
  if (At == std::string_view::npos || At < Start) return std::string(Text);
  const std::size_t Colon = Text.find(':', Start);
  if (Colon == std::string_view::npos || Colon > At) return std::string(Text);
  std::string Result(Text.substr(0, Colon + 1));
  Result += "***";
  Result.append(Text.substr(At));
  return Result;
}

// Gives the Host header's value: "https" with port 443 yields just "host", with port 8443
// "host:8443".
std::string VarrowUrlAuthority(const TVarrowUrl& Url) {
  std::string Result = Url.BracketedHost ? "[" + Url.Host + "]" : Url.Host;
  if (Url.Port != VarrowHttpDefaultPort(Url.Scheme)) Result += ":" + std::to_string(Url.Port);
  return Result;
}

// ---- Header list ---------------------------------------------------------------------------

void TVarrowHttpHeaders::Add(std::string_view Name, std::string_view Value) {
  // FCount is the number of live entries and FItems.size() the number of slots, which grows 0, 8,
  // 24, 56. Loops must stop at FCount, as the slots beyond it are spare.
  if (static_cast<std::size_t>(FCount) == FItems.size()) FItems.resize(FItems.size() * 2 + 8);
  FItems[FCount].Name.assign(Name);
  FItems[FCount].Value.assign(Value);
  ++FCount;
}

// Blanks the entries but keeps the slots, so the headers of the next response can reuse them.
void TVarrowHttpHeaders::Clear() {
  for (int32_t I = 0; I < FCount; ++I) {
    FItems[I].Name.clear();
    FItems[I].Value.clear();
  }
  FCount = 0;
}

int32_t TVarrowHttpHeaders::IndexOf(std::string_view Name) const {
  for (int32_t I = 0; I < FCount; ++I)
    if (VarrowHttpSameText(FItems[I].Name, Name)) return I;
  return -1;
}

// A missing header and one with an empty value both give an empty string; IndexOf tells them
// apart.
std::string TVarrowHttpHeaders::Get(std::string_view Name) const {
  const int32_t Index = IndexOf(Name);
  return Index >= 0 ? FItems[Index].Value : std::string();
}

// Joins repeated fields in order of arrival, so a list spread over several lines reads as one. Two
// Content-Length lines "5" and "6" become "5, 6", which is how FinishHeaders notices the conflict.
std::string TVarrowHttpHeaders::Combined(std::string_view Name) const {
  std::string Result;
  for (int32_t I = 0; I < FCount; ++I) {
    if (!VarrowHttpSameText(FItems[I].Name, Name)) continue;
    if (Result.empty()) {
      Result = FItems[I].Value;
    } else {
      Result += ", ";
      Result += FItems[I].Value;
    }
  }
  return Result;
}

// Compares whole list items, so "close" is found in "keep-alive, close" but not in "closed".
bool TVarrowHttpHeaders::HasToken(std::string_view Name, std::string_view Token) const {
  const std::string Value = Combined(Name);
  std::string Item;
  std::size_t Position = 0;
  while (VarrowHttpNextToken(Value, Position, Item))
    if (VarrowHttpSameText(Item, Token)) return true;
  return false;
}

// Folds a continuation line into the latest header, with one space in place of the line break and
// indentation. False means there is no header to extend.
bool TVarrowHttpHeaders::AppendToLast(std::string_view Text) {
  if (FCount == 0) return false;
  std::string& Value = FItems[FCount - 1].Value;
  if (!Value.empty()) Value.push_back(' ');
  Value.append(VarrowHttpTrim(Text));
  return true;
}

// ---- Request-head builder ------------------------------------------------------------------

void TVarrowHttpRequest::Prepare(const std::string& TheMethod, const TVarrowUrl& TheUrl,
                                 const std::string& ClientUser, const std::string& ClientPassword) {
  Method = TheMethod;
  Url = TheUrl;
  // User name and password are taken as a pair: a URL with only a user name sends an empty
  // password, not the client's.
  const bool FromUrl = !TheUrl.UserName.empty();
  UserName = FromUrl ? TheUrl.UserName : ClientUser;
  Password = FromUrl ? TheUrl.Password : ClientPassword;
}

// Produces only the head, up to and including the blank line; ContentLength must already match the
// body that the caller sends after it.
std::string TVarrowHttpRequest::Build() const {
  const std::string TheMethod = Method.empty() ? std::string("GET") : Method;
  const std::string TheTarget = Url.Target.empty() ? std::string("/") : Url.Target;
  std::string Head;
  Head.reserve(256);
  Head.append(VarrowHttpSanitize(TheMethod));
  Head.push_back(' ');
  Head.append(VarrowHttpEncodeTarget(TheTarget));
  Head.append(" HTTP/1.1\r\n");
  Emit(Head, Headers, "Host", VarrowUrlAuthority(Url));
  Emit(Head, Headers, "Connection", KeepAlive ? "keep-alive" : "close");
  if (!UserAgent.empty()) Emit(Head, Headers, "User-Agent", UserAgent);
  if (!ContentType.empty() && ContentLength > 0) Emit(Head, Headers, "Content-Type", ContentType);
  // POST, PUT and PATCH state "Content-Length: 0" even without a body, so the server knows that
  // none follows; other methods leave the header out.
  if (ContentLength > 0 || VarrowHttpSameText(TheMethod, "POST") || VarrowHttpSameText(TheMethod, "PUT") ||
      VarrowHttpSameText(TheMethod, "PATCH"))
    Emit(Head, Headers, "Content-Length", std::to_string(ContentLength));
  if (!UserName.empty()) Emit(Head, Headers, "Authorization", "Basic " + VarrowBase64Encode(UserName + ":" + Password));
  for (int32_t I = 0; I < Headers.Count(); ++I) {
    Head.append(VarrowHttpSanitize(Headers.GetName(I)));
    Head.append(": ");
    Head.append(VarrowHttpSanitize(Headers.GetValue(I)));
    Head.append("\r\n");
  }
  Head.append("\r\n");
  return Head;
}

// ---- Response parser -----------------------------------------------------------------------

TVarrowHttpResponseParser::TVarrowHttpResponseParser() { Reset("GET"); }

// The request method is needed because a HEAD response may announce a length that no body follows.
// The configured limits are left as they are.
void TVarrowHttpResponseParser::Reset(std::string_view TheMethod) {
  State = TVarrowHttpParseState::hpsStatusLine;
  Headers.Clear();
  FLineBuffer.clear();
  Version = 0;
  StatusCode = 0;
  Remaining = 0;
  BodyReceived = 0;
  SectionBytes = 0;
  ChunkLength = 0;
  StatusText.clear();
  ErrorText.clear();
  Method.assign(TheMethod);
  BodyMode = TVarrowHttpBodyMode::hbmNone;
  KeepAlive = false;
  Chunk = nullptr;
}

// The first message is kept, since later ones would only be consequences. KeepAlive is cleared
// because the position in the stream is no longer known.
void TVarrowHttpResponseParser::Fail(const std::string& Message) {
  State = TVarrowHttpParseState::hpsFailed;
  KeepAlive = false;
  if (ErrorText.empty()) ErrorText = Message;
}

// Yields one line without its line ending. False means either that more input is needed or that a
// limit was exceeded, which State tells. Line points into Data or FLineCopy, so it must be used
// before the next call or before Data changes.
bool TVarrowHttpResponseParser::TakeLine(const uint8_t* Data, uint64_t Count, uint64_t& Position,
                                         std::string_view& Line) {
  const uint8_t* Start = Data + Position;
  const uint64_t Available = Count - Position;
  const void* Lf = Available ? std::memchr(Start, '\n', Available) : nullptr;
  const uint64_t N = Lf ? static_cast<uint64_t>(static_cast<const uint8_t*>(Lf) - Start) : Available;
  // Checked before anything is copied, so a line that never ends cannot grow the buffer beyond
  // MaxLineLength.
  if (FLineBuffer.size() + N > static_cast<uint64_t>(MaxLineLength)) {
    Fail("header line exceeds " + std::to_string(MaxLineLength) + " bytes");
    return false;
  }
  bool Complete = false;
  // The whole line lies in this input, so it is returned without copying.
  if (Lf && FLineBuffer.empty()) {
    Line = std::string_view(reinterpret_cast<const char*>(Start), N);
    SectionBytes += static_cast<int32_t>(N + 1);
    Position += N + 1;
    Complete = true;
  } else {
    // Reserving double the need avoids a reallocation for each small fragment of a long line.
    if (FLineBuffer.capacity() < FLineBuffer.size() + N) FLineBuffer.reserve((FLineBuffer.size() + N) * 2);
    FLineBuffer.append(reinterpret_cast<const char*>(Start), N);
    SectionBytes += static_cast<int32_t>(N);
    Position += N;
    if (Lf) {
      ++Position;
      ++SectionBytes;
      // Line needs storage that outlives the call while FLineBuffer must be empty for the next
      // line, hence the swap. With "HTTP/1.1 2" and then "00 OK\n", the first call stores 10 bytes
      // and returns false; the second returns the joined line.
      FLineCopy.swap(FLineBuffer);
      FLineBuffer.clear();
      Line = FLineCopy;
      Complete = true;
    }
  }
  if (SectionBytes > MaxHeaderBytes) {
    Fail("header block exceeds " + std::to_string(MaxHeaderBytes) + " bytes");
    return false;
  }
  // Done after joining, so a CR and LF that arrive in separate inputs still count as one line
  // ending. A bare LF is accepted too.
  if (Complete && !Line.empty() && Line.back() == '\r') Line.remove_suffix(1);
  return Complete;
}

// Hands out body bytes without copying: Chunk points into Data and is valid only as long as that
// buffer. A negative Limit means no limit, and false with State unchanged means no bytes were
// available.
bool TVarrowHttpResponseParser::TakeBody(const uint8_t* Data, uint64_t Count, uint64_t& Position, int64_t Limit) {
  uint64_t Available = Count - Position;
  if (Limit >= 0 && Available > static_cast<uint64_t>(Limit)) Available = static_cast<uint64_t>(Limit);
  if (Available == 0) return false;
  Chunk = Data + Position;
  ChunkLength = Available;
  BodyReceived += static_cast<int64_t>(Available);
  Position += Available;
  // Counts over the whole body, which catches chunked and read-until-close bodies whose size is
  // not announced. A MaxBodySize of 0 or less turns the check off.
  if (MaxBodySize > 0 && BodyReceived > MaxBodySize) {
    Fail("body exceeds " + std::to_string(MaxBodySize) + " bytes");
    return false;
  }
  return true;
}

bool TVarrowHttpResponseParser::ReadStatusLine(std::string_view Line) {
  // 12 is the length of "HTTP/1.1 200", the shortest line accepted; it also makes the fixed
  // indexes 7 and 8 below valid.
  if (Line.size() < 12 || Line.substr(0, 7) != "HTTP/1.") {
    Fail("not an HTTP/1.x response");
    return false;
  }
  if (Line[7] == '0') {
    Version = 1;
  } else if (Line[7] == '1') {
    Version = 2;
  } else {
    Fail("unsupported HTTP version");
    return false;
  }
  if (Line[8] != ' ') {
    Fail("malformed status line");
    return false;
  }
  std::size_t P = 8;
  while (P < Line.size() && Line[P] == ' ') ++P;
  // Extra spaces before the code are tolerated, so the room for three digits has to be checked
  // again.
  if (Line.size() - P < 3) {
    Fail("malformed status line");
    return false;
  }
  if (!IsDigit(Line[P]) || !IsDigit(Line[P + 1]) || !IsDigit(Line[P + 2]) ||
      (P + 3 < Line.size() && IsDigit(Line[P + 3]))) {
    Fail("malformed status code");
    return false;
  }
  StatusCode = (Line[P] - '0') * 100 + (Line[P + 1] - '0') * 10 + (Line[P + 2] - '0');
  StatusText = std::string(VarrowHttpTrim(Line.substr(P + 3)));
  State = TVarrowHttpParseState::hpsHeaders;
  return true;
}

// Line must not be empty, which Parse checks first. Trailer lines come through here as well, so
// their fields join Headers and count towards the same limit.
bool TVarrowHttpResponseParser::ReadHeaderLine(std::string_view Line) {
  if (Line.front() == ' ' || Line.front() == '\t') {
    if (!Headers.AppendToLast(Line)) {
      Fail("continuation line before any header");
      return false;
    }
    return true;
  }
  if (Headers.Count() >= MaxHeaderCount) {
    Fail("more than " + std::to_string(MaxHeaderCount) + " header fields");
    return false;
  }
  const std::size_t Colon = Line.find(':');
  // A line without a colon or without a name is skipped, not treated as an error.
  if (Colon == std::string_view::npos || Colon == 0) return true;
  const std::string_view Name = VarrowHttpTrim(Line.substr(0, Colon));
  if (Name.empty()) return true;
  // These two headers decide where the body ends, so "Content-Length : 5" is refused; on other
  // headers the blank is simply trimmed.
  const unsigned char BeforeColon = static_cast<unsigned char>(Line[Colon - 1]);
  if ((BeforeColon <= 32 || BeforeColon == 127) &&
      (VarrowHttpSameText(Name, "Content-Length") || VarrowHttpSameText(Name, "Transfer-Encoding"))) {
    Fail("whitespace before the colon on " + std::string(Name));
    return false;
  }
  Headers.Add(Name, VarrowHttpTrim(Line.substr(Colon + 1)));
  return true;
}

void TVarrowHttpResponseParser::FinishHeaders() {
  // An interim response such as 100 is dropped with its headers, and the parser waits for the next
  // status line with a fresh byte budget. 101 is final, as the connection changes protocol after
  // it.
  if (StatusCode >= 100 && StatusCode <= 199 && StatusCode != 101) {
    Headers.Clear();
    SectionBytes = 0;
    State = TVarrowHttpParseState::hpsStatusLine;
    return;
  }
  // HTTP/1.0 (Version 1) closes unless told otherwise; HTTP/1.1 (Version 2) stays open unless told
  // to close.
  if (Version == 1)
    KeepAlive = Headers.HasToken("Connection", "keep-alive");
  else
    KeepAlive = !Headers.HasToken("Connection", "close");

  // Tested before the length headers, because a HEAD or 304 response may carry a Content-Length
  // with no body behind it.
  if (VarrowHttpSameText(Method, "HEAD") || StatusCode == 204 || StatusCode == 304 || StatusCode < 200) {
    BodyMode = TVarrowHttpBodyMode::hbmNone;
    State = TVarrowHttpParseState::hpsDone;
    if (StatusCode == 101) KeepAlive = false;
    return;
  }
  // Transfer-Encoding takes precedence over Content-Length. Only the last coding frames the body:
  // "gzip, chunked" is read as chunks, "chunked, gzip" until the connection closes.
  if (Headers.Contains("Transfer-Encoding")) {
    if (VarrowHttpSameText(VarrowHttpLastToken(Headers.Combined("Transfer-Encoding")), "chunked")) {
      BodyMode = TVarrowHttpBodyMode::hbmChunked;
      State = TVarrowHttpParseState::hpsChunkSize;
      // With both headers present the framing is ambiguous, so the connection is not kept for
      // another exchange.
      if (Headers.Contains("Content-Length")) KeepAlive = false;
    } else {
      BodyMode = TVarrowHttpBodyMode::hbmUntilClose;
      State = TVarrowHttpParseState::hpsUntilClose;
      KeepAlive = false;
    }
    return;
  }
  if (!Headers.Contains("Content-Length")) {
    BodyMode = TVarrowHttpBodyMode::hbmUntilClose;
    State = TVarrowHttpParseState::hpsUntilClose;
    KeepAlive = false;
    return;
  }
  const std::string Value = Headers.Combined("Content-Length");
  std::string Token;
  std::size_t Position = 0;
  bool Any = false;
  int64_t Length = 0;
  // Repeated equal values pass and differing ones fail: "5, 5" gives 5, while "5, 6" is a
  // conflict.
  while (VarrowHttpNextToken(Value, Position, Token)) {
    int64_t This;
    if (!VarrowHttpParseDigits(Token, This)) {
      Fail("malformed Content-Length");
      return;
    }
    if (Any && This != Length) {
      Fail("conflicting Content-Length values");
      return;
    }
    Any = true;
    Length = This;
  }
  if (!Any) {
    Fail("empty Content-Length");
    return;
  }
  if (MaxBodySize > 0 && Length > MaxBodySize) {
    Fail("Content-Length exceeds " + std::to_string(MaxBodySize) + " bytes");
    return;
  }
  Remaining = Length;
  BodyMode = TVarrowHttpBodyMode::hbmLength;
  // A zero length must skip hpsBody, which only moves on after taking at least one byte.
  State = Length == 0 ? TVarrowHttpParseState::hpsDone : TVarrowHttpParseState::hpsBody;
}

bool TVarrowHttpResponseParser::ReadChunkSize(std::string_view Line) {
  const std::size_t Semicolon = Line.find(';');
  if (Semicolon != std::string_view::npos) Line = Line.substr(0, Semicolon);
  Line = VarrowHttpTrim(Line);
  // 15 hex digits stay below 2^60, so Size cannot overflow. Extensions after ";" are already cut:
  // "1a;x=1" gives 26.
  if (Line.empty() || Line.size() > 15) {
    Fail("malformed chunk size");
    return false;
  }
  int64_t Size = 0;
  for (char C : Line) {
    const int Digit = VarrowHttpHexDigit(C);
    if (Digit < 0) {
      Fail("malformed chunk size");
      return false;
    }
    Size = Size * 16 + Digit;
  }
  Remaining = Size;
  // A chunk of size 0 ends the body; only trailer lines and a blank line may follow.
  State = Size == 0 ? TVarrowHttpParseState::hpsTrailers : TVarrowHttpParseState::hpsChunkData;
  return true;
}

// Reports at most one event per call and sets Consumed to the bytes used; the caller passes the
// rest in again. hpeNone means that all input was used and more is needed. After a headers or body
// event, call again even with no bytes left, since hpeComplete comes from a separate call.
TVarrowHttpParseEvent TVarrowHttpResponseParser::Parse(const uint8_t* Data, uint64_t Count, uint64_t& Consumed) {
  using S = TVarrowHttpParseState;
  uint64_t Position = 0;
  Chunk = nullptr;
  ChunkLength = 0;
  TVarrowHttpParseEvent Event = TVarrowHttpParseEvent::hpeNone;
  std::string_view Line;
  bool Continue = true;
  while (Continue) {
    Continue = false;
    switch (State) {
      case S::hpsStatusLine:
        if (!TakeLine(Data, Count, Position, Line)) break;
        // Blank lines ahead of the status line are skipped.
        if (Line.empty() || ReadStatusLine(Line)) Continue = true;
        break;
      case S::hpsHeaders:
        if (!TakeLine(Data, Count, Position, Line)) break;
        if (!Line.empty()) {
          Continue = ReadHeaderLine(Line);
          break;
        }
        FinishHeaders();
        // FinishHeaders goes back to the status line after an interim response, so parsing
        // continues without reporting those headers.
        if (State == S::hpsStatusLine)
          Continue = true;
        else if (State != S::hpsFailed)
          Event = TVarrowHttpParseEvent::hpeHeaders;
        break;
      case S::hpsBody:
      case S::hpsChunkData:
        if (TakeBody(Data, Count, Position, Remaining)) {
          Remaining -= static_cast<int64_t>(ChunkLength);
          // For "5\r\nhello\r\n", Remaining falls from 5 to 0 with the body event, and the next
          // call expects the line ending that closes the chunk.
          if (Remaining == 0) State = State == S::hpsBody ? S::hpsDone : S::hpsChunkEnd;
          Event = TVarrowHttpParseEvent::hpeBody;
        }
        break;
      case S::hpsUntilClose:
        if (TakeBody(Data, Count, Position, -1)) Event = TVarrowHttpParseEvent::hpeBody;
        break;
      case S::hpsChunkSize:
        if (!TakeLine(Data, Count, Position, Line)) break;
        if (ReadChunkSize(Line)) {
          // Each size line starts a new count; otherwise a long body of many small chunks would
          // run into MaxHeaderBytes.
          SectionBytes = 0;
          Continue = true;
        }
        break;
      case S::hpsChunkEnd:
        if (!TakeLine(Data, Count, Position, Line)) break;
        if (Line.empty()) {
          SectionBytes = 0;
          State = S::hpsChunkSize;
          Continue = true;
        } else {
          Fail("malformed chunk terminator");
        }
        break;
      case S::hpsTrailers:
        if (!TakeLine(Data, Count, Position, Line)) break;
        if (Line.empty()) {
          State = S::hpsDone;
          Continue = true;
        } else {
          Continue = ReadHeaderLine(Line);
        }
        break;
      case S::hpsDone:
        Event = TVarrowHttpParseEvent::hpeComplete;
        break;
      case S::hpsFailed:
        break;
    }
  }
  Consumed = Position;
  // A failure overrides any event, and as hpsFailed has no way out, later calls return hpeError
  // without consuming input.
  if (State == S::hpsFailed) return TVarrowHttpParseEvent::hpeError;
  return Event;
}

// To be called when the peer has closed the connection. That is the regular end only for a body
// read until close; in any other unfinished state the response was cut short and fails.
TVarrowHttpParseEvent TVarrowHttpResponseParser::Finish() {
  using S = TVarrowHttpParseState;
  // Input that ends inside the header block (no empty line yet) is an incomplete response,
  // whatever the headers read so far announce.
  switch (State) {
    case S::hpsUntilClose:
      State = S::hpsDone;
      KeepAlive = false;
      return TVarrowHttpParseEvent::hpeComplete;
    case S::hpsDone:
      return TVarrowHttpParseEvent::hpeComplete;
    case S::hpsFailed:
      return TVarrowHttpParseEvent::hpeError;
    default:
      Fail("connection closed before the response was complete");
      return TVarrowHttpParseEvent::hpeError;
  }
}
