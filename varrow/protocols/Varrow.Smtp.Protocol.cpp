/*
 * Turns received bytes into SMTP replies, chooses and answers authentication, and builds commands
 * and mail data, without any network access of its own. The reply parser takes bytes through Feed
 * and returns whole replies from TryTake; a reply can fill the capability list, from which
 * VarrowSmtpChooseAuth picks a mechanism for VarrowSmtpAuthInitial and VarrowSmtpAuthChallenge. A
 * mail message supplies its envelope through EnvelopeFrom and AddRecipients and its content
 * through BuildData, whose bytes VarrowSmtpDotStuff prepares for the DATA phase. Values placed in
 * commands and header lines pass NeedSingleLine first, and protocol or content errors are raised
 * through Fail.
 */
#include "varrow/protocols/Varrow.Smtp.Protocol.h"

#include <cmath>
#include <cstring>
#include <ctime>
#include <stdexcept>

#include "base/Base.Base64.h"
#include "base/Base.DateTime.h"
#include "base/Base.Format.h"
#include "base/Base.SecureBytes.h"
#include "varrow/crypto/Varrow.Crypto.h"

namespace {

[[noreturn]] void Fail(const std::string& Text) { throw EVarrowException(Text, 0); }

// The casts matter where char is signed: a UTF-8 byte such as 0xC3 would be negative, count as a
// control character and be trimmed away.
bool IsBlankOrControl(char C) { return static_cast<uint8_t>(C) <= 32 || static_cast<uint8_t>(C) == 127; }

std::string_view TrimLeftControl(std::string_view Text) {
  std::size_t I = 0;
  while (I < Text.size() && IsBlankOrControl(Text[I])) ++I;
  return Text.substr(I);
}

std::string_view TrimRightControl(std::string_view Text) {
  std::size_t N = Text.size();
  while (N > 0 && IsBlankOrControl(Text[N - 1])) --N;
  return Text.substr(0, N);
}

std::string_view TrimControl(std::string_view Text) { return TrimRightControl(TrimLeftControl(Text)); }

// Outer blanks of addresses, names and capability lines.
std::string_view Trim(std::string_view Text) { return VarrowHttpTrim(Text); }

// A string that held a secret is overwritten before it is released.
class [[nodiscard]] TWipeOnExit {
 public:
  // Keeps a reference, so it must be declared after the string it watches; it is then destroyed
  // first, while the string still exists. Only the final buffer is wiped, not one given up when
  // the string grew, which is why VarrowSmtpAuthInitial reserves its space beforehand.
  explicit TWipeOnExit(std::string& Text) : FText(Text) {}
  ~TWipeOnExit() { SecureWipe(FText.data(), FText.size()); }
  TWipeOnExit(const TWipeOnExit&) = delete;
  TWipeOnExit& operator=(const TWipeOnExit&) = delete;

 private:
  std::string& FText;
};

bool IsDigit(char C) { return C >= '0' && C <= '9'; }

// 0 means "no code", which the reply parser relies on as its marker for "no reply begun". "099"
// and "600" are outside 100-599 and give 0 too.
int32_t DecimalCode(std::string_view Line) {
  if (Line.size() < 3 || !IsDigit(Line[0]) || !IsDigit(Line[1]) || !IsDigit(Line[2])) return 0;
  const int32_t Value = (Line[0] - '0') * 100 + (Line[1] - '0') * 10 + (Line[2] - '0');
  return Value >= 100 && Value <= 599 ? Value : 0;
}

// "250-SIZE 100" gives "SIZE 100" and a bare "250" gives an empty text. A line without the
// expected code or separator is kept whole, apart from its leading blanks.
std::string ReplyDescription(std::string_view Line, bool HasCode) {
  if (HasCode && Line.size() >= 4 && (Line[3] == ' ' || Line[3] == '-')) return std::string(Line.substr(4));
  if (HasCode && Line.size() == 3) return std::string();
  return std::string(TrimLeftControl(Line));
}

// The keyword of a capability line: up to the first blank or "=".
std::string_view Keyword(std::string_view Line) {
  // "AUTH=LOGIN" and "AUTH LOGIN" both give "AUTH".
  const std::size_t End = Line.find_first_of(" =");
  return End == std::string_view::npos ? Line : Line.substr(0, End);
}

// A printable ASCII name becomes a quoted string with quotes and backslashes escaped. One byte
// outside 32-126 turns the whole name into an encoded word, which stands without quotes because
// mail readers do not decode it inside a quoted string. The bytes are labelled UTF-8 without
// conversion, so the caller must supply UTF-8.
std::string QuoteDisplayName(std::string_view Name) {
  NeedSingleLine(Name, "mail display name");
  for (char C : Name)
    if (static_cast<uint8_t>(C) < 32 || static_cast<uint8_t>(C) >= 127)
      return "=?UTF-8?B?" + VarrowSmtpBase64Encode(Name) + "?=";
  std::string Result = "\"";
  for (char C : Name) {
    if (C == '"' || C == '\\') Result.push_back('\\');
    Result.push_back(C);
  }
  Result.push_back('"');
  return Result;
}

// 16 random bytes become 32 hex digits. With the 11-character boundary prefix that makes 43,
// within MIME's limit of 70 for a boundary.
std::string RandomToken(std::string_view Prefix) {
  const TBytes Random = VarrowCryptoRandomBytes(16);
  return std::string(Prefix) + LowerHex(TVarrowBytes(Random.begin(), Random.end()));
}

// Returns the escaped text without the surrounding quotes; BuildData writes those.
std::string EscapeParameter(std::string_view Value) {
  NeedSingleLine(Value, "MIME parameter");
  std::string Result;
  for (char C : Value) {
    if (C == '"' || C == '\\') Result.push_back('\\');
    Result.push_back(C);
  }
  return Result;
}

void AddHeader(std::string& Out, std::string_view Name, std::string_view Value) {
  // The checks come before the append, so a rejected header leaves Out unchanged. A colon in the
  // name is refused because it would move the point where a reader splits name from value.
  NeedSingleLine(Name, "mail header name");
  NeedSingleLine(Value, "mail header value");
  if (Name.empty() || Name.find(':') != std::string_view::npos) Fail("invalid mail header name");
  Out.append(Name).append(": ").append(Value).append("\r\n");
}

// Days since 1899-12-30, the scale VarrowMailFormatDate expects; 1970-01-01 is day 25569. A clock
// value of 43200 seconds gives 25569.5, noon on that day.
double UtcNow() { return static_cast<double>(std::time(nullptr)) / 86400.0 + 25569.0; }

}  // namespace

// ---- Errors and text routines ---------------------------------------------------------------

EVarrowSmtpError::EVarrowSmtpError(int32_t Code, std::string_view Text)
    : EVarrowException(Format("SMTP %d: %s", {Code, std::string(TrimRightControl(Text))}), 0), FReplyCode(Code) {}

TVarrowBytes RawBytes(std::string_view Text) { return TVarrowBytes(Text.begin(), Text.end()); }

bool VarrowSmtpSameText(std::string_view A, std::string_view B) { return VarrowHttpSameText(A, B); }

void NeedSingleLine(std::string_view Value, std::string_view What) {
  // The length 3 is explicit because the set begins with a NUL, which would otherwise end the
  // literal and leave nothing to search for. Rejecting CR and LF keeps a value from starting a
  // further command or header line.
  if (Value.find_first_of(std::string_view("\0\r\n", 3)) != std::string_view::npos)
    Fail(std::string(What) + " contains a line break");
}

std::string VarrowSmtpBase64Encode(std::string_view Bytes) { return VarrowBase64Encode(Bytes); }

std::string VarrowSmtpBase64Encode(const TVarrowBytes& Bytes) {
  return VarrowBase64Encode(std::string_view(reinterpret_cast<const char*>(Bytes.data()), Bytes.size()));
}

std::string LowerHex(const TVarrowBytes& Bytes) {
  static constexpr char Digits[] = "0123456789abcdef";
  std::string Result;
  Result.reserve(Bytes.size() * 2);
  for (uint8_t B : Bytes) {
    Result.push_back(Digits[B >> 4]);
    Result.push_back(Digits[B & 15]);
  }
  return Result;
}

// ---- Replies ------------------------------------------------------------------------------

std::string TVarrowSmtpReply::GetText() const {
  std::string Result;
  // The last line gets a line feed as well; EVarrowSmtpError trims trailing ones from its text.
  for (const std::string& Line : Lines) Result.append(Line).push_back('\n');
  return Result;
}

void TVarrowSmtpReplyParser::Reset() {
  // Input keeps its size and old bytes; with Buffered at 0 they are no longer read. After a throw,
  // Reset is what drops a half-gathered reply.
  Start = 0;
  Buffered = 0;
  Scanned = 0;
  Code = 0;
  ReplyBytes = 0;
  Lines.clear();
}

void TVarrowSmtpReplyParser::Feed(const void* Data, int32_t Count) {
  // Checked before the pointer, so a null pointer with a count of 0 is accepted.
  if (Count <= 0) return;
  if (Data == nullptr) throw std::invalid_argument("SMTP input");
  if (static_cast<int64_t>(Buffered) + Count > MAX_BUFFERED) Fail("SMTP reply exceeds its size limit");
  // Unread bytes move to the front only when the consumed space is at least as large as they are,
  // which keeps the copying in proportion to the input: with Start 100 and Buffered 20 they move,
  // with Start 10 and Buffered 500 they stay. Since Start is below Buffered otherwise, Input stays
  // under twice MAX_BUFFERED. Scanned counts from Start and remains right after the move.
  if (Start > 0 && Start >= Buffered) {
    std::memmove(Input.data(), Input.data() + Start, static_cast<std::size_t>(Buffered));
    Start = 0;
  }
  const std::size_t End = static_cast<std::size_t>(Start) + static_cast<std::size_t>(Buffered) + static_cast<std::size_t>(Count);
  if (Input.size() < End) Input.resize(End);
  std::memcpy(Input.data() + Start + Buffered, Data, static_cast<std::size_t>(Count));
  Buffered += Count;
}

void TVarrowSmtpReplyParser::Consume(int32_t Count) {
  if (Count < 0 || Count > Buffered) Fail("SMTP parser consumed out of bounds");
  Start += Count;
  Buffered -= Count;
  if (Buffered == 0) Start = 0;
  // Scanned is an offset from Start, which has just moved, so the search for a line feed begins
  // again.
  Scanned = 0;
}

bool TVarrowSmtpReplyParser::TakeLine(std::string& Line) {
  const uint8_t* Begin = Input.data() + Start;
  // The search resumes where the last one stopped, so a line that arrives in small pieces is not
  // scanned from its beginning each time.
  const void* Lf = Buffered > Scanned ? std::memchr(Begin + Scanned, '\n', static_cast<std::size_t>(Buffered - Scanned))
                                      : nullptr;
  if (Lf == nullptr) {
    Scanned = Buffered;
    // MAX_LINE characters and a CR may still be waiting for their LF, that is MAX_LINE + 1 bytes.
    // One more without an LF cannot become a valid line, so it fails before more is buffered.
    if (Buffered >= MAX_LINE + 2) Fail("SMTP reply line is too long");
    return false;
  }
  const int32_t LfAt = static_cast<int32_t>(static_cast<const uint8_t*>(Lf) - Begin);
  // The CR is optional. For "250 ok" with CR LF, LfAt is 7 and Length 6, and 8 bytes are consumed.
  const int32_t Length = LfAt > 0 && Begin[LfAt - 1] == '\r' ? LfAt - 1 : LfAt;
  if (Length > MAX_LINE) Fail("SMTP reply line is too long");
  // Copied out because a later Feed may move or reallocate Input.
  Line.assign(reinterpret_cast<const char*>(Begin), static_cast<std::size_t>(Length));
  Consume(LfAt + 1);
  ReplyBytes += LfAt + 1;
  if (ReplyBytes > MAX_REPLY) Fail("SMTP reply exceeds its size limit");
  return true;
}

bool TVarrowSmtpReplyParser::ProcessLine(const std::string& Line) {
  const int32_t LineCode = DecimalCode(Line);
  bool Complete;
  // Code 0 marks the first line, the one that must carry a valid code and separator and that fixes
  // the code for the rest of the reply.
  if (Code == 0) {
    if (LineCode == 0) Fail("SMTP reply has an invalid code");
    if (Line.size() > 3 && Line[3] != ' ' && Line[3] != '-') Fail("SMTP reply has an invalid separator");
    Code = LineCode;
    Lines.push_back(ReplyDescription(Line, true));
    // The length test comes first, so Line[3] is read only when it exists.
    Complete = Line.size() == 3 || Line[3] == ' ';
  } else {
    // Later lines are treated leniently: one with another code or none is kept as text but cannot
    // end the reply. "250-a", "junk", "250 b" gives the lines "a", "junk" and "b" and completes on
    // the third.
    const bool Same = LineCode == Code;
    Lines.push_back(ReplyDescription(Line, Same));
    Complete = Same && (Line.size() == 3 || Line[3] == ' ');
  }
  if (static_cast<int32_t>(Lines.size()) > MAX_LINES) Fail("SMTP reply has too many lines");
  return Complete;
}

std::unique_ptr<TVarrowSmtpReply> TVarrowSmtpReplyParser::TryTake() {
  std::string Line;
  // Returns at the first complete reply, so several replies received together need repeated calls
  // until null comes back. On null, the lines gathered so far stay in place and the next Feed
  // continues them.
  while (TakeLine(Line)) {
    if (!ProcessLine(Line)) continue;
    auto Reply = std::make_unique<TVarrowSmtpReply>(Code, Lines);
    Code = 0;
    ReplyBytes = 0;
    Lines.clear();
    return Reply;
  }
  return nullptr;
}

// ---- Capabilities and authentication --------------------------------------------------------

const TVarrowSmtpAuthMechanisms VarrowSmtpDefaultAuthMechanisms{
    TVarrowSmtpAuthMechanism::samXOAuth2, TVarrowSmtpAuthMechanism::samCramSha1,
    TVarrowSmtpAuthMechanism::samCramMd5, TVarrowSmtpAuthMechanism::samLogin, TVarrowSmtpAuthMechanism::samPlain};

// Tried in this order: the two challenge-response mechanisms come before the two that send the
// password merely Base64-encoded. XOAUTH2 is absent, so it is used only when requested by name.
const TVarrowSmtpAuthMechanism VarrowSmtpAutomaticAuthPreference[4] = {
    TVarrowSmtpAuthMechanism::samCramSha1, TVarrowSmtpAuthMechanism::samCramMd5,
    TVarrowSmtpAuthMechanism::samLogin, TVarrowSmtpAuthMechanism::samPlain};

void TVarrowSmtpCapabilities::AssignReply(const TVarrowSmtpReply& Reply) {
  Clear();
  // Starts at 1 because the first line of an EHLO reply holds the server's name and greeting, not
  // a capability.
  for (std::size_t I = 1; I < Reply.Lines.size(); ++I) {
    const std::string_view Line = Trim(Reply.Lines[I]);
    if (!Line.empty()) Lines.emplace_back(Line);
  }
}

bool TVarrowSmtpCapabilities::Has(std::string_view Word) const {
  for (const std::string& Line : Lines)
    if (VarrowSmtpSameText(Keyword(Line), Word)) return true;
  return false;
}

bool TVarrowSmtpCapabilities::HasAuth(TVarrowSmtpAuthMechanism Mechanism) const {
  const std::string Name = VarrowSmtpAuthName(Mechanism);
  if (Name.empty()) return false;
  for (const std::string& Line : Lines) {
    if (!VarrowSmtpSameText(Keyword(Line), "AUTH")) continue;
    // The keyword has matched, so the line has at least four characters. Both "AUTH LOGIN PLAIN"
    // and the older "AUTH=LOGIN PLAIN" leave a list separated by blanks.
    std::string_view Rest = std::string_view(Line).substr(4);
    if (!Rest.empty() && Rest[0] == '=') Rest.remove_prefix(1);
    std::size_t Pos = 0;
    while (Pos < Rest.size()) {
      // min turns "not found" into the end of the text. Without it End + 1 would wrap to 0 and the
      // loop would start over forever.
      const std::size_t End = std::min(Rest.find(' ', Pos), Rest.size());
      // An empty piece, as between two blanks, has End equal to Pos and is skipped.
      if (End > Pos && VarrowSmtpSameText(Rest.substr(Pos, End - Pos), Name)) return true;
      Pos = End + 1;
    }
  }
  return false;
}

std::string VarrowSmtpAuthName(TVarrowSmtpAuthMechanism Mechanism) {
  switch (Mechanism) {
    case TVarrowSmtpAuthMechanism::samXOAuth2: return "XOAUTH2";
    case TVarrowSmtpAuthMechanism::samCramSha1: return "CRAM-SHA1";
    case TVarrowSmtpAuthMechanism::samCramMd5: return "CRAM-MD5";
    case TVarrowSmtpAuthMechanism::samLogin: return "LOGIN";
    case TVarrowSmtpAuthMechanism::samPlain: return "PLAIN";
    default: return "";
  }
}

TVarrowSmtpAuthMechanism VarrowSmtpChooseAuth(const TVarrowSmtpCapabilities& Capabilities,
                                              TVarrowSmtpAuthMechanisms Allowed,
                                              TVarrowSmtpAuthMechanism Requested) {
  // A mechanism requested by name is used or the result is samNone; another is not substituted.
  // Both samAutomatic and samNone go on to the preference list.
  if (Requested != TVarrowSmtpAuthMechanism::samAutomatic && Requested != TVarrowSmtpAuthMechanism::samNone)
    return Allowed.Contains(Requested) && Capabilities.HasAuth(Requested) ? Requested
                                                                          : TVarrowSmtpAuthMechanism::samNone;
  for (TVarrowSmtpAuthMechanism M : VarrowSmtpAutomaticAuthPreference)
    if (Allowed.Contains(M) && Capabilities.HasAuth(M)) return M;
  return TVarrowSmtpAuthMechanism::samNone;
}

// Builds the response that can accompany the AUTH command. The empty result for the other
// mechanisms means the server has to send a challenge first.
std::string VarrowSmtpAuthInitial(TVarrowSmtpAuthMechanism Mechanism, std::string_view User,
                                  std::string_view Password) {
  NeedSingleLine(User, "SMTP username");
  NeedSingleLine(Password, "SMTP password");
  std::string Plain;
  TWipeOnExit Wipe(Plain);
  switch (Mechanism) {
    case TVarrowSmtpAuthMechanism::samPlain:
      // The exact final size: user, password and two NULs. Growing instead would release a buffer
      // that still holds the password, out of reach of the wipe.
      Plain.reserve(User.size() + Password.size() + 2);
      Plain.push_back('\0');
      Plain.append(User).push_back('\0');
      Plain.append(Password);
      return VarrowSmtpBase64Encode(Plain);
    case TVarrowSmtpAuthMechanism::samXOAuth2:
      // The fixed parts take 5 + 13 + 2 = 20 bytes, so 22 is enough to avoid a reallocation.
      Plain.reserve(User.size() + Password.size() + 22);
      // The literal is split after \x01 because "a" is a hex digit and would otherwise be read as
      // part of the escape.
      Plain.append("user=").append(User).append("\x01" "auth=Bearer ").append(Password).append("\x01\x01");
      return VarrowSmtpBase64Encode(Plain);
    default:
      return std::string();
  }
}

// Step counts the server's challenges from 0, and the caller must advance it. A challenge beyond
// those the mechanism defines raises an error, so a server cannot keep the exchange going
// endlessly.
std::string VarrowSmtpAuthChallenge(TVarrowSmtpAuthMechanism Mechanism, int32_t Step,
                                    std::string_view Challenge, std::string_view User,
                                    std::string_view Password) {
  NeedSingleLine(User, "SMTP username");
  NeedSingleLine(Password, "SMTP password");
  switch (Mechanism) {
    case TVarrowSmtpAuthMechanism::samPlain:
      if (Step != 0) Fail("SMTP AUTH sent too many challenges");
      // Reached when the server asks for the data instead of taking it with the command; the
      // content is the same.
      return VarrowSmtpAuthInitial(Mechanism, User, Password);
    case TVarrowSmtpAuthMechanism::samLogin:
      // The prompt text is not examined: the first challenge gets the user name, the second the
      // password.
      if (Step == 0) return VarrowSmtpBase64Encode(User);
      if (Step == 1) return VarrowSmtpBase64Encode(Password);
      // Fail does not return, so control cannot run on into the CRAM case.
      Fail("SMTP LOGIN sent too many challenges");
    case TVarrowSmtpAuthMechanism::samCramMd5:
    case TVarrowSmtpAuthMechanism::samCramSha1: {
      if (Step != 0) Fail("SMTP CRAM sent too many challenges");
      const TVarrowBytes Decoded = VarrowSmtpBase64Decode(Challenge);
      // The HMAC is taken over the decoded challenge, not its Base64 text. The answer is the user
      // name, a blank and the digest in lower-case hex: 32 digits for MD5, 40 for SHA-1.
      const TBytes Digest = VarrowCryptoHmac(
          Mechanism == TVarrowSmtpAuthMechanism::samCramMd5 ? TVarrowCryptoHashKind::hkMd5 : TVarrowCryptoHashKind::hkSha1,
          std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(Password.data()), Password.size()), Decoded);
      std::string Response = std::string(User) + " " + LowerHex(TVarrowBytes(Digest.begin(), Digest.end()));
      TWipeOnExit Wipe(Response);
      return VarrowSmtpBase64Encode(Response);
    }
    case TVarrowSmtpAuthMechanism::samXOAuth2:
      if (Step != 0) Fail("SMTP AUTH sent too many challenges");
      // In XOAUTH2 a challenge carries the details of a refused token. The empty answer lets the
      // server finish with its final error reply.
      return std::string();
    default:
      Fail("SMTP authentication mechanism is invalid");
  }
}

// Strict decoding: outer blanks and control characters are dropped and empty text gives no bytes,
// but inside only whole groups of four valid characters are accepted.
TVarrowBytes VarrowSmtpBase64Decode(std::string_view Text) {
  const std::string_view T = TrimControl(Text);
  TVarrowBytes Result;
  if (T.empty()) return Result;
  if (T.size() % 4 != 0) Fail("invalid SMTP base64 challenge");
  Result.reserve(T.size() / 4 * 3);
  for (std::size_t I = 0; I < T.size(); I += 4) {
    const int A = Base64DigitValue(T[I]), B = Base64DigitValue(T[I + 1]);
    if (A < 0 || B < 0) Fail("invalid SMTP base64 challenge");
    int Padding = 0;
    int C = Base64DigitValue(T[I + 2]), D = Base64DigitValue(T[I + 3]);
    if (T[I + 2] == '=') {
      // "=" in third place is valid only when the fourth is "=" too.
      if (T[I + 3] != '=') Fail("invalid SMTP base64 padding");
      Padding = 2;
      C = D = 0;
    } else if (C < 0) {
      Fail("invalid SMTP base64 challenge");
    } else if (T[I + 3] == '=') {
      Padding = 1;
      D = 0;
    } else if (D < 0) {
      Fail("invalid SMTP base64 challenge");
    }
    // Padding may appear only in the last group, so two encoded texts run together are rejected.
    if (Padding > 0 && I + 4 != T.size()) Fail("invalid SMTP base64 padding");
    // Four 6-bit values form 24 bits, and each padding character drops one output byte. "PDE=" has
    // the values 15, 3, 4 and 0, so V is 0x3C3100 and the bytes are 0x3C and 0x31.
    const uint32_t V = (uint32_t(A) << 18) | (uint32_t(B) << 12) | (uint32_t(C) << 6) | uint32_t(D);
    Result.push_back(static_cast<uint8_t>(V >> 16));
    if (Padding < 2) Result.push_back(static_cast<uint8_t>(V >> 8));
    if (Padding < 1) Result.push_back(static_cast<uint8_t>(V));
  }
  return Result;
}

// ---- Framing --------------------------------------------------------------------------------

TVarrowBytes VarrowSmtpCommand(std::string_view Line) {
  // The check keeps one call to one command, since a line break inside would make the server see
  // two.
  NeedSingleLine(Line, "SMTP command");
  TVarrowBytes Result(Line.begin(), Line.end());
  Result.push_back('\r');
  Result.push_back('\n');
  return Result;
}

void VarrowSmtpValidateAddress(std::string_view Address) {
  if (Trim(Address).empty()) Fail("SMTP address is empty");
  NeedSingleLine(Address, "SMTP address");
  // Angle brackets delimit the address in MAIL FROM and RCPT TO, so one inside it would end it
  // early.
  if (Address.find_first_of("<>") != std::string_view::npos) Fail("SMTP address contains an angle bracket");
}

// Doubles a dot at the start of the data or after a line feed, because a line holding a single dot
// ends the message in SMTP. ".a", CR LF, ".b" becomes "..a", CR LF, "..b", CR LF. The closing dot
// line is not added here.
TVarrowBytes VarrowSmtpDotStuff(const TVarrowBytes& Data) {
  int64_t Dots = 0;
  for (std::size_t I = 0; I < Data.size(); ++I)
    if (Data[I] == '.' && (I == 0 || Data[I - 1] == '\n')) ++Dots;
  // 2147483645 is the largest int32_t value less 2, which leaves room for the CR LF that may
  // follow.
  if (static_cast<int64_t>(Data.size()) + Dots > 2147483645) Fail("SMTP message is too large");
  TVarrowBytes Result;
  Result.reserve(Data.size() + static_cast<std::size_t>(Dots) + 2);
  for (std::size_t I = 0; I < Data.size(); ++I) {
    if (Data[I] == '.' && (I == 0 || Data[I - 1] == '\n')) Result.push_back('.');
    Result.push_back(Data[I]);
  }
  const std::size_t N = Result.size();
  // The closing dot has to stand on its own line, so the data is made to end in CR LF. Empty data
  // becomes a single CR LF.
  if (N < 2 || Result[N - 2] != '\r' || Result[N - 1] != '\n') {
    Result.push_back('\r');
    Result.push_back('\n');
  }
  return Result;
}

// ---- Mail message ---------------------------------------------------------------------------

std::string TVarrowMailAddressItem::GetAsString() const {
  if (Name.empty()) return Address;
  return QuoteDisplayName(Name) + " <" + Address + ">";
}

void TVarrowMailAddressItem::SetAsString(std::string_view Text) {
  NeedSingleLine(Text, "mail address");
  const std::size_t Open = Text.find('<');
  const std::size_t Close = Text.find('>');
  // Needs "<" with a later ">"; in other cases the whole text is taken as the address and the name
  // is cleared.
  if (Open != std::string_view::npos && Close != std::string_view::npos && Close > Open) {
    std::string_view TheName = Trim(Text.substr(0, Open));
    if (TheName.size() >= 2 && TheName.front() == '"' && TheName.back() == '"')
      TheName = TheName.substr(1, TheName.size() - 2);
    Name = std::string(TheName);
    Address = std::string(Trim(Text.substr(Open + 1, Close - Open - 1)));
  } else {
    Name.clear();
    Address = std::string(Trim(Text));
  }
}

TVarrowMailAddressItem& TVarrowMailAddressList::Add() { return Items.emplace_back(); }

std::string TVarrowMailAddressList::GetAsString() const {
  std::string Result;
  for (const TVarrowMailAddressItem& Item : Items) {
    if (!Result.empty()) Result += ", ";
    Result += Item.GetAsString();
  }
  return Result;
}

// Splits at commas and semicolons that stand outside quotes and angle brackets: "A, B" <c>; d
// gives two entries when the quotes are part of the text. Empty pieces are skipped, so a doubled
// or trailing separator adds no entry. The previous entries are dropped first, even if the new
// text is then rejected.
void TVarrowMailAddressList::SetAsString(std::string_view Text) {
  Clear();
  NeedSingleLine(Text, "mail address list");
  bool InQuotes = false;
  int Depth = 0;
  std::size_t Start = 0;
  // Runs one step past the last character, so the final piece is cut there even when a quote or
  // bracket was left open.
  for (std::size_t I = 0; I <= Text.size(); ++I) {
    const bool AtEnd = I == Text.size();
    if (!AtEnd) {
      const char C = Text[I];
      if (C == '"') {
        InQuotes = !InQuotes;
        continue;
      }
      if (InQuotes) continue;
      if (C == '<') ++Depth;
      if (C == '>' && Depth > 0) --Depth;
      if (!((C == ',' || C == ';') && Depth == 0)) continue;
    }
    const std::string_view Piece = Trim(Text.substr(Start, I - Start));
    if (!Piece.empty()) Add().SetAsString(Piece);
    Start = I + 1;
  }
}

TVarrowMailAttachment& TVarrowMailAttachmentList::Add() { return Items.emplace_back(); }

std::string TVarrowMailMessage::EnvelopeFrom() const {
  // Sender takes precedence over From, which is used when the sender address is blank.
  std::string Result(Trim(Sender.Address));
  if (Result.empty()) Result = std::string(Trim(From.Address));
  VarrowSmtpValidateAddress(Result);
  return Result;
}

void TVarrowMailMessage::AddRecipients(std::vector<std::string>& Recipients) const {
  // Addresses are appended after what Recipients already holds, and duplicates are kept. An
  // invalid address throws after the earlier ones were added.
  for (const TVarrowMailAddressList* List : {&To, &Cc, &Bcc})
    for (const TVarrowMailAddressItem& Item : List->Items) {
      std::string Address(Trim(Item.Address));
      VarrowSmtpValidateAddress(Address);
      Recipients.push_back(std::move(Address));
    }
}

std::string VarrowMailQuotedPrintable(std::string_view Text) {
  static constexpr char Hex[] = "0123456789ABCDEF";
  std::string Out;
  Out.reserve(Text.size() * 3 / 2 + 4);
  std::size_t LineLength = 0;
  for (std::size_t I = 0; I < Text.size(); ++I) {
    const uint8_t B = static_cast<uint8_t>(Text[I]);
    if (B == '\r' || B == '\n') {
      // CR LF, a lone CR and a lone LF each become one CR LF, so the output has uniform line ends.
      if (B == '\r' && I + 1 < Text.size() && Text[I + 1] == '\n') ++I;
      Out += "\r\n";
      LineLength = 0;
      continue;
    }
    // "=" (61) is left out because it introduces an escape. Blanks and tabs are escaped as well,
    // so no line can end in a blank that a mail relay might strip: "a b" becomes "a=20b".
    const bool Literal = (B >= 33 && B <= 60) || (B >= 62 && B <= 126);
    const std::size_t TokenLength = Literal ? 1 : 3;
    // Lines stop at 75 characters so that the "=" of a soft break makes 76, the format's limit. At
    // length 73 an escape of 3 would reach 76 and moves whole to the next line.
    if (LineLength + TokenLength > 75) {
      Out += "=\r\n";
      LineLength = 0;
    }
    if (Literal) {
      Out.push_back(static_cast<char>(B));
    } else {
      Out.push_back('=');
      Out.push_back(Hex[B >> 4]);
      Out.push_back(Hex[B & 15]);
    }
    LineLength += TokenLength;
  }
  if (Out.size() < 2 || Out.compare(Out.size() - 2, 2, "\r\n") != 0) Out += "\r\n";
  return Out;
}

std::string VarrowMailWrappedBase64(const TVarrowBytes& Bytes) {
  const std::string Encoded = VarrowSmtpBase64Encode(Bytes);
  // Empty data still yields a line end, so the boundary after it starts on a line of its own.
  if (Encoded.empty()) return "\r\n";
  std::string Out;
  Out.reserve(Encoded.size() + Encoded.size() / 76 * 2 + 2);
  // 75 bytes encode to 100 characters, written as lines of 76 and 24.
  for (std::size_t I = 0; I < Encoded.size(); I += 76) Out.append(Encoded, I, 76).append("\r\n");
  return Out;
}

// Printable ASCII passes unchanged; otherwise the whole value becomes one encoded word. Its bytes
// are labelled UTF-8 as they are, so the caller must supply UTF-8.
std::string VarrowMailEncodedHeader(std::string_view Value) {
  NeedSingleLine(Value, "mail header");
  for (char C : Value)
    if (static_cast<uint8_t>(C) < 32 || static_cast<uint8_t>(C) > 126)
      return "=?UTF-8?B?" + VarrowSmtpBase64Encode(Value) + "?=";
  return std::string(Value);
}

std::string VarrowMailFormatDate(double UtcDateTime) {
  // Fixed English names, since the mail date format does not depend on the locale.
  static constexpr const char* Days[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  static constexpr const char* Months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                           "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  const TDateTimeParts P = DecodeDateTime(UtcDateTime);
  // Day 0 (1899-12-30) was a Saturday.
  const int64_t DayNumber = static_cast<int64_t>(std::floor(UtcDateTime));
  // Index 0 is Sunday, so day 0 must give 6. Adding 7 keeps days before that date from giving a
  // negative index. Day 25569 leaves 5, and (5 + 13) % 7 = 4 is Thursday, right for 1970-01-01.
  const int DayOfWeek = static_cast<int>(((DayNumber % 7) + 7 + 6) % 7);
  return Format("%s, %.2d %s %.4d %.2d:%.2d:%.2d +0000",
                {Days[DayOfWeek], P.Day, Months[P.Month - 1], P.Year, P.Hour, P.Minute, P.Second});
}

TVarrowBytes TVarrowMailMessage::BuildData() const {
  VarrowSmtpValidateAddress(From.Address);
  // Bcc alone is enough to satisfy this, yet it gets no header line below; those recipients appear
  // only through AddRecipients.
  if (To.Empty() && Cc.Empty() && Bcc.Empty()) Fail("mail message has no recipients");
  // A Date of 0 means the current time. The empty message id, content type and charset below are
  // likewise replaced by defaults.
  const double When = Date != 0 ? Date : UtcNow();
  std::string Id = MessageId.empty() ? "<" + RandomToken("varrow-") + "@localhost>" : MessageId;
  NeedSingleLine(Id, "mail message id");
  const std::string Type = ContentType.empty() ? "text/plain" : ContentType;
  NeedSingleLine(Type, "mail content type");
  const std::string TheCharset = Charset.empty() ? "UTF-8" : Charset;
  NeedSingleLine(TheCharset, "mail charset");

  std::string Out;
  AddHeader(Out, "Date", VarrowMailFormatDate(When));
  AddHeader(Out, "From", From.GetAsString());
  if (!Sender.Address.empty()) AddHeader(Out, "Sender", Sender.GetAsString());
  if (!To.Empty()) AddHeader(Out, "To", To.GetAsString());
  if (!Cc.Empty()) AddHeader(Out, "Cc", Cc.GetAsString());
  if (!ReplyTo.Empty()) AddHeader(Out, "Reply-To", ReplyTo.GetAsString());
  AddHeader(Out, "Subject", VarrowMailEncodedHeader(Subject));
  AddHeader(Out, "Message-ID", Id);
  AddHeader(Out, "MIME-Version", "1.0");
  for (const std::string& Line : Headers) {
    NeedSingleLine(Line, "custom mail header");
    const std::size_t Colon = Line.find(':');
    // Custom lines are copied as given, so each must already have the "Name: value" form with a
    // non-empty name.
    if (Colon == std::string::npos || Colon == 0) Fail("invalid custom mail header");
    Out.append(Line).append("\r\n");
  }

  const std::string TextType = Type + "; charset=" + TheCharset;
  if (Attachments.Empty()) {
    AddHeader(Out, "Content-Type", TextType);
    AddHeader(Out, "Content-Transfer-Encoding", "quoted-printable");
    // The empty line ends the header section; what follows is body.
    Out += "\r\n";
    Out += VarrowMailQuotedPrintable(Text);
    return RawBytes(Out);
  }

  // Only a generated boundary is random. One set by the caller must not occur as a delimiter line
  // in the content.
  const std::string TheBoundary = Boundary.empty() ? RandomToken("----varrow-") : Boundary;
  NeedSingleLine(TheBoundary, "MIME boundary");
  AddHeader(Out, "Content-Type", "multipart/mixed; boundary=\"" + EscapeParameter(TheBoundary) + "\"");
  // This text stands before the first boundary, where MIME readers ignore it; it is meant for
  // readers without MIME support.
  Out += "\r\nThis is a multipart message in MIME format.\r\n\r\n";
  Out.append("--").append(TheBoundary).append("\r\n");
  AddHeader(Out, "Content-Type", TextType);
  AddHeader(Out, "Content-Transfer-Encoding", "quoted-printable");
  Out += "\r\n";
  Out += VarrowMailQuotedPrintable(Text);
  for (const TVarrowMailAttachment& A : Attachments.Items) {
    // Needs the text before it to end in CR LF, since a delimiter counts only at the start of a
    // line. Both body encoders ensure that.
    Out.append("--").append(TheBoundary).append("\r\n");
    const std::string AType = A.ContentType.empty() ? "application/octet-stream" : A.ContentType;
    NeedSingleLine(AType, "attachment content type");
    std::string NameParameter, FileNameParameter;
    if (!A.FileName.empty()) {
      NeedSingleLine(A.FileName, "attachment filename");
      const std::string Escaped = EscapeParameter(A.FileName);
      // The name goes out twice, on Content-Type and on Content-Disposition, because some mail
      // readers look at just one of them. Without a file name both parameters are omitted.
      NameParameter = "; name=\"" + Escaped + "\"";
      FileNameParameter = "; filename=\"" + Escaped + "\"";
    }
    const std::string Disposition = A.Disposition.empty() ? "attachment" : A.Disposition;
    NeedSingleLine(Disposition, "attachment disposition");
    AddHeader(Out, "Content-Type", AType + NameParameter);
    AddHeader(Out, "Content-Transfer-Encoding", "base64");
    AddHeader(Out, "Content-Disposition", Disposition + FileNameParameter);
    if (!A.ContentId.empty()) AddHeader(Out, "Content-ID", A.ContentId);
    Out += "\r\n";
    Out += VarrowMailWrappedBase64(A.Data);
  }
  // The two dashes after the boundary mark the end of the last part.
  Out.append("--").append(TheBoundary).append("--\r\n");
  return RawBytes(Out);
}
