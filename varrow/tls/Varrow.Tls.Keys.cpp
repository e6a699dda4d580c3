#include "varrow/tls/Varrow.Tls.Keys.h"

#include <cstring>

#include "varrow/tls/Varrow.Tls.Messages.h"

namespace {

[[noreturn]] void Fail(const char* Message, uint8_t Alert = taInternalError) { throw EVarrowTlsError(Message, Alert); }

constexpr int64_t MaxTranscript = 33554432;
constexpr int64_t ExactGrowthAbove = 16777216;
constexpr uint8_t MessageHashType = 254;

TBytes AsciiBytes(std::string_view Text) {
  TBytes Out;
  Out.reserve(Text.size());
  for (char C : Text) {
    if (static_cast<unsigned char>(C) >= 128) Fail("TLS label is not ASCII");
    Out.push_back(static_cast<uint8_t>(C));
  }
  return Out;
}

}  // namespace

// ---- TVarrowTlsTranscript ----

void TVarrowTlsTranscript::Add(std::span<const uint8_t> Message) {
  if (Message.size() <= 3) Fail("Truncated TLS handshake header", taDecodeError);
  const size_t Declared = static_cast<size_t>(Message[1]) << 16 | static_cast<size_t>(Message[2]) << 8 | Message[3];
  if (Declared + 4 != Message.size()) Fail("Invalid TLS handshake message length", taDecodeError);
  Reserve(static_cast<int64_t>(Message.size()));
  std::memcpy(FBytes.data() + FUsed, Message.data(), Message.size());
  FUsed += static_cast<int32_t>(Message.size());
}

void TVarrowTlsTranscript::Reserve(int64_t Count) {
  if (Count < 0 || FUsed + Count > MaxTranscript) Fail("TLS handshake transcript is too large", taDecodeError);
  const int64_t Needed = FUsed + Count;
  if (Capacity() >= Needed) return;
  FBytes.resize(static_cast<size_t>(VarrowTlsGrowCapacity(Capacity(), 1024, Needed, ExactGrowthAbove)));
}

TBytes TVarrowTlsTranscript::Digest(TVarrowCryptoHashKind Hash) const { return VarrowCryptoHash(Hash, Bytes()); }

TBytes TVarrowTlsTranscript::DigestLegacy() const {
  return JoinBytes(VarrowCryptoHash(TVarrowCryptoHashKind::hkMd5, Bytes()),
                   VarrowCryptoHash(TVarrowCryptoHashKind::hkSha1, Bytes()));
}

void TVarrowTlsTranscript::ResetForHelloRetry(TVarrowCryptoHashKind Hash) {
  TBytes D = Digest(Hash);
  TBytes M = VarrowTlsBuildHandshake(MessageHashType, D);
  Clear();
  Add(M);
  VarrowTlsClearBytes(D);
  VarrowTlsClearBytes(M);
}

void TVarrowTlsTranscript::Clear() {
  VarrowTlsClearBytes(FBytes);
  FUsed = 0;
}

// ---- derivations ----

int VarrowTlsHashSize(TVarrowCryptoHashKind Hash) {
  switch (Hash) {
    case TVarrowCryptoHashKind::hkMd5: return 16;
    case TVarrowCryptoHashKind::hkSha1: return 20;
    case TVarrowCryptoHashKind::hkSha224: return 28;
    case TVarrowCryptoHashKind::hkSha256: return 32;
    case TVarrowCryptoHashKind::hkSha384: return 48;
    case TVarrowCryptoHashKind::hkSha512: return 64;
  }
  Fail("Unsupported TLS hash");
}

TBytes VarrowTls13ExpandLabel(TVarrowCryptoHashKind Hash, std::span<const uint8_t> Secret, std::string_view Label,
                              std::span<const uint8_t> Context, int64_t Length) {
  if (Length < 0 || Length > 65535) Fail("TLS 1.3 HKDF output size is out of range");
  if (Length > 255 * static_cast<int64_t>(VarrowTlsHashSize(Hash))) Fail("TLS 1.3 HKDF output is too long");
  if (Context.size() >= 256) Fail("TLS 1.3 HKDF context is too long");
  TBytes FullLabel = AsciiBytes(std::string("tls13 ").append(Label));
  if (FullLabel.size() >= 256) Fail("TLS 1.3 HKDF label is too long");
  TVarrowTlsWriter Writer;
  Writer.AddWord(static_cast<uint16_t>(Length));
  Writer.AddVector8(FullLabel);
  Writer.AddVector8(Context);
  TBytes HkdfLabel = Writer.Finish();
  TBytes Out = VarrowCryptoHkdfExpand(Hash, Secret, HkdfLabel, Length);
  VarrowTlsClearBytes(FullLabel);
  VarrowTlsClearBytes(HkdfLabel);
  return Out;
}

TBytes VarrowTls13DeriveSecret(TVarrowCryptoHashKind Hash, std::span<const uint8_t> Secret, std::string_view Label,
                               std::span<const uint8_t> TranscriptHash) {
  const size_t Size = static_cast<size_t>(VarrowTlsHashSize(Hash));
  if (Secret.size() != Size) Fail("TLS 1.3 secret has the wrong size");
  if (TranscriptHash.size() != Size) Fail("TLS 1.3 transcript hash has the wrong size");
  return VarrowTls13ExpandLabel(Hash, Secret, Label, TranscriptHash, static_cast<int64_t>(Size));
}

TBytes VarrowTls13Finished(TVarrowCryptoHashKind Hash, std::span<const uint8_t> BaseKey,
                           std::span<const uint8_t> TranscriptHash) {
  const size_t Size = static_cast<size_t>(VarrowTlsHashSize(Hash));
  if (BaseKey.size() != Size) Fail("TLS 1.3 traffic secret has the wrong size");
  if (TranscriptHash.size() != Size) Fail("TLS 1.3 transcript hash has the wrong size");
  TBytes FinishedKey = VarrowTls13ExpandLabel(Hash, BaseKey, "finished", {}, static_cast<int64_t>(Size));
  TBytes Out = VarrowCryptoHmac(Hash, FinishedKey, TranscriptHash);
  VarrowTlsClearBytes(FinishedKey);
  return Out;
}

TBytes VarrowTls12Prf(TVarrowCryptoHashKind Hash, std::span<const uint8_t> Secret, std::string_view Label,
                      std::span<const uint8_t> Seed, int64_t Length) {
  if (Length < 0) Fail("Negative TLS PRF output size");
  TBytes LabelBytes = AsciiBytes(Label);
  TBytes L = JoinBytes(LabelBytes, Seed);
  TBytes Out;
  Out.reserve(static_cast<size_t>(Length));
  TVarrowCryptoHmac Mac(Hash, Secret);
  Mac.Update(L);
  TBytes A = Mac.Final();
  while (static_cast<int64_t>(Out.size()) < Length) {
    Mac.Update(A);
    Mac.Update(L);
    TBytes Block = Mac.Final();
    const size_t Take = std::min(Block.size(), static_cast<size_t>(Length) - Out.size());
    Out.insert(Out.end(), Block.begin(), Block.begin() + static_cast<std::ptrdiff_t>(Take));
    Mac.Update(A);
    TBytes Next = Mac.Final();
    A.swap(Next);
  }
  // TBytes wipes A, L, the label and every block as they go out of scope.
  return Out;
}

TBytes VarrowTls11Prf(std::span<const uint8_t> Secret, std::string_view Label, std::span<const uint8_t> Seed,
                      int64_t Length) {
  if (Length < 0) Fail("Negative TLS PRF output size");
  const size_t Half = (Secret.size() + 1) / 2;
  const auto S1 = Secret.first(Half), S2 = Secret.last(Half);
  TBytes Md5Stream = VarrowTls12Prf(TVarrowCryptoHashKind::hkMd5, S1, Label, Seed, Length);
  TBytes Sha1Stream = VarrowTls12Prf(TVarrowCryptoHashKind::hkSha1, S2, Label, Seed, Length);
  for (size_t I = 0; I < Md5Stream.size(); ++I) Md5Stream[I] ^= Sha1Stream[I];
  return Md5Stream;
}
