// The connection-free half of SMTP: reply parsing under its limits, capabilities, the SASL
// mechanisms against published vectors, strict base64, framing, dot-stuffing and the MIME
// message builder.
#include <gtest/gtest.h>

#include "support/ExceptionText.h"

#include <regex>
#include <string>
#include <vector>

#include "base/Base.DateTime.h"
#include "varrow/protocols/Varrow.Smtp.Protocol.h"

namespace {

using M = TVarrowSmtpAuthMechanism;

// The parser takes a pointer and a 32-bit length, so the text goes in by its length and needs no
// closing NUL.
void Feed(TVarrowSmtpReplyParser& P, const std::string& Text) { P.Feed(Text.data(), static_cast<int32_t>(Text.size())); }

// Comparing as std::string rather than as bytes keeps the messages of a failed check readable.
std::string Text(const TVarrowBytes& Bytes) { return std::string(Bytes.begin(), Bytes.end()); }

TEST(SmtpReplyParser, AssemblesMultiLineRepliesWholeOrByteByByte) {
  // Two replies back to back. The hyphen after 250 announces more lines, the blank ends the first
  // reply, and the bare 220 has neither separator nor text.
  const std::string Wire = "250-first\r\n250-second\r\n250 last\r\n220\r\n";
  TVarrowSmtpReplyParser Whole;
  Feed(Whole, Wire);
  auto Reply = Whole.TryTake();
  ASSERT_TRUE(Reply);
  EXPECT_EQ(Reply->Code, 250);
  // Code and separator are cut from each line, and GetText then closes every line with a line
  // feed, the last one included.
  EXPECT_EQ(Reply->Lines, (std::vector<std::string>{"first", "second", "last"}));
  EXPECT_EQ(Reply->GetText(), "first\nsecond\nlast\n");
  // The bytes after the reply stay for the next one: "220" alone is a reply with one empty line.
  auto Next = Whole.TryTake();
  ASSERT_TRUE(Next);
  EXPECT_EQ(Next->Code, 220);
  EXPECT_EQ(Next->Lines, std::vector<std::string>{""});
  EXPECT_FALSE(Whole.TryTake());

  TVarrowSmtpReplyParser Bytewise;
  const std::string First = "250-first\r\n250-second\r\n250 last\n";  // a bare LF ends a line too
  // Taking after every byte proves that a partial reply is never handed out. First is 11 + 12 + 9
  // = 32 bytes, so TryTake stays empty up to index 30 and gives the reply at index 31, the final
  // line feed.
  for (std::size_t I = 0; I < First.size(); ++I) {
    Feed(Bytewise, First.substr(I, 1));
    auto Got = Bytewise.TryTake();
    ASSERT_EQ(static_cast<bool>(Got), I + 1 == First.size()) << "after byte " << I;
    if (Got) {
      EXPECT_EQ(Got->Lines, (std::vector<std::string>{"first", "second", "last"}));
    }
  }
}

// Only the first line's code can end a reply. "451 stray" has the blank of a last line but another
// code, so it is kept whole as text and reading goes on. The indented line loses its leading
// blanks, and "250 end" finishes the reply.
TEST(SmtpReplyParser, LaterLinesWithAnotherCodeNeverEndTheReply) {
  TVarrowSmtpReplyParser P;
  Feed(P, "250-one\r\n451 stray\r\n  indented\r\n250 end\r\n");
  auto Reply = P.TryTake();
  ASSERT_TRUE(Reply);
  EXPECT_EQ(Reply->Lines, (std::vector<std::string>{"one", "451 stray", "indented", "end"}));
}

TEST(SmtpReplyParser, MalformedAndOversizedRepliesRaise) {
  struct TRow {
    std::string Input;
    std::string Error;
    const char* Why;
  };
  // One line over the limit: 256 lines are still accepted, as the largest-input test below shows.
  std::string TooManyLines;
  for (int I = 0; I < 257; ++I) TooManyLines += "250-x\r\n";
  // Each line is 4 + 8000 + 2 = 8006 bytes. Eight make 64048 and stay under 65536, the ninth
  // brings 72054, and no single line is too long, so only the limit on the whole reply can raise.
  std::string TooLargeReply;
  for (int I = 0; I < 9; ++I) TooLargeReply += "250-" + std::string(8000, 'y') + "\r\n";
  // An unfinished line may hold 8193 bytes, since 8192 characters and a CR can still become a
  // valid line once the line feed comes. At 8194 bytes no ending can save it, so the parser raises
  // without waiting for one.
  const std::vector<TRow> Rows = {
      {"25O ok\r\n", "SMTP reply has an invalid code", "a letter in the code"},
      {"250:ok\r\n", "SMTP reply has an invalid separator", "neither blank nor hyphen"},
      {"099 x\r\n", "SMTP reply has an invalid code", "codes lie in 100..599"},
      {"600 x\r\n", "SMTP reply has an invalid code", "codes lie in 100..599"},
      {TooManyLines, "SMTP reply has too many lines", "257 lines"},
      {"250 " + std::string(8189, 'a') + "\r\n", "SMTP reply line is too long", "8193 characters"},
      {std::string(8194, 'a'), "SMTP reply line is too long", "8194 bytes without a line feed"},
      {TooLargeReply, "SMTP reply exceeds its size limit", "more than 65536 bytes in one reply"},
  };
  for (const TRow& Row : Rows) {
    SCOPED_TRACE(Row.Why);
    TVarrowSmtpReplyParser P;
    // Feed and the taking loop sit in one lambda because a limit may be noticed in either call.
    // The row fixes only the message, not which call raises it.
    EXPECT_EQ(ExceptionText([&] {
                Feed(P, Row.Input);
                while (P.TryTake()) {
                }
              }),
              Row.Error);
  }
  // A line of exactly 8192 characters is fine.
  TVarrowSmtpReplyParser P;
  Feed(P, "250 " + std::string(8188, 'a') + "\r\n");
  EXPECT_TRUE(P.TryTake());
  // The reply above has been taken, so these bytes meet the parser's limit on buffered input, not
  // a remainder. This time Feed alone has to raise, as no TryTake follows.
  EXPECT_EQ(ExceptionText([&] { Feed(P, std::string(73729, 'z')); }), "SMTP reply exceeds its size limit");
  // A null pointer with a positive length is a caller's mistake and raises std::invalid_argument,
  // apart from the errors for bad server input.
  EXPECT_THROW(P.Feed(nullptr, 1), std::invalid_argument);
}

// The largest replies and the most replies the buffer holds, fed the way a slow or hostile
// server sends them: each byte on its own, or everything at once and taken reply by reply.
TEST(SmtpReplyParser, ReadsTheLargestInputsWhateverThePieces) {
  // Replies and LastLines are checked for failing rows too, where both stay 0 because the error
  // comes before any reply is complete.
  struct TRow {
    std::string Wire;
    std::size_t Piece;  // bytes per Feed, each followed by taking every complete reply
    std::size_t Replies;
    std::size_t LastLines;
    std::string Error;
    const char* Why;
  };
  const auto Repeat = [](const std::string& Line, int Count) {
    std::string Out;
    for (int I = 0; I < Count; ++I) Out += Line;
    return Out;
  };
  // 256 lines of 254 bytes: 65024 bytes, one short of neither limit.
  const std::string MostLines = Repeat("250-" + std::string(248, 'l') + "\r\n", 255) + "250 " + std::string(248, 'e') + "\r\n";
  // Seven lines of 8192 characters and a short last one: 65493 bytes.
  const std::string LongestLines = Repeat("250-" + std::string(8188, 'w') + "\r\n", 7) + "250 " + std::string(8, 'e') + "\r\n";
  // Each full line is 4 + 8185 + 2 = 8191 bytes and within the line limit. Eight of them make
  // 65528 bytes, so the ninth passes 65536 and the rest of the 256 lines is never reached.
  const std::string Oversized = Repeat("250-" + std::string(8185, 'o') + "\r\n", 255) + "250 end\r\n";
  // "250\r\n" is 5 bytes, so the division gives the number of whole replies that fit into the
  // buffer. The table expects 14745 of them, which is 73725 bytes.
  const std::string ManyReplies = Repeat("250\r\n", TVarrowSmtpReplyParser::MAX_BUFFERED / 5);
  const std::string LongPartial = "250 " + std::string(8188, 'p');
  // The piece size decides what is stressed. One byte at a time makes the parser look at a growing
  // buffer after each Feed, the full size loads it in one call, and 7 never lines up with the
  // 5-byte replies, so pieces begin and end inside them. The last two rows differ only in what
  // follows 8192 characters: CR LF completes the line, two more letters break it.
  const TRow Rows[] = {
      {MostLines, 1, 1, 256, "(nothing raised)", "256 lines byte by byte"},
      {LongestLines, 1, 1, 8, "(nothing raised)", "lines of 8192 characters byte by byte"},
      {Oversized, 1, 0, 0, "SMTP reply exceeds its size limit", "256 lines of 8191 bytes byte by byte"},
      {ManyReplies, ManyReplies.size(), 14745, 1, "(nothing raised)", "a full buffer of replies taken one by one"},
      {ManyReplies, 7, 14745, 1, "(nothing raised)", "a full buffer of replies in odd pieces"},
      {LongPartial + "\r\n", 1, 1, 1, "(nothing raised)", "a line of 8192 characters whose end comes last"},
      {LongPartial + "pp", 1, 0, 0, "SMTP reply line is too long", "8194 bytes without a line feed"},
  };
  for (const TRow& Row : Rows) {
    SCOPED_TRACE(Row.Why);
    TVarrowSmtpReplyParser P;
    // The counters live outside the lambda so that they keep their values when it is left by an
    // exception.
    std::size_t Replies = 0, LastLines = 0;
    const std::string Error = ExceptionText([&] {
      // substr shortens the last piece by itself when the input is not a multiple of the piece
      // size.
      for (std::size_t At = 0; At < Row.Wire.size(); At += Row.Piece) {
        Feed(P, Row.Wire.substr(At, Row.Piece));
        while (auto Reply = P.TryTake()) {
          ++Replies;
          LastLines = Reply->Lines.size();
        }
      }
    });
    EXPECT_EQ(Error, Row.Error);
    EXPECT_EQ(Replies, Row.Replies);
    EXPECT_EQ(LastLines, Row.LastLines);
    // After a good run nothing may be left over. A failed run promises nothing about the buffer,
    // so it is not checked there.
    if (Row.Error == "(nothing raised)") {
      EXPECT_EQ(P.GetBuffered(), 0);
    }
  }
}

TEST(SmtpCapabilities, KeywordsAndAuthMechanismsIgnoreCase) {
  TVarrowSmtpCapabilities Caps;
  // The first line of the reply names the server and is no capability, so "mx1" is dropped, and so
  // is the blank line. "AUTH=LOGIN PLAIN" is kept as sent but must count as the keyword AUTH with
  // two mechanisms.
  Caps.AssignReply(TVarrowSmtpReply(250, {"mx1", "AUTH=LOGIN PLAIN", "PIPELINING", "  "}));
  EXPECT_EQ(Caps.Lines, (std::vector<std::string>{"AUTH=LOGIN PLAIN", "PIPELINING"}));
  EXPECT_TRUE(Caps.Has("auth"));
  EXPECT_TRUE(Caps.Has("Pipelining"));
  EXPECT_FALSE(Caps.Has("STARTTLS"));
  EXPECT_FALSE(Caps.Has("mx1"));
  EXPECT_TRUE(Caps.HasAuth(M::samPlain));
  EXPECT_TRUE(Caps.HasAuth(M::samLogin));
  EXPECT_FALSE(Caps.HasAuth(M::samCramMd5));
  // samAutomatic is a request to choose, not a mechanism, so no server can offer it.
  EXPECT_FALSE(Caps.HasAuth(M::samAutomatic));

  struct TRow {
    TVarrowSmtpAuthMechanisms Allowed;
    M Requested;
    M Expected;
    const char* Why;
  };
  TVarrowSmtpCapabilities Offer;
  // The mechanism in lower case must be recognised like the others, since the first row below
  // expects it to be chosen.
  Offer.AssignReply(TVarrowSmtpReply(250, {"mx", "AUTH PLAIN LOGIN cram-md5 XOAUTH2"}));
  // A mechanism has to be both offered and allowed. An explicit request that misses either
  // condition gives samNone instead of falling back to another mechanism, so a caller who asks for
  // CRAM-SHA1 never ends up sending a PLAIN password.
  const std::vector<TRow> Rows = {
      {VarrowSmtpDefaultAuthMechanisms, M::samAutomatic, M::samCramMd5, "CRAM-MD5 ranks first among those offered"},
      {{M::samPlain}, M::samAutomatic, M::samPlain, "only PLAIN allowed"},
      {VarrowSmtpDefaultAuthMechanisms, M::samCramSha1, M::samNone, "requested but not offered"},
      {VarrowSmtpDefaultAuthMechanisms, M::samXOAuth2, M::samXOAuth2, "XOAUTH2 only when requested"},
      {{M::samPlain}, M::samLogin, M::samNone, "requested but not allowed"},
      {{}, M::samAutomatic, M::samNone, "nothing allowed"},
  };
  // 0x7C sets bits 2 to 6, so five mechanisms are allowed by default. XOAUTH2 is one of them, or
  // the explicit request for it below would give samNone. The value also pins the order of the
  // enum members.
  EXPECT_EQ(VarrowSmtpDefaultAuthMechanisms.Bits(), 0x7Cu);
  for (const TRow& Row : Rows) {
    SCOPED_TRACE(Row.Why);
    EXPECT_EQ(VarrowSmtpChooseAuth(Offer, Row.Allowed, Row.Requested), Row.Expected);
  }
}

TEST(SmtpSasl, MechanismsProduceTheirPublishedResponses) {
  EXPECT_EQ(VarrowSmtpAuthInitial(M::samPlain, "alice", ""), "AGFsaWNlAA==");  // NUL alice NUL
  EXPECT_EQ(VarrowSmtpAuthInitial(M::samXOAuth2, "bob@x", "tok"), "dXNlcj1ib2JAeAFhdXRoPUJlYXJlciB0b2sBAQ==");
  // LOGIN and CRAM answer challenges and have nothing to send along with the AUTH command, which
  // the empty string expresses.
  EXPECT_EQ(VarrowSmtpAuthInitial(M::samLogin, "a", "b"), "");
  EXPECT_EQ(VarrowSmtpAuthInitial(M::samCramMd5, "a", "b"), "");

  // RFC 2195's example exchange, and the same challenge under SHA-1.
  const std::string Challenge = "PDE4OTYuNjk3MTcwOTUyQHBvc3RvZmZpY2UucmVzdG9uLm1jaS5uZXQ+";
  // The answer is decoded first so that its form shows: the user name, a blank and the keyed
  // digest in lower-case hex, 32 digits for MD5 and 40 for SHA-1.
  EXPECT_EQ(Text(VarrowSmtpBase64Decode(VarrowSmtpAuthChallenge(M::samCramMd5, 0, Challenge, "tim", "tanstaaftanstaaf"))),
            "tim b913a602c7eda7a495b4e6e7334d3890");
  EXPECT_EQ(Text(VarrowSmtpBase64Decode(VarrowSmtpAuthChallenge(M::samCramSha1, 0, Challenge, "tim", "tanstaaftanstaaf"))),
            "tim 8cb10ed0a8b764ab0e05125dd6eaa295f19b5943");
  // LOGIN goes by the step number: step 0 sends the user name and step 1 the password. The
  // challenge text plays no part, as the error rows below reach the same two checks with an empty
  // one.
  EXPECT_EQ(VarrowSmtpAuthChallenge(M::samLogin, 0, "VXNlcm5hbWU6", "alice", "pw"), "YWxpY2U=");
  EXPECT_EQ(VarrowSmtpAuthChallenge(M::samLogin, 1, "UGFzc3dvcmQ6", "alice", "pw"), "cHc=");
  // For a server that asks before it takes the credentials, PLAIN gives the same answer here as it
  // would as an initial response.
  EXPECT_EQ(VarrowSmtpAuthChallenge(M::samPlain, 0, "", "alice", ""), "AGFsaWNlAA==");
  // In XOAUTH2 a challenge after the token reports an error. The empty answer lets the server
  // finish the exchange with its failure reply.
  EXPECT_EQ(VarrowSmtpAuthChallenge(M::samXOAuth2, 0, "eyJzdGF0dXMiOiI0MDEifQ==", "a", "t"), "");

  struct TRow {
    M Mechanism;
    int32_t Step;
    std::string Challenge, User, Password, Error;
  };
  // LOGIN has two steps and the other mechanisms one, so a server that keeps asking gets an error
  // instead of the credentials again. "QUJ" fails because its length is not a multiple of four.
  // The last row passes its length to std::string so that the NUL survives, and NUL is refused
  // with the same message as a line break.
  const std::vector<TRow> Rows = {
      {M::samLogin, 2, "", "a", "b", "SMTP LOGIN sent too many challenges"},
      {M::samCramMd5, 1, "", "a", "b", "SMTP CRAM sent too many challenges"},
      {M::samPlain, 1, "", "a", "b", "SMTP AUTH sent too many challenges"},
      {M::samXOAuth2, 1, "", "a", "b", "SMTP AUTH sent too many challenges"},
      {M::samAutomatic, 0, "", "a", "b", "SMTP authentication mechanism is invalid"},
      {M::samCramSha1, 0, "QUJ", "a", "b", "invalid SMTP base64 challenge"},
      {M::samLogin, 0, "", "a\r\nRSET", "b", "SMTP username contains a line break"},
      {M::samLogin, 1, "", "a", std::string("b\0c", 3), "SMTP password contains a line break"},
  };
  for (const TRow& Row : Rows) {
    SCOPED_TRACE(Row.Error);
    EXPECT_EQ(ExceptionText([&] { VarrowSmtpAuthChallenge(Row.Mechanism, Row.Step, Row.Challenge, Row.User, Row.Password); }),
              Row.Error);
  }
  // The initial response checks its input like the challenge path does, although base64 would hide
  // the line feed on the wire.
  EXPECT_EQ(ExceptionText([] { VarrowSmtpAuthInitial(M::samPlain, "a", "p\nq"); }), "SMTP password contains a line break");
}

TEST(SmtpBase64, DecodingIsStrict) {
  struct TRow {
    std::string Input;
    std::string Output;  // or the error text
    bool Fails;
  };
  // Blanks and line ends around the text are trimmed, then full groups of four are required.
  // Padding may only close the last group: "QQ==QUJD" goes on after it, and "QQ=A" has data behind
  // an equals sign. "Q===" leaves a single data character, 6 bits, which is too little for one
  // byte.
  const std::vector<TRow> Rows = {
      {"QUJD", "ABC", false},
      {"  QUJD\r\n", "ABC", false},
      {"QUI=", "AB", false},
      {"QQ==", "A", false},
      {"", "", false},
      {"QUJ", "invalid SMTP base64 challenge", true},
      {"QQ==QUJD", "invalid SMTP base64 padding", true},
      {"QQ=A", "invalid SMTP base64 padding", true},
      {"Q===", "invalid SMTP base64 challenge", true},
      {"QU*D", "invalid SMTP base64 challenge", true},
      {"QUJ*", "invalid SMTP base64 challenge", true},
  };
  for (const TRow& Row : Rows) {
    SCOPED_TRACE(Row.Input);
    if (Row.Fails)
      EXPECT_EQ(ExceptionText([&] { VarrowSmtpBase64Decode(Row.Input); }), Row.Output);
    else
      EXPECT_EQ(Text(VarrowSmtpBase64Decode(Row.Input)), Row.Output);
  }
  EXPECT_EQ(VarrowSmtpBase64Encode(std::string_view("")), "");
  // Each byte gives two digits, so zero becomes "00" and no leading zero is lost.
  EXPECT_EQ(LowerHex({0x00, 0xAB, 0x7f}), "00ab7f");
}

TEST(SmtpFraming, CommandsAddressesAndDotStuffing) {
  EXPECT_EQ(Text(VarrowSmtpCommand("RSET")), "RSET\r\n");
  // An empty command is a bare CR LF, which is also how an empty SASL answer travels.
  EXPECT_EQ(Text(VarrowSmtpCommand("")), "\r\n");
  // Without this refusal the text after the break would reach the server as a command of its own.
  EXPECT_EQ(ExceptionText([] { VarrowSmtpCommand("MAIL FROM:<a>\r\nRSET"); }), "SMTP command contains a line break");

  EXPECT_EQ(ExceptionText([] { VarrowSmtpValidateAddress("  "); }), "SMTP address is empty");
  EXPECT_EQ(ExceptionText([] { VarrowSmtpValidateAddress("a@b\r\nRCPT TO:<c@d>"); }), "SMTP address contains a line break");
  // SMTP encloses the address in angle brackets, so a bracket inside would end it early and turn
  // the rest into command parameters.
  EXPECT_EQ(ExceptionText([] { VarrowSmtpValidateAddress("a@b> SIZE=1"); }), "SMTP address contains an angle bracket");
  EXPECT_NO_THROW(VarrowSmtpValidateAddress("a@b"));

  // A bare line feed also starts a new line, so both dots at line starts are doubled. The line
  // feed itself stays as it is, and CR LF is added only because the text does not end in a line
  // break.
  EXPECT_EQ(Text(VarrowSmtpDotStuff(RawBytes(".hidden\n..x"))), "..hidden\n...x\r\n");
  // A line with a single dot ends the DATA phase, so an undoubled one would cut the message off
  // here.
  EXPECT_EQ(Text(VarrowSmtpDotStuff(RawBytes("a\r\n.\r\n"))), "a\r\n..\r\n");
  EXPECT_EQ(Text(VarrowSmtpDotStuff(RawBytes("a.b\r\n"))), "a.b\r\n");
  // Even empty data ends in CR LF, so that the final dot can stand on a line of its own.
  EXPECT_EQ(Text(VarrowSmtpDotStuff({})), "\r\n");
}

TEST(SmtpReplyError, MessageCarriesCodeAndTrimmedText) {
  // GetText ends its text with a line feed, so the exception trims it for the message. ErrorCode
  // stays 0 because a server's refusal is not a system error.
  const EVarrowSmtpError E(550, "no such user\n");
  EXPECT_STREQ(E.what(), "SMTP 550: no such user");
  EXPECT_EQ(E.ReplyCode(), 550);
  EXPECT_EQ(E.ErrorCode(), 0);
}

// ---- MIME ----------------------------------------------------------------------------------

TEST(MailAddresses, ItemsAndListsReadAndWrite) {
  TVarrowMailAddressItem Item;
  Item.SetAsString("  John Smith <john@example.test> ");
  EXPECT_EQ(Item.Name, "John Smith");
  EXPECT_EQ(Item.Address, "john@example.test");
  EXPECT_EQ(Item.GetAsString(), "\"John Smith\" <john@example.test>");
  // The quotes go and the comma stays, as the name is stored in its plain form and quoted again
  // only on output.
  Item.SetAsString("\"Smith, J\" <j@x.test>");
  EXPECT_EQ(Item.Name, "Smith, J");
  // Reading replaces the whole item, so the name of the previous address must not remain.
  Item.SetAsString("plain@x.test");
  EXPECT_EQ(Item.Name, "");
  EXPECT_EQ(Item.GetAsString(), "plain@x.test");
  // Quotes and backslashes would end or distort the quoted name, so each gets a backslash in
  // front.
  Item.Name = "Say \"hi\" \\o/";
  EXPECT_EQ(Item.GetAsString(), "\"Say \\\"hi\\\" \\\\o/\" <plain@x.test>");
  // A name beyond ASCII becomes an encoded word and is written without quotes, because mail
  // readers do not decode encoded words inside a quoted string.
  Item.Name = "Zoë Ünïcode";
  EXPECT_EQ(Item.GetAsString(), "=?UTF-8?B?Wm/DqyDDnG7Dr2NvZGU=?= <plain@x.test>");
  // Name is a plain field that accepts anything, so the check comes when the item is written. An
  // address read from text is checked at once by SetAsString.
  Item.Name = "line\r\nBcc: x@y";
  EXPECT_EQ(ExceptionText([&] { Item.GetAsString(); }), "mail display name contains a line break");
  EXPECT_EQ(ExceptionText([&] { Item.SetAsString("a@b\nc"); }), "mail address contains a line break");

  TVarrowMailAddressList List;
  // Commas and semicolons both separate, except within quotes, and the empty entries at the end
  // are skipped. Writing the list back uses only a comma and a blank.
  List.SetAsString("a@x.test, \"Doe, Jane\" <jane@x.test>; b@x.test,, ");
  ASSERT_EQ(List.Count(), 3u);
  EXPECT_EQ(List.GetItem(0).Address, "a@x.test");
  EXPECT_EQ(List.GetItem(1).Name, "Doe, Jane");
  EXPECT_EQ(List.GetItem(1).Address, "jane@x.test");
  EXPECT_EQ(List.GetItem(2).Address, "b@x.test");
  EXPECT_EQ(List.GetAsString(), "a@x.test, \"Doe, Jane\" <jane@x.test>, b@x.test");
  // A separator inside angle brackets does not split either.
  List.SetAsString("Odd <a,b@x.test>");
  ASSERT_EQ(List.Count(), 1u);
  EXPECT_EQ(List.GetItem(0).Address, "a,b@x.test");
}

TEST(MailEncodings, QuotedPrintableBase64AndHeaders) {
  struct TRow {
    std::string In, Out;
    const char* Why;
  };
  // A line holds at most 75 characters plus the "=" of a soft break, 76 in all. In the last row 74
  // letters and "=FF" would make 77, so the break comes before the escape. The output ends in
  // exactly one CR LF whether or not the input had one.
  const std::vector<TRow> Rows = {
      {std::string(100, 'a'), std::string(75, 'a') + "=\r\n" + std::string(25, 'a') + "\r\n", "soft break after 75"},
      {"a b\tc", "a=20b=09c\r\n", "blank and tab escaped"},
      {"caf\xC3\xA9", "caf=C3=A9\r\n", "UTF-8 bytes escaped"},
      {"x=y", "x=3Dy\r\n", "equals sign escaped"},
      {"one\r\ntwo\rthree\nfour", "one\r\ntwo\r\nthree\r\nfour\r\n", "every line break becomes CR LF"},
      {"ends\r\n", "ends\r\n", "no second line break"},
      {"", "\r\n", "empty body"},
      {std::string(74, 'a') + "\xFF", std::string(74, 'a') + "=\r\n=FF\r\n", "an escape is never split"},
  };
  for (const TRow& Row : Rows) {
    SCOPED_TRACE(Row.Why);
    EXPECT_EQ(VarrowMailQuotedPrintable(Row.In), Row.Out);
  }
  // The second line consists of escapes only. Each takes three characters, so 25 of them fill the
  // 75 columns exactly.
  for (const std::string& Line : {std::string(100, 'a'), std::string(200, '\xE9')}) {
    const std::string Encoded = VarrowMailQuotedPrintable(Line);
    for (std::size_t Start = 0, End; (End = Encoded.find("\r\n", Start)) != std::string::npos; Start = End + 2)
      EXPECT_LE(End - Start, 76u);
  }

  EXPECT_EQ(VarrowMailWrappedBase64({}), "\r\n");
  // 100 bytes give 34 groups of four, 136 characters. They are split into lines of 76 and 60, each
  // with its CR LF, which makes 140.
  const std::string Wrapped = VarrowMailWrappedBase64(TVarrowBytes(100, 0xFF));
  EXPECT_EQ(Wrapped.substr(76, 2), "\r\n");
  EXPECT_EQ(Wrapped.size(), 136u + 2 * 2);

  EXPECT_EQ(VarrowMailEncodedHeader("Plain subject"), "Plain subject");
  const std::string Long = "R\xC3\xA9sum\xC3\xA9 " + std::string(120, 'x');
  const std::string Encoded = VarrowMailEncodedHeader(Long);
  EXPECT_EQ(Encoded.rfind("=?UTF-8?B?", 0), 0u);
  // The prefix is 10 characters long, so the search starts behind it and must find the first
  // closing mark at the very end.
  EXPECT_EQ(Encoded.find("?=", 10), Encoded.size() - 2) << "one encoded word however long";
  EXPECT_EQ(ExceptionText([] { VarrowMailEncodedHeader("a\nb"); }), "mail header contains a line break");
  EXPECT_EQ(VarrowMailFormatDate(EncodeDateTime(2024, 2, 29, 13, 5, 9, 0)), "Thu, 29 Feb 2024 13:05:09 +0000");
  // The day of the month gets a leading zero, and the offset is +0000 here as well.
  EXPECT_EQ(VarrowMailFormatDate(EncodeDateTime(1999, 12, 5, 0, 0, 0, 0)), "Sun, 05 Dec 1999 00:00:00 +0000");
}

// The header lines FixedMessage builds before its content headers.
const std::string FIXED_HEADERS =
    "Date: Thu, 29 Feb 2024 13:05:09 +0000\r\n"
    "From: \"Hostwatch\" <alerts@x.test>\r\n"
    "To: ops@x.test\r\n"
    "Subject: 2 hosts down\r\n"
    "Message-ID: <fixed@x.test>\r\n"
    "MIME-Version: 1.0\r\n";

// Date and Message-ID are set because BuildData would otherwise generate them and no exact
// comparison would be possible. Boundary is left open, so a test that adds attachments and
// compares bytes has to set it.
TVarrowMailMessage FixedMessage() {
  TVarrowMailMessage Msg;
  Msg.From.Name = "Hostwatch";
  Msg.From.Address = "alerts@x.test";
  Msg.To.SetAsString("ops@x.test");
  Msg.Subject = "2 hosts down";
  Msg.Text = "line one\nline two";
  Msg.MessageId = "<fixed@x.test>";
  Msg.Date = EncodeDateTime(2024, 2, 29, 13, 5, 9, 0);
  return Msg;
}

TEST(MailMessage, BuildsSinglePartAndMultipartBytesExactly) {
  TVarrowMailMessage Msg = FixedMessage();
  // Bcc must show up in the envelope recipients below but not in the message bytes.
  Msg.Bcc.SetAsString("hidden@x.test");
  EXPECT_EQ(Text(Msg.BuildData()),
            FIXED_HEADERS +
            "Content-Type: text/plain; charset=UTF-8\r\n"
            "Content-Transfer-Encoding: quoted-printable\r\n"
            "\r\n"
            "line=20one\r\nline=20two\r\n");
  std::vector<std::string> Recipients;
  // Recipients are appended in the order To, then Bcc.
  Msg.AddRecipients(Recipients);
  EXPECT_EQ(Recipients, (std::vector<std::string>{"ops@x.test", "hidden@x.test"}));
  EXPECT_EQ(Msg.EnvelopeFrom(), "alerts@x.test");
  // Sender takes precedence over From as the envelope address and is trimmed. While it is empty,
  // From is used, as the line above shows.
  Msg.Sender.Address = " bounce@x.test ";
  EXPECT_EQ(Msg.EnvelopeFrom(), "bounce@x.test");

  TVarrowMailMessage Multi = FixedMessage();
  Multi.Boundary = "B0";
  Multi.Headers = {"X-Tag: one"};
  // Named is a reference into the list and is filled completely before the next Add, so nothing
  // depends on it staying valid afterwards.
  TVarrowMailAttachment& Named = Multi.Attachments.Add();
  // The quote has to be escaped in both places where the name is written, the content type and the
  // disposition.
  Named.FileName = "re\"port.csv";
  Named.ContentType = "text/csv";
  Named.SetData(RawBytes("a,b"));
  Multi.Attachments.Add();  // no name, type, disposition or data
  // A custom header goes between the fixed headers and the content type. The empty attachment
  // shows the defaults: application/octet-stream, a disposition without a file name, and a body of
  // just one line break.
  EXPECT_EQ(Text(Multi.BuildData()),
            FIXED_HEADERS +
            "X-Tag: one\r\n"
            "Content-Type: multipart/mixed; boundary=\"B0\"\r\n"
            "\r\nThis is a multipart message in MIME format.\r\n\r\n"
            "--B0\r\n"
            "Content-Type: text/plain; charset=UTF-8\r\n"
            "Content-Transfer-Encoding: quoted-printable\r\n"
            "\r\n"
            "line=20one\r\nline=20two\r\n"
            "--B0\r\n"
            "Content-Type: text/csv; name=\"re\\\"port.csv\"\r\n"
            "Content-Transfer-Encoding: base64\r\n"
            "Content-Disposition: attachment; filename=\"re\\\"port.csv\"\r\n"
            "\r\n"
            "YSxi\r\n"
            "--B0\r\n"
            "Content-Type: application/octet-stream\r\n"
            "Content-Transfer-Encoding: base64\r\n"
            "Content-Disposition: attachment\r\n"
            "\r\n"
            "\r\n"
            "--B0--\r\n");
}

TEST(MailMessage, GeneratedIdentifiersAndRefusals) {
  TVarrowMailMessage A;
  A.From.Address = "a@x.test";
  A.Bcc.SetAsString("only-bcc@x.test");
  A.Attachments.Add().SetData(RawBytes("x"));
  // Building twice from the same object shows that generated values are not stored in it: every
  // call makes a new boundary.
  const std::string First = Text(A.BuildData());
  const std::string Second = Text(A.BuildData());
  const std::regex Id("Message-ID: <varrow-[0-9a-f]{32}@localhost>\r\n");
  const std::regex Boundary("boundary=\"----varrow-([0-9a-f]{32})\"");
  std::smatch M1, M2;
  ASSERT_TRUE(std::regex_search(First, Id));
  ASSERT_TRUE(std::regex_search(First, M1, Boundary));
  ASSERT_TRUE(std::regex_search(Second, M2, Boundary));
  EXPECT_NE(M1[1].str(), M2[1].str());
  EXPECT_NE(First.substr(First.find("Message-ID")), Second.substr(Second.find("Message-ID")));
  // With Bcc recipients only, the To header is left out rather than written empty, and the message
  // still counts as having recipients.
  EXPECT_EQ(First.find("\r\nTo:"), std::string::npos);
  EXPECT_EQ(First.find("only-bcc"), std::string::npos) << "Bcc never appears in the message";

  struct TRow {
    std::function<void(TVarrowMailMessage&)> Change;
    std::string Error;
  };
  // The first two rows lack a colon and a header name. The boundary row also adds an attachment,
  // because a message without one is built as a single part and uses no boundary.
  const std::vector<TRow> Rows = {
      {[](TVarrowMailMessage& M) { M.Headers = {"X-Tag value"}; }, "invalid custom mail header"},
      {[](TVarrowMailMessage& M) { M.Headers = {":x"}; }, "invalid custom mail header"},
      {[](TVarrowMailMessage& M) { M.Headers = {"X-A: 1\r\nBcc: y"}; }, "custom mail header contains a line break"},
      {[](TVarrowMailMessage& M) { M.To.Clear(); }, "mail message has no recipients"},
      {[](TVarrowMailMessage& M) { M.From.Address = ""; }, "SMTP address is empty"},
      {[](TVarrowMailMessage& M) { M.Subject = "a\r\nBcc: y"; }, "mail header contains a line break"},
      {[](TVarrowMailMessage& M) { M.ContentType = "text/html\n"; }, "mail content type contains a line break"},
      {[](TVarrowMailMessage& M) { M.Attachments.Add().FileName = "a\nb"; }, "attachment filename contains a line break"},
      {[](TVarrowMailMessage& M) { M.Boundary = "b\r"; M.Attachments.Add(); }, "MIME boundary contains a line break"},
  };
  for (const TRow& Row : Rows) {
    SCOPED_TRACE(Row.Error);
    // Each row starts from a fresh valid message, so its one change is the only possible cause of
    // the error.
    TVarrowMailMessage Msg = FixedMessage();
    Row.Change(Msg);
    EXPECT_EQ(ExceptionText([&] { Msg.BuildData(); }), Row.Error);
  }
}

}  // namespace
