// Arbitrary bytes through the DER reader: the first byte picks one of the built-in
// descriptions, the rest is matched against it. A parse may fail or raise the library's
// error, but never crash; after a successful one every named element must read cleanly.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "varrow/crypto/Varrow.Crypto.Asn1.h"
#include "varrow/crypto/Varrow.Crypto.Support.h"

namespace {

void ReadAll(TVarrowCryptoLexemInfo& E) {
  try {
    (void)E.GetAsBytes();
    (void)E.GetAsString();
  } catch (const EVarrowCryptoError&) {
  }
  auto* Complex = dynamic_cast<TVarrowCryptoComplexLexemInfo*>(&E);
  if (Complex == nullptr) return;
  for (int32_t I = 0; I < E.GetValueCount(); ++I) ReadAll(*E.GetValue(I));
  for (auto& Child : Complex->Values) ReadAll(*Child);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  if (Size == 0) return 0;
  const auto Description = static_cast<TVarrowCryptoASN1Description>(Data[0] % VarrowCryptoASN1DescriptionCount);
  TVarrowCryptoASN1Compiler Compiler;
  bool Parsed = false;
  try {
    Parsed = Compiler.Parse(Description, std::span<const uint8_t>(Data + 1, Size - 1));
  } catch (const EVarrowCryptoError&) {
    return 0;
  }
  if (!Parsed) return 0;
  if (Compiler.Root == nullptr) abort();
  ReadAll(*Compiler.Root);
  return 0;
}
