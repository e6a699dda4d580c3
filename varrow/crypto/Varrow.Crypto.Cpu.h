// Varrow.Crypto.Cpu: which instruction-set extensions the processor offers and the
// operating system has enabled, queried once per process (CPUID and XGETBV). The backend
// (Varrow.Crypto.Backend) chooses the native routines from this record.
#pragma once

#include <cstdint>

struct TVarrowCryptoCpuFeatures {
  bool SSE2 = false;        // 0: leaf 1 EDX bit 26
  bool SSSE3 = false;       // 1: leaf 1 ECX bit 9
  bool SSE41 = false;       // 2: leaf 1 ECX bit 19
  bool AESNI = false;       // 3: leaf 1 ECX bit 25
  bool PCLMULQDQ = false;   // 4: leaf 1 ECX bit 1
  bool SHA = false;         // 5: leaf 7 EBX bit 29
  bool AVX2 = false;        // 6: leaf 7 EBX bit 5, and the OS saves XMM and YMM state
  bool VAES = false;        // 7: leaf 7 ECX bit 9, and AVX state saved
  bool VPCLMULQDQ = false;  // 8: leaf 7 ECX bit 10, and AVX state saved
  bool BMI2 = false;        // 9: leaf 7 EBX bit 8
  bool ADX = false;         // 10: leaf 7 EBX bit 19
  bool BMI1 = false;        // 11: leaf 7 EBX bit 3 (the SHA-512 routine uses ANDN)
  bool AVX512F = false;     // 12: leaf 7 EBX bit 16, and the OS saves opmask and ZMM state
  bool AVX512IFMA = false;  // 13: leaf 7 EBX bit 21, and the OS saves opmask and ZMM state
  bool Reserved[3] = {};    // 14-16: never set by the x86 detection

  bool operator==(const TVarrowCryptoCpuFeatures&) const = default;
};

struct TVarrowCryptoCpuidResult {
  uint32_t EAX = 0, EBX = 0, ECX = 0, EDX = 0;
};

// The two feature-query instructions, as functions so that detection can be tested
// against a made-up processor.
using TVarrowCryptoCpuidQuery = TVarrowCryptoCpuidResult (*)(uint32_t Leaf, uint32_t Subleaf);
using TVarrowCryptoXgetbvQuery = uint64_t (*)(uint32_t Index);

// Fills a feature record from the queries: nothing when the highest standard leaf is 0,
// no leaf-7 flags when it is below 7, AVX-class flags only when XCR0 has XMM and YMM state.
TVarrowCryptoCpuFeatures DetectX86(TVarrowCryptoCpuidQuery Cpuid, TVarrowCryptoXgetbvQuery Xgetbv);

// A copy of this processor's record, detected on first use.
TVarrowCryptoCpuFeatures VarrowCryptoCpuFeatures();
