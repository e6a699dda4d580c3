// Varrow.Smtp.Protocol: the parts of SMTP that need no connection. The reply parser (bounded:
// 73728 bytes buffered, 8192 per line, 65536 per reply, 256 lines), the EHLO capabilities, the
// SASL mechanisms of AUTH with strict base64 for server challenges, command framing, envelope
// address checks and dot-stuffing; and the mail message with its MIME builder, which turns a
// TVarrowMailMessage into the bytes sent after DATA. Nothing here repairs input: a value with a
// line break is refused, never cleaned. Every failure is an EVarrowException (code 0).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/Base.Set.h"
#include "varrow/Varrow.Sys.Types.h"
#include "varrow/protocols/Varrow.Http.Protocol.h"

// A reply the client refused: the message is "SMTP <code>: <text>".
class EVarrowSmtpError : public EVarrowException {
 public:
  // The message is formatted from Code and Text, which loses its trailing blanks and control
  // characters (the reply's line breaks).
  EVarrowSmtpError(int32_t Code, std::string_view Text);
  int32_t ReplyCode() const { return FReplyCode; }

 private:
  int32_t FReplyCode;
};

// ---- Text routines shared with the message builder ------------------------------------------

TVarrowBytes RawBytes(std::string_view Text);
bool VarrowSmtpSameText(std::string_view A, std::string_view B);
// Raises "<What> contains a line break" for a NUL, CR or LF anywhere in Value.
void NeedSingleLine(std::string_view Value, std::string_view What);
// RFC 4648 base64, "=" padded, no line breaks; empty input gives "".
std::string VarrowSmtpBase64Encode(std::string_view Bytes);
std::string VarrowSmtpBase64Encode(const TVarrowBytes& Bytes);
std::string LowerHex(const TVarrowBytes& Bytes);

// ---- Replies ------------------------------------------------------------------------------

class TVarrowSmtpReply {
 public:
  TVarrowSmtpReply(int32_t TheCode, std::vector<std::string> TheLines)
      : Code(TheCode), Lines(std::move(TheLines)) {}
  // Every line followed by a line feed.
  std::string GetText() const;

  int32_t Code;  // 100..599
  std::vector<std::string> Lines;
};

// Incremental: Feed what arrives, TryTake complete replies. Bytes after a reply stay buffered.
// After a failure the buffered bytes stay; the owner resets the parser with the connection.
class TVarrowSmtpReplyParser {
 public:
  static constexpr int32_t MAX_BUFFERED = 73728;
  static constexpr int32_t MAX_LINE = 8192;
  static constexpr int32_t MAX_REPLY = 65536;
  static constexpr int32_t MAX_LINES = 256;

  void Reset();
  // A null pointer with a count raises std::invalid_argument "SMTP input".
  void Feed(const void* Data, int32_t Count);
  std::unique_ptr<TVarrowSmtpReply> TryTake();
  int32_t GetBuffered() const { return Buffered; }

 private:
  void Consume(int32_t Count);
  bool TakeLine(std::string& Line);
  bool ProcessLine(const std::string& Line);

  // The unread bytes are Input[Start, Start + Buffered). Taking a line only advances Start; Feed
  // moves the unread bytes to the front once the taken ones outnumber them, so every byte is
  // moved at most once on average and Input stays below twice MAX_BUFFERED.
  TVarrowBytes Input;
  int32_t Start = 0;
  int32_t Buffered = 0;
  // The first Scanned unread bytes hold no line feed: a line that arrives in pieces is searched
  // once, not again from its start after every piece.
  int32_t Scanned = 0;
  int32_t Code = 0;
  int32_t ReplyBytes = 0;
  std::vector<std::string> Lines;
};

// The capability lines of the last EHLO reply (the greeting line left out), compared without
// regard to ASCII letter case.
enum class TVarrowSmtpAuthMechanism : uint8_t {
  samAutomatic = 0,
  samNone = 1,
  samXOAuth2 = 2,
  samCramSha1 = 3,
  samCramMd5 = 4,
  samLogin = 5,
  samPlain = 6,
};
using TVarrowSmtpAuthMechanisms = TSet<TVarrowSmtpAuthMechanism, uint8_t>;

class TVarrowSmtpCapabilities {
 public:
  void Clear() { Lines.clear(); }
  void AssignReply(const TVarrowSmtpReply& Reply);
  bool Has(std::string_view Keyword) const;
  bool HasAuth(TVarrowSmtpAuthMechanism Mechanism) const;

  std::vector<std::string> Lines;
};

// XOAUTH2 is allowed but used only when asked for by name.
extern const TVarrowSmtpAuthMechanisms VarrowSmtpDefaultAuthMechanisms;
// The order of the automatic choice.
extern const TVarrowSmtpAuthMechanism VarrowSmtpAutomaticAuthPreference[4];

// The SASL name, or "" for samAutomatic and samNone.
std::string VarrowSmtpAuthName(TVarrowSmtpAuthMechanism Mechanism);
TVarrowSmtpAuthMechanism VarrowSmtpChooseAuth(const TVarrowSmtpCapabilities& Capabilities,
                                              TVarrowSmtpAuthMechanisms Allowed,
                                              TVarrowSmtpAuthMechanism Requested);
// The initial response sent with AUTH (PLAIN, XOAUTH2), or "" for none.
std::string VarrowSmtpAuthInitial(TVarrowSmtpAuthMechanism Mechanism, std::string_view User,
                                  std::string_view Password);
// The answer to the 334 challenge number Step (from 0) of one exchange.
std::string VarrowSmtpAuthChallenge(TVarrowSmtpAuthMechanism Mechanism, int32_t Step,
                                    std::string_view Challenge, std::string_view User,
                                    std::string_view Password);
// Strict: outer blanks and control characters are dropped, then every group must be complete
// and padding may end only the last group.
TVarrowBytes VarrowSmtpBase64Decode(std::string_view Text);

// ---- Framing --------------------------------------------------------------------------------

// The line and CR LF; a line break inside raises.
TVarrowBytes VarrowSmtpCommand(std::string_view Line);
void VarrowSmtpValidateAddress(std::string_view Address);
// Doubles every "." that starts a line and ends the data with CR LF; the final "." is not added.
TVarrowBytes VarrowSmtpDotStuff(const TVarrowBytes& Data);

// ---- Mail message ---------------------------------------------------------------------------

class TVarrowMailAddressItem {
 public:
  std::string GetAsString() const;
  void SetAsString(std::string_view Text);
  void Assign(const TVarrowMailAddressItem& Other) { *this = Other; }

  std::string Address;
  std::string Name;
};

class TVarrowMailAddressList {
 public:
  TVarrowMailAddressItem& Add();
  TVarrowMailAddressItem& GetItem(std::size_t Index) { return Items.at(Index); }
  std::size_t Count() const { return Items.size(); }
  bool Empty() const { return Items.empty(); }
  void Clear() { Items.clear(); }
  std::string GetAsString() const;
  // Splits at "," and ";" outside double quotes and angle brackets.
  void SetAsString(std::string_view Text);

  std::vector<TVarrowMailAddressItem> Items;
};

class TVarrowMailAttachment {
 public:
  void SetData(const TVarrowBytes& Bytes) { Data = Bytes; }
  void Assign(const TVarrowMailAttachment& Other) { *this = Other; }

  std::string FileName;
  std::string ContentType;
  std::string Disposition;
  std::string ContentId;
  TVarrowBytes Data;
};

class TVarrowMailAttachmentList {
 public:
  TVarrowMailAttachment& Add();
  TVarrowMailAttachment& GetItem(std::size_t Index) { return Items.at(Index); }
  std::size_t Count() const { return Items.size(); }
  bool Empty() const { return Items.empty(); }

  std::vector<TVarrowMailAttachment> Items;
};

// One e-mail: author, recipients, subject, one text part (plain or HTML as ContentType says)
// and attachments. BuildData writes it as a single part, or multipart/mixed with attachments;
// Bcc never appears in the written message.
class TVarrowMailMessage {
 public:
  // Sender's address, else From's, trimmed and validated.
  std::string EnvelopeFrom() const;
  // To, Cc, then Bcc, trimmed and validated; duplicates kept.
  void AddRecipients(std::vector<std::string>& Recipients) const;
  TVarrowBytes BuildData() const;

  TVarrowMailAddressItem From;
  TVarrowMailAddressItem Sender;
  TVarrowMailAddressList To;
  TVarrowMailAddressList Cc;
  TVarrowMailAddressList Bcc;
  TVarrowMailAddressList ReplyTo;
  TVarrowMailAttachmentList Attachments;
  std::string Subject;
  std::string Text;
  std::string ContentType = "text/plain";
  std::string Charset = "UTF-8";
  // Generated by BuildData when empty.
  std::string MessageId;
  std::string Boundary;
  // UTC; 0 means the time of BuildData.
  double Date = 0;
  // Complete "Name: value" lines, written after the standard headers.
  std::vector<std::string> Headers;
};

// Exposed for tests: the encodings BuildData uses.
std::string VarrowMailQuotedPrintable(std::string_view Text);
std::string VarrowMailWrappedBase64(const TVarrowBytes& Bytes);
std::string VarrowMailEncodedHeader(std::string_view Value);
std::string VarrowMailFormatDate(double UtcDateTime);
