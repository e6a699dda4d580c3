// What a mail server sends, fed to the SMTP reply parser the way the client reads it: in pieces
// whose sizes the input chooses, taking every complete reply after each piece. Each reply that
// comes out goes through what the client does with replies: the EHLO capabilities and the
// choice of AUTH mechanism, the 334 challenge answers (strict base64) and the refusal message.
// A second mode runs the whole client over a stream that replays the input, so the order of
// commands and replies, pipelining and the AUTH exchange meet hostile replies too.
//
// Byte 0: bit 0 the client mode, bit 1 pipelining, bits 2-4 the requested AUTH mechanism, bit 5
// partial delivery, bit 6 pieces 64 times larger; byte 1: the largest piece (1 + value, times 64
// with bit 6); byte 2: the seed of the piece sizes.
// Errors must be the library's own; taken replies must keep the parser's limits; and an input
// that fits the buffer must give the same replies, error and leftover fed whole as in pieces.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "varrow/protocols/Varrow.Smtp.Protocol.h"
#include "varrow/protocols/Varrow.Smtp.Sync.h"

namespace {

using TParser = TVarrowSmtpReplyParser;

constexpr TVarrowSmtpAuthMechanism ALL_MECHANISMS[] = {
    TVarrowSmtpAuthMechanism::samAutomatic, TVarrowSmtpAuthMechanism::samNone,
    TVarrowSmtpAuthMechanism::samXOAuth2,   TVarrowSmtpAuthMechanism::samCramSha1,
    TVarrowSmtpAuthMechanism::samCramMd5,   TVarrowSmtpAuthMechanism::samLogin,
    TVarrowSmtpAuthMechanism::samPlain};

// Piece sizes from 1 to Largest, repeatable from the seed.
class TPieces {
 public:
  TPieces(size_t TheLargest, uint8_t Seed) : Largest(TheLargest), State(0x9E3779B9u ^ Seed) {}
  size_t Next() {
    State ^= State << 13;
    State ^= State >> 17;
    State ^= State << 5;
    return 1 + State % Largest;
  }

 private:
  size_t Largest;
  uint32_t State;
};

void CheckReply(const TVarrowSmtpReply& Reply) {
  if (Reply.Code < 100 || Reply.Code > 599) std::abort();
  if (Reply.Lines.empty() || Reply.Lines.size() > static_cast<size_t>(TParser::MAX_LINES)) std::abort();
  size_t Total = 0;
  for (const std::string& Line : Reply.Lines) {
    if (Line.size() > static_cast<size_t>(TParser::MAX_LINE)) std::abort();
    if (Line.find('\n') != std::string::npos) std::abort();
    Total += Line.size() + 1;
  }
  if (Total > static_cast<size_t>(TParser::MAX_REPLY)) std::abort();
  if (Reply.GetText().size() != Total) std::abort();
}

void CheckDecode(std::string_view Challenge) {
  try {
    const TVarrowBytes Decoded = VarrowSmtpBase64Decode(Challenge);
    if (Decoded.size() > Challenge.size() / 4 * 3) std::abort();
  } catch (const EVarrowException&) {
  }
}

// What the client does with a reply it has taken.
void UseReply(const TVarrowSmtpReply& Reply) {
  CheckReply(Reply);
  const EVarrowSmtpError Refusal(Reply.Code, Reply.GetText());
  if (Refusal.ReplyCode() != Reply.Code) std::abort();

  TVarrowSmtpCapabilities Capabilities;
  Capabilities.AssignReply(Reply);
  if (Capabilities.Lines.size() >= Reply.Lines.size() && !Capabilities.Lines.empty()) std::abort();
  Capabilities.Has("STARTTLS");
  Capabilities.Has("PIPELINING");
  for (TVarrowSmtpAuthMechanism Requested : ALL_MECHANISMS) {
    const TVarrowSmtpAuthMechanism Chosen =
        VarrowSmtpChooseAuth(Capabilities, VarrowSmtpDefaultAuthMechanisms, Requested);
    if (Chosen != TVarrowSmtpAuthMechanism::samNone && !Capabilities.HasAuth(Chosen)) std::abort();
  }

  const std::string Challenge(VarrowHttpTrim(Reply.Lines.front()));
  CheckDecode(Challenge);
  if (Reply.Code != 334) return;
  // Only the CRAM answers read the challenge; the other mechanisms answer from the credentials.
  for (TVarrowSmtpAuthMechanism Mechanism : {TVarrowSmtpAuthMechanism::samCramMd5, TVarrowSmtpAuthMechanism::samCramSha1}) {
    try {
      if (VarrowSmtpAuthChallenge(Mechanism, 0, Challenge, "user@example.test", "secret").empty()) std::abort();
    } catch (const EVarrowException&) {
    }
  }
}

// What one run of the parser gave: every reply's code and lines, the error that ended it and
// the bytes left buffered.
struct TOutcome {
  std::vector<std::pair<int32_t, std::vector<std::string>>> Replies;
  std::string Error;
  int32_t Buffered = 0;
  bool operator==(const TOutcome&) const = default;
};

// Pieces null: the input is fed whole, and its replies are only collected.
TOutcome RunParser(const uint8_t* Data, size_t Size, TPieces* Pieces) {
  TParser P;
  TOutcome Out;
  size_t Offset = 0;
  try {
    while (Offset < Size) {
      const size_t N = Pieces != nullptr ? std::min(Pieces->Next(), Size - Offset) : Size;
      P.Feed(Data + Offset, static_cast<int32_t>(N));
      Offset += N;
      if (P.GetBuffered() < 0 || P.GetBuffered() > TParser::MAX_BUFFERED) std::abort();
      while (auto Reply = P.TryTake()) {
        if (Pieces != nullptr) UseReply(*Reply);
        Out.Replies.emplace_back(Reply->Code, Reply->Lines);
      }
    }
    Out.Buffered = P.GetBuffered();
  } catch (const EVarrowException& E) {
    // The client drops the connection here: nothing more is read.
    Out.Error = E.what();
  }
  return Out;
}

// Replays the input as what the server sends, in pieces; takes whatever is written.
class TReplayTransport : public TVarrowStreamTransport {
 public:
  TReplayTransport(const uint8_t* TheData, size_t TheSize, TPieces& ThePieces)
      : Data(TheData), Size(TheSize), Pieces(ThePieces) {}
  uint64_t Read(void* Buffer, uint64_t Count) override {
    if (!Open || Offset >= Size) return 0;
    const size_t N = std::min<size_t>({Pieces.Next(), Size - Offset, static_cast<size_t>(Count)});
    std::memcpy(Buffer, Data + Offset, N);
    Offset += N;
    return N;
  }
  void Write(const void*, uint64_t) override {
    if (!Open) throw EVarrowDisconnected("replay stream is closed", 0);
  }
  void Close() override { Open = false; }
  bool Active() override { return Open; }
  void SetTimeout(int32_t) override {}
  // Credentials go only over a secure stream: this one passes for one so AUTH runs.
  bool Secure() override { return true; }

 private:
  const uint8_t* Data;
  size_t Size;
  TPieces& Pieces;
  size_t Offset = 0;
  bool Open = true;
};

void RunClient(uint8_t Flags, const uint8_t* Data, size_t Size, TPieces& Pieces) {
  TVarrowSmtpClient Client;
  Client.Host = "mail.example.test";
  Client.UserName = "user@example.test";
  Client.Password = "secret";
  Client.UsePipelining = (Flags & 2) != 0;
  Client.AuthMechanism = ALL_MECHANISMS[((Flags >> 2) & 7) % 7];
  Client.AllowPartialDelivery = (Flags & 0x20) != 0;
  Client.Transport = std::make_unique<TReplayTransport>(Data, Size, Pieces);
  TVarrowMailMessage Message;
  Message.From.Address = "monitor@example.test";
  Message.To.Add().Address = "one@example.test";
  Message.To.Add().Address = "two@example.test";
  Message.Subject = "Host down";
  Message.Text = "host.example.test\r\n.\r\n";
  Message.Date = 46000;
  Message.MessageId = "<fuzz@example.test>";
  try {
    // Connect needs a socket: its greeting and EHLO reply are read here the way it reads them.
    for (int Reply = 0; Reply < 2; ++Reply) {
      std::unique_ptr<TVarrowSmtpReply> Taken;
      while (!(Taken = Client.Parser.TryTake())) {
        uint8_t Buffer[16384];
        const uint64_t Count = Client.Transport->Read(Buffer, sizeof Buffer);
        if (Count == 0) return;
        Client.Parser.Feed(Buffer, static_cast<int32_t>(Count));
      }
      CheckReply(*Taken);
      if (Reply == 1 && Taken->Code == 250) Client.Capabilities.AssignReply(*Taken);
    }
    Client.Send(Message);
  } catch (const EVarrowException&) {
  }
  if (Client.LastReply) CheckReply(*Client.LastReply);
  Client.Disconnect();
  if (Client.Active()) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  if (Size < 3) return 0;
  const uint8_t Flags = Data[0];
  TPieces Pieces(1 + static_cast<size_t>(Data[1]) * ((Flags & 0x40) != 0 ? 64 : 1), Data[2]);
  Data += 3;
  Size -= 3;
  if ((Flags & 1) != 0)
    RunClient(Flags, Data, Size, Pieces);
  else {
    const TOutcome InPieces = RunParser(Data, Size, &Pieces);
    // Where the input fits the buffer, how it was cut must not change what it means.
    if (Size <= static_cast<size_t>(TParser::MAX_BUFFERED) && !(RunParser(Data, Size, nullptr) == InPieces))
      std::abort();
  }
  return 0;
}
