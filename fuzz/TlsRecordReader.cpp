// Arbitrary bytes through the TLS record reader. The first byte picks a suite and version out
// of every pair the suite table allows, the second how the rest is used:
//   even: the rest is a stream of received records (5-byte header, then the fragment), each
//         opened in turn; random fragments exercise the padding and MAC checks of CBC suites;
//   odd:  the rest is cut into plaintexts that are sealed, optionally damaged at a position the
//         input chooses, and opened again: an undamaged record must give back its plaintext.
// Every opened plaintext is then walked as handshake messages with the message reader. Any
// failure must be an EVarrowTlsError; anything else, or a crash, is a finding.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <span>
#include <vector>

#include "varrow/tls/Varrow.Tls.Messages.h"
#include "varrow/tls/Varrow.Tls.RecordLayer.h"

namespace {

struct TCase {
  uint16_t Suite;
  TVarrowTlsVersion Version;
};

const std::vector<TCase>& Cases() {
  static const std::vector<TCase> All = [] {
    std::vector<TCase> Out;
    for (uint32_t Suite = 0; Suite <= 0xFFFF; ++Suite)
      for (auto Version : {TVarrowTlsVersion::tvTls10, TVarrowTlsVersion::tvTls11, TVarrowTlsVersion::tvTls12,
                           TVarrowTlsVersion::tvTls13}) {
        TVarrowTlsCipherInfo Info;
        if (VarrowTlsCipherInfo(uint16_t(Suite), Version, Info)) Out.push_back({uint16_t(Suite), Version});
      }
    return Out;
  }();
  return All;
}

std::unique_ptr<TVarrowTlsRecordProtection> MakeProtection(const TVarrowTlsCipherInfo& Info) {
  TBytes Key(size_t(Info.KeyLength), 0x11), Iv(size_t(Info.IvLength), 0x22), MacKey(size_t(Info.MacLength), 0x33);
  return std::make_unique<TVarrowTlsRecordProtection>(Info.Version, Info, Key, Iv, MacKey);
}

// Walks a plaintext as a run of handshake messages with nested vectors.
void WalkMessages(std::span<const uint8_t> Plain) {
  try {
    TVarrowTlsReader Reader(Plain);
    while (Reader.GetRemaining() > 0) {
      (void)Reader.ReadByte();
      const TBytes Body = Reader.ReadVector24();
      TVarrowTlsReader Inner(Body);
      (void)Inner.ReadWord();
      (void)Inner.ReadVector8();
      const TBytes Extensions = Inner.ReadVector16();
      TVarrowTlsReader Ext(Extensions, 0, int64_t(Extensions.size()));
      while (Ext.GetRemaining() > 0) {
        (void)Ext.ReadWord();
        (void)Ext.ReadVector16();
      }
      Inner.RequireEnd();
    }
  } catch (const EVarrowTlsError&) {
  }
}

void OpenOne(TVarrowTlsRecordProtection& Reader, uint8_t Type, uint16_t Version, std::span<const uint8_t> Fragment,
             const std::vector<uint8_t>* Expected) {
  uint8_t Inner = 0;
  TBytes Plain;
  try {
    Reader.Open(Type, Version, Fragment, Inner, Plain);
  } catch (const EVarrowTlsError&) {
    if (Expected != nullptr) abort();  // an undamaged record must open
    return;
  }
  if (Plain.size() > 16384) abort();
  if (Expected != nullptr && (Plain.size() != Expected->size() ||
                              (!Plain.empty() && std::memcmp(Plain.data(), Expected->data(), Plain.size()) != 0)))
    abort();
  WalkMessages(Plain);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  if (Size < 2) return 0;
  const auto& All = Cases();
  const TCase Case = All[Data[0] % All.size()];
  TVarrowTlsCipherInfo Info;
  VarrowTlsCipherInfo(Case.Suite, Case.Version, Info);
  auto Reader = MakeProtection(Info);
  std::span<const uint8_t> Rest(Data + 2, Size - 2);

  if ((Data[1] & 1) == 0) {
    while (Rest.size() >= 5) {
      const uint16_t Length = uint16_t(Rest[3] << 8 | Rest[4]);
      const size_t Take = std::min<size_t>(Length, Rest.size() - 5);
      OpenOne(*Reader, Rest[0], uint16_t(Rest[1] << 8 | Rest[2]), Rest.subspan(5, Take), nullptr);
      if (Reader->Exhausted()) break;
      Rest = Rest.subspan(5 + Take);
    }
    return 0;
  }

  // Chunks: type selector, damage position (0 = none), length byte, plaintext.
  auto Writer = MakeProtection(Info);
  while (Rest.size() >= 3) {
    const uint8_t Type = uint8_t(21 + Rest[0] % 3);
    const uint8_t Damage = Rest[1];
    const size_t Length = std::min<size_t>({Rest[2] * 65u, size_t(16384), Rest.size() - 3});
    const std::vector<uint8_t> Plain(Rest.begin() + 3, Rest.begin() + 3 + std::ptrdiff_t(Length));
    Rest = Rest.subspan(3 + Length);
    TBytes Record = Writer->Seal(Type, Plain);
    std::span<const uint8_t> Fragment(Record.data() + 5, Record.size() - 5);
    const bool Damaged = Damage != 0;
    if (Damaged) Record[5 + (Damage - 1u) % Fragment.size()] ^= uint8_t(Damage | 1);
    OpenOne(*Reader, Record[0], uint16_t(Record[1] << 8 | Record[2]), Fragment, Damaged ? nullptr : &Plain);
    // A damaged record ends the connection; later records would no longer be in step.
    if (Damaged) break;
  }
  return 0;
}
