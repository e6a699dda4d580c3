// TBigInteger: the arbitrary-precision signed integer of the cryptography, for public values
// only (nothing here runs in constant time). Limbs are 32-bit, least significant first; a
// negative number is the two's complement of its first LimbCount limbs, extended by a sign
// limb 0xFFFFFFFF at index LimbCount. Every result is normalised (no zero top limb for a
// non-negative number, no redundant 0xFFFFFFFF top limb for a negative one), so equality and
// order follow the values. A number used as a modulus keeps its Barrett constant, filled once
// under its own lock; such a number must not change afterwards.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <string_view>

#include "varrow/crypto/Varrow.Crypto.Types.h"

class TBigInteger {
 public:
  // The empty number: no limbs, LimbCount 0; reads as zero. The division routines fill it.
  TBigInteger() = default;
  explicit TBigInteger(int64_t Value) : TBigInteger(Value, false) {}
  // The 64 bits read as signed, or with AsUnsigned as an unsigned quantity.
  TBigInteger(int64_t Value, bool AsUnsigned);
  // Copies the value; the Barrett cache stays with the source.
  TBigInteger(const TBigInteger& Source);
  TBigInteger(TBigInteger&& Source) noexcept;
  // Text in a radix of 2..36, letters in either case, surrounding control characters and
  // blanks ignored, an optional leading "-". seInvalidIntegerRadix, seInvalidInputArgs (empty,
  // "-" alone, a character that is no digit) or seNegativeUnderflow ("-" before zero).
  TBigInteger(std::string_view Text, int32_t Radix);
  // Unsigned big-endian bytes; an empty range is zero.
  explicit TBigInteger(std::span<const uint8_t> Bytes);
  // Count bytes from Offset; seInvalidInputArgs when the range leaves the array.
  TBigInteger(std::span<const uint8_t> Bytes, int32_t Offset, int32_t Count);
  ~TBigInteger();

  TBigInteger& operator=(const TBigInteger& Source);
  TBigInteger& operator=(TBigInteger&& Source) noexcept;

  // Queries.
  bool IsNegative() const {
    return static_cast<size_t>(LimbCount) < Limbs.size() && LimbCount >= 0 &&
           Limbs[static_cast<size_t>(LimbCount)] == 0xFFFFFFFFu;
  }
  // Zero or empty.
  bool IsZero() const;
  bool IsOne() const;
  bool IsNegativeOrZero() const { return IsNegative() || IsZero(); }
  bool IsOdd() const { return LimbCount >= 1 && (Limbs[0] & 1) != 0; }
  // The low 32 bits, without a range check.
  uint32_t IntValue() const { return LimbCount != 0 ? Limbs[0] : 0; }
  // Bit Index of the limbs that carry the value (two's complement for a negative number);
  // 0 beyond them and for a negative index.
  int GetBit(int32_t Index) const;
  // Bit length; seNegativeUnderflow for a negative number.
  int32_t BitCount() const;
  // Big-endian bytes left-padded with zeros to Length; -1 gives the shortest form (one zero
  // byte for zero). seInvalidInputArgs for another Length <= 0 or one too small for the value,
  // seNegativeUnderflow for a negative number.
  TBytes GetBytes(int32_t Length = -1) const;

  // Value comparisons; the receiver is the left operand. A null Other is never equal.
  bool Equal(const TBigInteger* Other) const;
  bool Equal(const TBigInteger& Other) const { return Equal(&Other); }
  bool Greater(const TBigInteger& Other) const { return Compare(Other) > 0; }
  bool Less(const TBigInteger& Other) const { return Compare(Other) < 0; }
  bool GreaterOrEqual(const TBigInteger& Other) const { return Compare(Other) >= 0; }
  // -1, 0 or 1 as self is below, equal to or above Other.
  int Compare(const TBigInteger& Other) const;

  // Changes in place.
  void Assign(const TBigInteger& Source);
  void SetToZero();
  // Drops zero top limbs of a non-negative number (not below one limb).
  void Truncate();

  // Arithmetic; each returns a new number and leaves the operands unchanged.
  TBigInteger Add(const TBigInteger& Other) const;
  TBigInteger Minus(const TBigInteger& Other) const;  // self - Other
  TBigInteger Negate() const;
  TBigInteger Mul(const TBigInteger& Other) const;
  TBigInteger Mul(int64_t Value) const;
  // Self * 2^Bits (a negative number keeps its sign).
  TBigInteger Shl_(int32_t Bits) const;
  // Self / 2^Bits rounded toward minus infinity.
  TBigInteger Shr_(int32_t Bits) const;

  // Limb-array shifts in place. ShiftLeft shifts the first LimbCount limbs (zero top limbs
  // ignored), growing the array when a carry leaves the top; ShiftRight shifts the whole
  // array. Both return the new count of significant limbs.
  static int32_t ShiftLeft(TLongWordArr& Buffer, int32_t LimbCount, int32_t Bits);
  static int32_t ShiftRight(TLongWordArr& Buffer, int32_t Bits);

  // Division of non-negative numbers: Quotient and Remainder (usually empty numbers) receive
  // the results. SingleByteDivide takes a one-limb divisor, MultiByteDivide a longer one
  // (any dividend). A zero divisor raises seInvalidInputArgs.
  static void SingleByteDivide(const TBigInteger& Dividend, const TBigInteger& Divisor,
                               TBigInteger& Quotient, TBigInteger& Remainder);
  static void MultiByteDivide(const TBigInteger& Dividend, const TBigInteger& Divisor,
                              TBigInteger& Quotient, TBigInteger& Remainder);

  // Self / Other truncated toward zero; seInvalidInputArgs for a zero divisor.
  TBigInteger Div_(const TBigInteger& Other) const;
  // The residue of self modulo |Modulus| in [0, |Modulus|); seInvalidInputArgs for zero.
  TBigInteger Mod_(const TBigInteger& Modulus) const;
  // x in [0, |Modulus|) with self * x = 1 modulo |Modulus|; seValueHasNoInverse when there is
  // none, seInvalidInputArgs for a zero modulus.
  TBigInteger ModInverse(const TBigInteger& Modulus) const;
  // Fills the Barrett cache of self as a modulus (a positive number); thread-safe, idempotent.
  void PrepareForBarrettReduction() const;
  // Self (non-negative, below b^(2k) for a k-limb modulus) reduced modulo a prepared
  // Modulus; seInvalidInputArgs when the modulus was never prepared. Larger or negative
  // values are reduced by division.
  TBigInteger BarrettReduction(const TBigInteger& Modulus) const;
  // (self * Other) mod Modulus through the prepared Modulus's Barrett cache.
  TBigInteger ModMul(const TBigInteger& Other, const TBigInteger& Modulus) const;
  // Self^Exponent mod |Modulus|; seNegativeExponent for a negative base or exponent,
  // seInvalidInputArgs for a zero modulus.
  TBigInteger ModPow(const TBigInteger& Exponent, const TBigInteger& Modulus) const;
  // Text in a radix of 2..36 (upper-case letters, "-" before a negative value);
  // seInvalidIntegerRadix otherwise.
  std::string ToString(int32_t Radix) const;
  std::string ToString() const { return ToString(10); }

  // The digits, base 2^32, least significant first, then the sign limb (0 or 0xFFFFFFFF).
  TLongWordArr Limbs;
  // How many limbs carry the value.
  int32_t LimbCount = 0;

 private:
  // Guarded by FLock: the filling of FBarrettMu; FBarrettReady is set (release) only after
  // FBarrettMu is complete, and read with acquire.
  mutable std::mutex FLock;
  mutable std::atomic<bool> FBarrettReady{false};
  mutable std::unique_ptr<TBigInteger> FBarrettMu;
};

// Overwrites a limb array with zeros and releases it.
void ClearLongWords(TLongWordArr& Words);
