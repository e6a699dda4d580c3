// A scripted TLS server for the client's tests: it reads the client's ClientHello and answers
// with messages a test builds, valid or broken on purpose. For TLS 1.3 it runs the server half
// of the key schedule, so the encrypted flight can be sealed with the keys the client expects.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <utility>
#include <vector>

#include "varrow/crypto/Varrow.Crypto.h"
#include "varrow/tls/Varrow.Tls.h"
#include "varrow/tls/Varrow.Tls.Messages.h"

// Plays the server side of a TLS handshake against a TVarrowTlsClient held in the same object,
// with no socket between them. Start takes the ClientHello out of the client, parses it and opens
// a transcript; the later steps build messages, add them to that transcript and feed them back as
// records. Hashes and keys depend on the transcript, so messages must be added in wire order. The
// TLS 1.3 path goes through SendTls13ServerHello and SendEncrypted, the older one through
// SendLegacyServerHello, EcdheKeyExchange and FinishLegacyHandshake. Both paths share the cipher
// info, secrets and record protections kept as fields.
struct TVarrowTlsClientTestAccess {
  static const TVarrowTlsTranscript& Transcript(const TVarrowTlsClient& C) { return C.FTranscript; }
  static bool HoldsHandshakeSecrets(const TVarrowTlsClient& C) {
    return !C.FClientHandshakeSecret.empty() || !C.FServerHandshakeSecret.empty() || !C.FMasterSecret.empty() ||
           !C.FKeySharePrivate.empty();
  }
};

namespace tlsscript {

using Bytes = std::vector<uint8_t>;
using TExtensions = std::vector<std::pair<uint16_t, TBytes>>;

inline TBytes Cat(std::initializer_list<std::span<const uint8_t>> Parts) {
  TBytes Out;
  for (auto P : Parts) Out.insert(Out.end(), P.begin(), P.end());
  return Out;
}

// Big-endian, as TLS sends its integers: 0x0304 becomes 03 04.
inline TBytes Word(uint16_t W) { return TBytes{static_cast<uint8_t>(W >> 8), static_cast<uint8_t>(W)}; }
// B may hold at most 255 bytes, since the prefix keeps just the low 8 bits of the size.
inline TBytes Vec8(std::span<const uint8_t> B) { return Cat({TBytes{static_cast<uint8_t>(B.size())}, B}); }
inline TBytes Vec16(std::span<const uint8_t> B) { return Cat({Word(static_cast<uint16_t>(B.size())), B}); }
// The length takes three bytes, high byte first: a 300-byte body gets the prefix 00 01 2C.
inline TBytes Vec24(std::span<const uint8_t> B) {
  return Cat({TBytes{static_cast<uint8_t>(B.size() >> 16), static_cast<uint8_t>(B.size() >> 8),
                     static_cast<uint8_t>(B.size())},
              B});
}
// Extensions are written in the order given, and duplicates are kept, so a test can send a
// repeated or misplaced one. An empty list still yields the two length bytes 00 00.
inline TBytes ExtensionBlock(const TExtensions& Extensions) {
  TBytes Block;
  for (const auto& [Type, Data] : Extensions) Block = Cat({Block, Word(Type), Vec16(Data)});
  return Vec16(Block);
}
// Puts the 5-byte record header (type, version, fragment length) before the fragment. Nothing is
// encrypted here; sealed records come from Write instead.
inline TBytes Record(uint8_t Type, uint16_t Version, std::span<const uint8_t> Fragment) {
  return Cat({TBytes{Type}, Word(Version), Word(static_cast<uint16_t>(Fragment.size())), Fragment});
}
inline TBytes Handshake(uint8_t Type, std::span<const uint8_t> Body) { return VarrowTlsBuildHandshake(Type, Body); }

constexpr uint8_t HelloRetryRandom[32] = {0xCF, 0x21, 0xAD, 0x74, 0xE5, 0x9A, 0x61, 0x11, 0xBE, 0x1D, 0x8C,
                                          0x02, 0x1E, 0x65, 0xB8, 0x91, 0xC2, 0xA2, 0x11, 0x16, 0x7A, 0xBB,
                                          0x8C, 0x5E, 0x07, 0x9E, 0x09, 0xE2, 0xC8, 0xA8, 0x33, 0x9C};

// What a ServerHello says; the defaults make a valid TLS 1.3 ServerHello once KeyShare is set.
struct TServerHello {
  // TLS 1.3 keeps 0x0303 in this field and names the real version in extension 0x002B.
  uint16_t LegacyVersion = 0x0303;
  TBytes Random = TBytes(32, 0x11);
  // When true, BuildServerHello copies the session id of the parsed ClientHello, which a TLS 1.3
  // client expects to get back.
  bool EchoSession = true;
  TBytes SessionId;  // used when EchoSession is false
  uint16_t Suite = 0x1301;
  uint8_t Compression = 0;
  TExtensions Extensions;
  // Leaves out even the block's length bytes, unlike an empty Extensions, which sends a block of
  // length zero.
  bool NoExtensionBlock = false;
};

// One ClientHello as the client sent it.
struct TClientHello {
  uint16_t RecordVersion = 0;
  // The whole handshake message with its 4-byte header, which is the form the transcript needs.
  TBytes Message;
  TBytes Random;
  TBytes SessionId;
  std::vector<uint16_t> Suites;
  // Types in wire order. A repeated type appears twice here, while the map below keeps just its
  // last body.
  std::vector<uint16_t> ExtensionOrder;
  std::map<uint16_t, TBytes> Extensions;
  // Group and key of the first key share entry; they stay 0 and empty when the ClientHello has no
  // 0x0033 extension.
  uint16_t ShareGroup = 0;
  TBytes Share;
};

// Expects exactly one handshake record holding one ClientHello. The EXPECT checks record a test
// failure but do not stop the parsing.
inline TClientHello ParseClientHello(const TBytes& RecordBytes) {
  TClientHello H;
  TVarrowTlsReader R(RecordBytes);
  EXPECT_EQ(R.ReadByte(), 22);
  H.RecordVersion = R.ReadWord();
  H.Message = R.ReadVector16();
  R.RequireEnd();
  // Skips the handshake header: one type byte and three length bytes.
  TVarrowTlsReader M(H.Message, 4, static_cast<int64_t>(H.Message.size()) - 4);
  EXPECT_EQ(M.ReadWord(), 0x0303);
  H.Random = M.ReadBytes(32);
  H.SessionId = M.ReadVector8();
  const TBytes Suites = M.ReadVector16();
  // Joins byte pairs, so 13 01 becomes 0x1301. Testing I + 1 keeps the loop inside the vector if
  // the length is odd.
  for (size_t I = 0; I + 1 < Suites.size(); I += 2) H.Suites.push_back(static_cast<uint16_t>(Suites[I] << 8 | Suites[I + 1]));
  // The compression methods are read just to move past them.
  M.ReadVector8();
  const TBytes Block = M.ReadVector16();
  M.RequireEnd();
  TVarrowTlsReader E(Block);
  while (E.GetRemaining() > 0) {
    const uint16_t Type = E.ReadWord();
    H.ExtensionOrder.push_back(Type);
    H.Extensions[Type] = E.ReadVector16();
  }
  if (H.Extensions.count(0x0033)) {
    TVarrowTlsReader K(H.Extensions[0x0033]);
    // The client's key share extension is a list with its own 16-bit length, so the entries need a
    // second reader.
    const TBytes Entries = K.ReadVector16();
    TVarrowTlsReader Entry(Entries);
    H.ShareGroup = Entry.ReadWord();
    H.Share = Entry.ReadVector16();
  }
  return H;
}

// Drives a client against scripted messages.
class TScript {
 public:
  explicit TScript(const std::string& Name = "localhost") : Client(Name) {}

  // Starts the handshake and reads the ClientHello.
  void Start() {
    Client.StartHandshake();
    Hello = ParseClientHello(TakeOutgoing());
    // Every later digest starts from this message, so Start has to run before any server message
    // is built or sent.
    Transcript.Add(Hello.Message);
  }

  // Sizes the buffer from PendingOutgoing, so one call takes everything the client has queued.
  TBytes TakeOutgoing() {
    TBytes Out(static_cast<size_t>(Client.PendingOutgoing()));
    Client.TakeOutgoing(Out, 0, static_cast<int64_t>(Out.size()));
    return Out;
  }

  TVarrowTlsProcessResult Feed(std::span<const uint8_t> Bytes) { return Client.ProcessInput(Bytes); }

  TBytes BuildServerHello(const TServerHello& S) const {
    TBytes Body = Cat({Word(S.LegacyVersion), S.Random, Vec8(S.EchoSession ? Hello.SessionId : S.SessionId),
                       Word(S.Suite), TBytes{S.Compression}});
    // Appended last because the block is the final field of a ServerHello and may be absent
    // altogether.
    if (!S.NoExtensionBlock) Body = Cat({Body, ExtensionBlock(S.Extensions)});
    return Handshake(2, Body);
  }

  // A valid TLS 1.3 ServerHello for x25519 (or another group when the client retried).
  TServerHello Tls13Hello(uint16_t Suite = 0x1301) {
    // The private key stays in the field because SendTls13ServerHello needs it again for the
    // shared secret.
    ServerPrivate = VarrowCryptoRandomBytes(32);
    TBytes Public;
    if (Hello.ShareGroup == VarrowTlsGroupX25519) {
      Public = VarrowCryptoX25519PublicKey(ServerPrivate);
    } else {
      // For the NIST curves the key is a fixed scalar of the curve's size, 48 bytes for P-384 and
      // 32 for P-256, each byte 0x07. A group that is neither x25519 nor P-384 is treated as
      // P-256.
      ServerPrivate = TBytes(Hello.ShareGroup == VarrowTlsGroupSecp384r1 ? 48 : 32, 0x07);
      Public = VarrowCryptoEcPublicKey(
          Hello.ShareGroup == VarrowTlsGroupSecp384r1 ? TVarrowCryptoCurve::ccP384 : TVarrowCryptoCurve::ccP256,
          ServerPrivate);
    }
    TServerHello S;
    S.Suite = Suite;
    // The version extension selects 0x0304; the key share holds the group and then the public key
    // behind a 16-bit length.
    S.Extensions = {{0x002B, Word(0x0304)}, {0x0033, Cat({Word(Hello.ShareGroup), Vec16(Public)})}};
    return S;
  }

  // Sends a TLS 1.3 ServerHello and installs the server's handshake keys.
  TVarrowTlsProcessResult SendTls13ServerHello(const TServerHello& S) {
    const TBytes Message = BuildServerHello(S);
    // Info must be filled before anything below, as its hash and its key and IV lengths drive the
    // whole schedule.
    VarrowTlsCipherInfo(S.Suite, TVarrowTlsVersion::tvTls13, Info);
    // Added before the digest below, since the handshake traffic secrets cover ClientHello through
    // ServerHello.
    Transcript.Add(Message);
    TBytes Public;
    for (const auto& [Type, Data] : S.Extensions)
      if (Type == 0x0033) Public = TBytes(Data.begin() + 4, Data.end());
    // Both sides reach the same secret: here from the server's private key and the client's share,
    // in the client from the reverse pair.
    const TBytes Shared =
        Hello.ShareGroup == VarrowTlsGroupX25519
            ? VarrowCryptoX25519SharedSecret(ServerPrivate, Hello.Share)
            : VarrowCryptoEcSharedSecret(Hello.ShareGroup == VarrowTlsGroupSecp384r1 ? TVarrowCryptoCurve::ccP384
                                                                                    : TVarrowCryptoCurve::ccP256,
                                         ServerPrivate, Hello.Share);
    const auto H = Info.Hash;
    const TBytes Zeros(static_cast<size_t>(VarrowTlsHashSize(H)), 0);
    const TBytes Empty = VarrowCryptoHash(H, std::span<const uint8_t>());
    // The TLS 1.3 schedule without a pre-shared key: early secret, then handshake secret, then
    // master secret, with a "derived" step between each two. Zeros has the hash's length, 32 bytes
    // for SHA-256 or 48 for SHA-384.
    const TBytes Early = VarrowCryptoHkdfExtract(H, Zeros, Zeros);
    const TBytes HsSecret = VarrowCryptoHkdfExtract(H, VarrowTls13DeriveSecret(H, Early, "derived", Empty), Shared);
    const TBytes Th = Transcript.Digest(H);
    ClientHs = VarrowTls13DeriveSecret(H, HsSecret, "c hs traffic", Th);
    ServerHs = VarrowTls13DeriveSecret(H, HsSecret, "s hs traffic", Th);
    Master = VarrowCryptoHkdfExtract(H, VarrowTls13DeriveSecret(H, HsSecret, "derived", Empty), Zeros);
    // Named from the server's side: Write seals with the server's secret and Read opens what the
    // client sealed with its own.
    Write = Keys(ServerHs);
    Read = Keys(ClientHs);
    return Feed(Record(22, 0x0303, Message));
  }

  // Turns a traffic secret into record protection. It uses the current Info, so a ServerHello must
  // have been sent first. TLS 1.3 suites have no separate MAC key, hence the empty last argument.
  std::unique_ptr<TVarrowTlsRecordProtection> Keys(const TBytes& Secret) const {
    const TBytes Key = VarrowTls13ExpandLabel(Info.Hash, Secret, "key", {}, Info.KeyLength);
    const TBytes Iv = VarrowTls13ExpandLabel(Info.Hash, Secret, "iv", {}, Info.IvLength);
    return std::make_unique<TVarrowTlsRecordProtection>(TVarrowTlsVersion::tvTls13, Info, Key, Iv, TBytes());
  }

  // Seals handshake messages into one record (added to the transcript unless told not to).
  TVarrowTlsProcessResult SendEncrypted(std::initializer_list<TBytes> Messages, bool AddToTranscript = true) {
    TBytes Plain;
    for (const TBytes& M : Messages) {
      // Messages are added here, after the caller has built its arguments. A ServerFinished() in
      // the same list as earlier messages would therefore miss them; send those first and the
      // Finished in a later call.
      if (AddToTranscript) Transcript.Add(M);
      Plain = Cat({Plain, M});
    }
    return Feed(Write->Seal(22, Plain));
  }

  // The server's Finished over the transcript so far.
  TBytes ServerFinished() const { return Handshake(20, VarrowTls13Finished(Info.Hash, ServerHs, Transcript.Digest(Info.Hash))); }

  // After the server Finished: the traffic keys of both sides.
  void InstallTrafficKeys() {
    // The digest must end with the server's Finished, so call this after sending it and before
    // adding any client message. It stores just the secrets; Write and Read keep the handshake
    // keys until a test replaces them using Keys.
    const TBytes Th = Transcript.Digest(Info.Hash);
    ClientTraffic = VarrowTls13DeriveSecret(Info.Hash, Master, "c ap traffic", Th);
    ServerTraffic = VarrowTls13DeriveSecret(Info.Hash, Master, "s ap traffic", Th);
  }

  // Opens every record of Stream with Protection; returns (type, plaintext) pairs.
  static std::vector<std::pair<uint8_t, TBytes>> OpenAll(TVarrowTlsRecordProtection& Protection, const TBytes& Stream) {
    // Records must be opened in the order they were sealed, because TLS record protection depends
    // on a running sequence number.
    std::vector<std::pair<uint8_t, TBytes>> Out;
    size_t At = 0;
    while (At + 5 <= Stream.size()) {
      // The length is in header bytes 3 and 4: 00 1A means 26 bytes, so the next record starts 31
      // bytes further on.
      const size_t Length = static_cast<size_t>(Stream[At + 3] << 8 | Stream[At + 4]);
      uint8_t Inner = 0;
      TBytes Plain;
      Protection.Open(Stream[At], static_cast<uint16_t>(Stream[At + 1] << 8 | Stream[At + 2]),
                      std::span<const uint8_t>(Stream).subspan(At + 5, Length), Inner, Plain);
      Out.emplace_back(Inner, Plain);
      At += 5 + Length;
    }
    return Out;
  }

  // ---- the TLS 1.0-1.2 server half ----

  // A ServerHello for Version (0x0301..0x0303) and Suite, with extended master secret when Ems.
  TVarrowTlsProcessResult SendLegacyServerHello(uint16_t Version, uint16_t Suite, bool Ems = true) {
    // Kept for the later steps: it sets the record version and chooses the PRF, transcript digest
    // and signature format.
    LegacyVersion = Version;
    VarrowTlsCipherInfo(Suite, Version == 0x0303 ? TVarrowTlsVersion::tvTls12
                                : Version == 0x0302 ? TVarrowTlsVersion::tvTls11
                                                    : TVarrowTlsVersion::tvTls10,
                        Info);
    TServerHello H;
    H.LegacyVersion = Version;
    H.Suite = Suite;
    H.Random = VarrowCryptoRandomBytes(32);
    // Saved because the key exchange signature and the key derivation both mix it in.
    ServerRandom = H.Random;
    // An empty renegotiation_info, whose body is a single zero length byte.
    H.Extensions = {{0xFF01, Vec8({})}};
    // An empty extension 0x0017 accepts extended master secret. FinishLegacyHandshake must then be
    // given the same Ems value, or the two sides derive different keys.
    if (Ems) H.Extensions.push_back({0x0017, {}});
    return SendPlain(BuildServerHello(H));
  }

  // Handshake messages in one plaintext record, added to the transcript.
  TVarrowTlsProcessResult SendPlain(std::initializer_list<TBytes> Messages) {
    TBytes Plain;
    for (const TBytes& M : Messages) {
      Transcript.Add(M);
      Plain = Cat({Plain, M});
    }
    return Feed(Record(22, LegacyVersion, Plain));
  }
  TVarrowTlsProcessResult SendPlain(const TBytes& Message) { return SendPlain({Message}); }

  // The inner length belongs to the one certificate, the outer to the list that holds it.
  static TBytes LegacyCertificate(const TBytes& Der) { return Handshake(11, Vec24(Vec24(Der))); }

  // An ECDHE ServerKeyExchange for x25519 signed with the P-256 key Key (ECDSA; SHA-256 with
  // scheme 0403 under TLS 1.2, SHA-1 before).
  TBytes EcdheKeyExchange(const TBytes& Key) {
    ServerPrivate = VarrowCryptoRandomBytes(32);
    // Curve type 3 means a named curve, followed by the group and the public key behind an 8-bit
    // length.
    const TBytes Params = Cat({TBytes{3}, Word(VarrowTlsGroupX25519), Vec8(VarrowCryptoX25519PublicKey(ServerPrivate))});
    // The signature covers both randoms as well as the parameters, which ties it to this
    // handshake.
    const TBytes Content = Cat({Hello.Random, ServerRandom, Params});
    const bool Tls12 = LegacyVersion == 0x0303;
    const TBytes Digest =
        VarrowCryptoHash(Tls12 ? TVarrowCryptoHashKind::hkSha256 : TVarrowCryptoHashKind::hkSha1, Content);
    const TBytes Signature = VarrowCryptoEcdsaSign(TVarrowCryptoCurve::ccP256, Digest, Key);
    // TLS 1.2 puts the signature scheme before the signature; earlier versions have no such field.
    return Handshake(12, Cat({Params, Tls12 ? Word(0x0403) : TBytes{}, Vec16(Signature)}));
  }

  TBytes LegacyPrf(const TBytes& Secret, std::string_view Label, std::span<const uint8_t> Seed, int64_t Length) const {
    return LegacyVersion == 0x0303 ? VarrowTls12Prf(Info.Hash, Secret, Label, Seed, Length)
                                   : VarrowTls11Prf(Secret, Label, Seed, Length);
  }
  TBytes LegacyDigest() const {
    return LegacyVersion == 0x0303 ? Transcript.Digest(Info.Hash) : Transcript.DigestLegacy();
  }

  // Reads the client's flight after ServerHelloDone (ClientKeyExchange, ChangeCipherSpec,
  // Finished), checks its Finished, and answers with ChangeCipherSpec and Finished. The x25519
  // exchange of EcdheKeyExchange is assumed.
  ::testing::AssertionResult FinishLegacyHandshake(bool Ems) {
    const TBytes Flight = TakeOutgoing();
    TVarrowTlsReader R(Flight);
    // The checks run left to right and stop at the first mismatch, so the reader's position
    // matters from here on.
    if (R.ReadByte() != 22 || R.ReadWord() != LegacyVersion) return ::testing::AssertionFailure() << "no ClientKeyExchange record";
    const TBytes KeyExchange = R.ReadVector16();
    if (R.ReadByte() != 20 || R.ReadWord() != LegacyVersion || R.ReadWord() != 1 || R.ReadByte() != 1)
      return ::testing::AssertionFailure() << "no ChangeCipherSpec record";
    const uint8_t FinishedType = R.ReadByte();
    const uint16_t FinishedVersion = R.ReadWord();
    const TBytes FinishedFragment = R.ReadVector16();
    R.RequireEnd();
    // Must come before the master secret, because the extended form hashes the transcript up to
    // and including ClientKeyExchange. ChangeCipherSpec is not a handshake message and is never
    // added.
    Transcript.Add(KeyExchange);
    TVarrowTlsReader K(KeyExchange, 4, static_cast<int64_t>(KeyExchange.size()) - 4);
    ClientPublic = K.ReadVector8();
    const TBytes Premaster = VarrowCryptoX25519SharedSecret(ServerPrivate, ClientPublic);
    Master = Ems ? LegacyPrf(Premaster, "extended master secret", LegacyDigest(), 48)
                 : LegacyPrf(Premaster, "master secret", Cat({Hello.Random, ServerRandom}), 48);
    const int32_t Mac = Info.MacLength, KeyLength = Info.KeyLength, Iv = Info.IvLength;
    // The randoms are in the opposite order to the plain master secret above, as the TLS PRF
    // inputs require.
    const TBytes Block = LegacyPrf(Master, "key expansion", Cat({ServerRandom, Hello.Random}), 2 * (Mac + KeyLength + Iv));
    auto Piece = [&](int32_t From, int32_t Count) { return TBytes(Block.begin() + From, Block.begin() + From + Count); };
    const TVarrowTlsVersion V = Info.Version;
    // The block is cut as client MAC, server MAC, client key, server key, client IV, server IV.
    // For suite 0xC008 under TLS 1.0 (MAC 20, key 24, IV 8) it has 104 bytes, and the client parts
    // start at 0, 40 and 88, the server parts at 20, 64 and 96.
    Read = std::make_unique<TVarrowTlsRecordProtection>(V, Info, Piece(2 * Mac, KeyLength),
                                                        Piece(2 * Mac + 2 * KeyLength, Iv), Piece(0, Mac));
    Write = std::make_unique<TVarrowTlsRecordProtection>(V, Info, Piece(2 * Mac + KeyLength, KeyLength),
                                                         Piece(2 * Mac + 2 * KeyLength + Iv, Iv), Piece(Mac, Mac));
    uint8_t Inner = 0;
    TBytes ClientFinished;
    Read->Open(FinishedType, FinishedVersion, FinishedFragment, Inner, ClientFinished);
    const TBytes Expected = Handshake(20, LegacyPrf(Master, "client finished", LegacyDigest(), 12));
    if (ClientFinished != Expected) return ::testing::AssertionFailure() << "the client Finished does not verify";
    // The server's Finished covers the client's, so this has to be added before the next digest.
    Transcript.Add(ClientFinished);
    const TBytes ServerFinished = Handshake(20, LegacyPrf(Master, "server finished", LegacyDigest(), 12));
    // ChangeCipherSpec goes in the clear and the Finished after it is sealed, both in one input.
    // The outcome is read from the client's state below.
    Feed(Cat({Record(20, LegacyVersion, TBytes{1}), Write->Seal(22, ServerFinished)}));
    if (Client.State() != TVarrowTlsClientState::tcsEstablished)
      return ::testing::AssertionFailure() << "not established: " << Client.FailureMessage();
    return ::testing::AssertionSuccess();
  }

  ::testing::AssertionResult FailedWith(uint8_t Alert, const std::string& Message) const {
    if (Client.State() != TVarrowTlsClientState::tcsFailed)
      return ::testing::AssertionFailure() << "the client did not fail";
    // The text must match exactly, so changing a failure message in the client means changing the
    // tests that name it.
    if (Client.FailureAlert() != Alert || Client.FailureMessage() != Message)
      return ::testing::AssertionFailure() << "failed with '" << Client.FailureMessage() << "' ("
                                           << int(Client.FailureAlert()) << "), expected '" << Message << "' ("
                                           << int(Alert) << ")";
    return ::testing::AssertionSuccess();
  }

  TVarrowTlsClient Client;
  TClientHello Hello;
  TVarrowTlsTranscript Transcript;
  // Filled by whichever ServerHello sender ran last.
  TVarrowTlsCipherInfo Info;
  // Master holds the TLS 1.3 master secret or the 48-byte legacy one, depending on the path taken.
  TBytes ServerPrivate, ClientHs, ServerHs, Master, ClientTraffic, ServerTraffic, ServerRandom, ClientPublic;
  uint16_t LegacyVersion = 0x0303;
  std::unique_ptr<TVarrowTlsRecordProtection> Write, Read;
};

}  // namespace tlsscript
