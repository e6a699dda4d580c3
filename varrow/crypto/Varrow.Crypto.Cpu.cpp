/*
 * Turns CPUID and XGETBV answers into a feature record. DetectX86 does all the decoding and
 * reaches the processor only through its two function arguments. The adapters in the unnamed
 * namespace bind those to the native routines, and VarrowCryptoCpuFeatures passes them in and
 * keeps the result.
 */
#include "varrow/crypto/Varrow.Crypto.Cpu.h"

#include "varrow/crypto/Varrow.Crypto.Native.h"

namespace {

bool Bit(uint32_t Value, int Index) { return ((Value >> Index) & 1) != 0; }

TVarrowCryptoCpuidResult NativeCpuid(uint32_t Leaf, uint32_t Subleaf) {
  TVarrowCryptoCpuidArgs Args{};
  Args.Leaf = Leaf;
  Args.Subleaf = Subleaf;
  varrow_crypto_cpuid(&Args);
  return {Args.EAX, Args.EBX, Args.ECX, Args.EDX};
}

uint64_t NativeXgetbv(uint32_t Index) {
  TVarrowCryptoXgetbvArgs Args{};
  Args.Index = Index;
  varrow_crypto_xgetbv(&Args);
  return static_cast<uint64_t>(Args.High) << 32 | Args.Low;
}

}  // namespace

TVarrowCryptoCpuFeatures DetectX86(TVarrowCryptoCpuidQuery Cpuid, TVarrowCryptoXgetbvQuery Xgetbv) {
  TVarrowCryptoCpuFeatures F;
  const uint32_t MaxLeaf = Cpuid(0, 0).EAX;
  if (MaxLeaf == 0) return F;
  const TVarrowCryptoCpuidResult L1 = Cpuid(1, 0);
  F.SSE2 = Bit(L1.EDX, 26);
  F.SSSE3 = Bit(L1.ECX, 9);
  F.SSE41 = Bit(L1.ECX, 19);
  F.AESNI = Bit(L1.ECX, 25);
  F.PCLMULQDQ = Bit(L1.ECX, 1);
  // Both stay false when XGETBV may not be asked, which holds back every AVX-class flag below.
  bool AvxStateSaved = false, Avx512StateSaved = false;
  // XGETBV faults unless the OS has enabled it (OSXSAVE), so it is asked only then.
  if (Bit(L1.ECX, 27) && Bit(L1.ECX, 28)) {
    const uint64_t Xcr0 = Xgetbv(0);
    // The second mask contains the first: an XCR0 of 0x7 passes for AVX but not for AVX-512.
    AvxStateSaved = (Xcr0 & 0x6) == 0x6;            // XMM, YMM
    Avx512StateSaved = (Xcr0 & 0xE6) == 0xE6;       // and opmask, ZMM_Hi256, Hi16_ZMM
  }
  // Intel processors answer a leaf above their maximum with another leaf's data, so its bits would
  // mislead here.
  if (MaxLeaf < 7) return F;
  const TVarrowCryptoCpuidResult L7 = Cpuid(7, 0);
  F.SHA = Bit(L7.EBX, 29);
  F.AVX2 = Bit(L7.EBX, 5) && AvxStateSaved;
  F.VAES = Bit(L7.ECX, 9) && AvxStateSaved;
  F.VPCLMULQDQ = Bit(L7.ECX, 10) && AvxStateSaved;
  F.BMI2 = Bit(L7.EBX, 8);
  F.ADX = Bit(L7.EBX, 19);
  F.BMI1 = Bit(L7.EBX, 3);
  F.AVX512F = Bit(L7.EBX, 16) && Avx512StateSaved;
  F.AVX512IFMA = Bit(L7.EBX, 21) && Avx512StateSaved;
  return F;
}

TVarrowCryptoCpuFeatures VarrowCryptoCpuFeatures() {
  // Initialisation of a local static is thread-safe, so concurrent first callers wait for one
  // detection.
  static const TVarrowCryptoCpuFeatures Features = DetectX86(&NativeCpuid, &NativeXgetbv);
  return Features;
}
