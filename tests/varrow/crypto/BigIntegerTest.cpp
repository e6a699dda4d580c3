// TBigInteger against Python's integers (vectors made at test time by
// tests/tools/bigint_vectors.py from a fixed seed), plus the representation, the error
// codes and the Barrett cache.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "CryptoTestUtil.h"
#include "varrow/crypto/Varrow.Crypto.BigInteger.h"
#include "varrow/crypto/Varrow.Crypto.Support.h"

using namespace cryptotest;
using TCode = TVarrowCryptoErrorCode;

namespace {

// B, H and Hx keep the cases short. Hx gives upper-case digits without leading zeros and a minus
// sign for negatives, so expected texts must be written the same way.
TBigInteger B(int64_t V) { return TBigInteger(V); }
TBigInteger H(const std::string& Hex) { return TBigInteger(Hex, 16); }
std::string Hx(const TBigInteger& V) { return V.ToString(16); }

// Records a failure when nothing is thrown, so even a row expecting seInternalError, the value
// returned in that case, cannot pass by accident.
TCode CodeOf(const std::function<void()>& Action) {
  try {
    Action();
  } catch (const EVarrowCryptoError& E) {
    return E.ErrorCode;
  }
  ADD_FAILURE() << "no EVarrowCryptoError raised";
  return TCode::seInternalError;
}

// Returns the script's output split into lines. The list is empty when the pipe cannot be opened
// or the script fails, and the caller takes that as a reason to skip.
std::vector<std::string> RunVectorScript(int Seed) {
  const std::string Command =
      "python3 " HW_SOURCE_DIR "/tests/tools/bigint_vectors.py " + std::to_string(Seed) + " 2>/dev/null";
  std::vector<std::string> Lines;
  FILE* Pipe = popen(Command.c_str(), "r");
  if (Pipe == nullptr) return Lines;
  // Kept outside the read loop because a block from fread can end in the middle of a line, whose
  // rest comes with the next block.
  std::string Current;
  char Buffer[65536];
  size_t Got;
  while ((Got = fread(Buffer, 1, sizeof Buffer, Pipe)) > 0) {
    for (size_t I = 0; I < Got; ++I) {
      if (Buffer[I] == '\n') {
        Lines.push_back(std::move(Current));
        // A moved-from string has an unspecified value, so it is cleared before the next line is
        // collected.
        Current.clear();
      } else {
        Current += Buffer[I];
      }
    }
  }
  // Keeps a last line that does not end in a newline.
  if (!Current.empty()) Lines.push_back(Current);
  // After a failing exit status the lines read so far are dropped, so a script that broke off
  // halfway does not pass for a full set of vectors.
  if (pclose(Pipe) != 0) Lines.clear();
  return Lines;
}

// Reduces a comparison result to -1, 0 or 1, because only the sign of Compare is checked and not
// its size.
int Sign(int V) { return (V > 0) - (V < 0); }

}  // namespace

TEST(BigIntegerTest, MatchesPythonOnSeededOperands) {
  for (int Seed : {1}) {
    const auto Lines = RunVectorScript(Seed);
    if (Lines.empty()) GTEST_SKIP() << "python3 is not available";
    int Cases = 0;
    for (const std::string& Line : Lines) {
      SCOPED_TRACE(Line.substr(0, 200));
      std::istringstream In(Line);
      // The number of operands depends on the operation. Fields missing at the end of a line stay
      // empty, and each branch uses only the ones its operation has.
      std::string Op, A, Bs, C, D;
      In >> Op >> A >> Bs >> C >> D;
      ++Cases;
      if (Op == "add") {
        EXPECT_EQ(Hx(H(A).Add(H(Bs))), C);
      } else if (Op == "sub") {
        EXPECT_EQ(Hx(H(A).Minus(H(Bs))), C);
      } else if (Op == "mul") {
        EXPECT_EQ(Hx(H(A).Mul(H(Bs))), C);
      } else if (Op == "cmp") {
        const TBigInteger X = H(A), Y = H(Bs);
        const int Want = std::stoi(C);
        EXPECT_EQ(Sign(X.Compare(Y)), Want);
        EXPECT_EQ(X.Greater(Y), Want > 0);
        EXPECT_EQ(X.Less(Y), Want < 0);
        EXPECT_EQ(X.GreaterOrEqual(Y), Want >= 0);
        EXPECT_EQ(X.Equal(Y), Want == 0);
      } else if (Op == "sumcmp") {
        // A computed sum against a number read from text: equal values must compare equal
        // whatever operation made the negative one.
        const TBigInteger Sum = H(A).Add(H(Bs)), Other = H(C);
        const int Want = std::stoi(D);
        EXPECT_EQ(Sign(Sum.Compare(Other)), Want);
        EXPECT_EQ(Sum.Equal(Other), Want == 0);
        // Checks the same relation backwards: C - B equals A exactly when A + B equals C, so the
        // subtraction result must also be in the form that compares equal.
        EXPECT_EQ(Other.Minus(H(Bs)).Equal(H(A)), Want == 0);
      } else if (Op == "divmod") {
        EXPECT_EQ(Hx(H(A).Div_(H(Bs))), C);
        EXPECT_EQ(Hx(H(A).Mod_(H(Bs))), D);
      } else if (Op == "modpow") {
        EXPECT_EQ(Hx(H(A).ModPow(H(Bs), H(C))), D);
      } else if (Op == "modinv") {
        // The script writes "none" when the operand and the modulus share a factor, and then the
        // call must raise an error instead of returning a number.
        if (C == "none")
          EXPECT_EQ(CodeOf([&] { H(A).ModInverse(H(Bs)); }), TCode::seValueHasNoInverse);
        else
          EXPECT_EQ(Hx(H(A).ModInverse(H(Bs))), C);
      } else if (Op == "shl") {
        EXPECT_EQ(Hx(H(A).Shl_(std::stoi(Bs))), C);
      } else if (Op == "shr") {
        EXPECT_EQ(Hx(H(A).Shr_(std::stoi(Bs))), C);
      } else if (Op == "bytes") {
        const TBigInteger X = H(A);
        const Bytes Want = Hex(Bs);
        const TBytes Got = X.GetBytes(-1);
        EXPECT_EQ(ToHex(Got), ToHex(Want));
        EXPECT_TRUE(TBigInteger(Want).Equal(X));
        // The expected count is all bits less the leading zeros of the first byte. __builtin_clz
        // works on 32 bits, so 24 is taken off: for 01 02 it gives 31 - 24 = 7, and 16 - 7 = 9.
        // Its result for zero is undefined, hence the separate case, where 8 - 8 = 0.
        EXPECT_EQ(X.BitCount(), Want.size() * 8 - (Want[0] == 0 ? 8 : __builtin_clz(Want[0]) - 24));
        // The decimal text survives a round trip.
        EXPECT_TRUE(TBigInteger(X.ToString(), 10).Equal(X));
      } else {
        ADD_FAILURE() << "unknown operation " << Op;
      }
    }
    std::cout << "[ vectors ] seed " << Seed << ": " << Cases << " cases" << std::endl;
  }
}

TEST(BigIntegerTest, Representation) {
  const TBigInteger Zero(0);
  // Zero occupies one limb and is written as one byte, so it differs from a default-constructed
  // number, which has no limbs at all.
  EXPECT_EQ(Zero.LimbCount, 1);
  EXPECT_FALSE(Zero.IsNegative());
  EXPECT_EQ(ToHex(Zero.GetBytes(-1)), "00");
  EXPECT_EQ(ToHex(Zero.GetBytes(4)), "00000000");

  const TBigInteger MinusOne(-1);
  EXPECT_EQ(MinusOne.LimbCount, 1);
  EXPECT_TRUE(MinusOne.IsNegative());
  // Negatives are held in two's complement in 32-bit limbs, so -1 is a single limb of all ones.
  // With true as the second argument, the same 64 bits are read as an unsigned number.
  EXPECT_EQ(MinusOne.Limbs[0], 0xFFFFFFFFu);
  EXPECT_EQ(Hx(TBigInteger(-1, true)), "FFFFFFFFFFFFFFFF");
  EXPECT_EQ(TBigInteger(INT64_MIN).ToString(), "-9223372036854775808");

  const TBigInteger Empty;
  EXPECT_EQ(Empty.LimbCount, 0);
  EXPECT_EQ(Empty.BitCount(), 0);
  EXPECT_TRUE(Empty.IsNegativeOrZero());
  EXPECT_FALSE(Empty.IsNegative());

  // Results carry no zero top limb; negatives carry no redundant all-ones top limb, so the
  // same value has one form whichever operation made it.
  EXPECT_EQ(B(5).Add(B(-5)).LimbCount, 1);
  EXPECT_TRUE(B(0).Minus(B(5)).Equal(B(5).Negate()));
  // FFFFFFF9 + 7 is 100000000, so both values are minus 2 to the power 32, one made by adding and
  // one by negating.
  const TBigInteger ViaSum = H("-FFFFFFF9").Add(B(-7));
  const TBigInteger ViaNegate = H("100000000").Negate();
  EXPECT_TRUE(ViaSum.Equal(ViaNegate));
  EXPECT_EQ(ViaSum.LimbCount, ViaNegate.LimbCount);
  // In two's complement the low limb of this value is zero, so a zero test that looked at that
  // limb alone would be wrong.
  EXPECT_FALSE(ViaSum.IsZero());
  EXPECT_TRUE(B(-5).Greater(B(-6)));
  EXPECT_TRUE(H("100000000").Greater(B(5)));
  EXPECT_FALSE(B(5).Equal(nullptr));
  // Bit 64 is the first bit of the third 32-bit limb.
  EXPECT_EQ(B(1).Shl_(64).LimbCount, 3);
  // Shifting right rounds down, so -5 gives -3. Div_ rounds toward zero, which means a shift
  // cannot stand in for a division of negative numbers.
  EXPECT_EQ(B(-5).Shr_(1).ToString(), "-3");
  EXPECT_EQ(B(5).Shr_(1).ToString(), "2");
  EXPECT_TRUE(B(-3).Mul(B(-4)).Equal(B(12)));
  EXPECT_EQ(B(-3).Mul(B(0)).LimbCount, 1);
  EXPECT_EQ(B(2).Mul(int64_t{-21}).ToString(), "-42");
}

TEST(BigIntegerTest, TextAndBytes) {
  EXPECT_EQ(TBigInteger(" ff ", 16).ToString(), "255");
  EXPECT_EQ(TBigInteger("-00FF", 16).ToString(), "-255");
  EXPECT_EQ(TBigInteger("000", 10).LimbCount, 1);
  // In radix 36 the digit z is 35, so the value is 35 * 36 + 35 = 1295.
  EXPECT_EQ(TBigInteger("zz", 36).ToString(), "1295");
  EXPECT_EQ(B(255).ToString(16), "FF");
  EXPECT_EQ(B(-255).ToString(), "-255");
  EXPECT_EQ(B(0).ToString(2), "0");
  EXPECT_EQ(B(5).ToString(2), "101");

  const Bytes Top = Hex("80000000");
  // Bytes are read as an unsigned number with the highest byte first, so a set top bit does not
  // make the value negative, and leading zero bytes change nothing.
  EXPECT_EQ(TBigInteger(Top).ToString(), "2147483648");
  EXPECT_TRUE(TBigInteger(Hex("000080000000")).Equal(TBigInteger(Top)));
  // The extra arguments are a start offset and a byte count: two bytes from index 1 are BB CC.
  EXPECT_EQ(TBigInteger(Hex("AABBCCDD"), 1, 2).ToString(16), "BBCC");
  EXPECT_TRUE(TBigInteger(Bytes{}).IsZero());
  // A given length pads with zeros on the left, while -1 asks for the shortest form.
  EXPECT_EQ(ToHex(B(256).GetBytes(4)), "00000100");
  EXPECT_EQ(ToHex(B(256).GetBytes(-1)), "0100");
  EXPECT_EQ(B(1).BitCount(), 1);
  EXPECT_EQ(H("100000000").BitCount(), 33);
  EXPECT_EQ(B(0).BitCount(), 0);
  EXPECT_EQ(H("80000000").GetBit(31), 1);
  // Positions outside the number, even negative ones, read as 0 and raise no error.
  EXPECT_EQ(B(1).GetBit(-1), 0);
  EXPECT_EQ(B(1).GetBit(1000), 0);
}

TEST(BigIntegerTest, ErrorsCarryTheirCodes) {
  const Bytes Four = Hex("01020304");
  // Several rows sit just past a limit: offset 2 with count 3 overruns four bytes, and 256 needs
  // two bytes, so GetBytes(1) refuses instead of cutting it. The three values without an inverse
  // share the factors 2, 3 and 7 with their moduli. The last row shows that BarrettReduction needs
  // a modulus on which PrepareForBarrettReduction was called before.
  struct TRow {
    const char* Why;
    std::function<void()> Action;
    TCode Code;
  } Rows[] = {
      {"digit outside radix", [] { TBigInteger("12", 2); }, TCode::seInvalidInputArgs},
      {"radix 1", [] { TBigInteger("1", 1); }, TCode::seInvalidIntegerRadix},
      {"radix 37", [] { TBigInteger("1", 37); }, TCode::seInvalidIntegerRadix},
      {"empty text", [] { TBigInteger("", 10); }, TCode::seInvalidInputArgs},
      {"lone minus", [] { TBigInteger(" - ", 10); }, TCode::seInvalidInputArgs},
      {"minus zero", [] { TBigInteger("-0", 10); }, TCode::seNegativeUnderflow},
      {"byte range", [&] { TBigInteger(Four, 2, 3); }, TCode::seInvalidInputArgs},
      {"negative offset", [&] { TBigInteger(Four, -1, 1); }, TCode::seInvalidInputArgs},
      {"bytes too short", [] { B(256).GetBytes(1); }, TCode::seInvalidInputArgs},
      {"bytes length 0", [] { B(1).GetBytes(0); }, TCode::seInvalidInputArgs},
      {"bytes of negative", [] { B(-1).GetBytes(-1); }, TCode::seNegativeUnderflow},
      {"bit count of negative", [] { B(-1).BitCount(); }, TCode::seNegativeUnderflow},
      {"ToString radix", [] { B(1).ToString(37); }, TCode::seInvalidIntegerRadix},
      {"divide by zero", [] { B(7).Div_(B(0)); }, TCode::seInvalidInputArgs},
      {"divide by empty", [] { B(7).Div_(TBigInteger()); }, TCode::seInvalidInputArgs},
      {"modulo zero", [] { B(-7).Mod_(B(0)); }, TCode::seInvalidInputArgs},
      {"inverse modulo zero", [] { B(3).ModInverse(B(0)); }, TCode::seInvalidInputArgs},
      {"power modulo zero", [] { B(3).ModPow(B(2), B(0)); }, TCode::seInvalidInputArgs},
      {"long division by zero",
       [] {
         // Calls the long division directly, so its own check for a zero divisor is tested and not
         // the one reached through Div_.
         TBigInteger Q, R;
         TBigInteger::MultiByteDivide(H("123456789ABCDEF0123"), B(0), Q, R);
       },
       TCode::seInvalidInputArgs},
      {"no inverse 2 mod 4", [] { B(2).ModInverse(B(4)); }, TCode::seValueHasNoInverse},
      {"no inverse 6 mod 9", [] { B(6).ModInverse(B(9)); }, TCode::seValueHasNoInverse},
      {"no inverse 0 mod 7", [] { B(0).ModInverse(B(7)); }, TCode::seValueHasNoInverse},
      {"negative exponent", [] { B(2).ModPow(B(-1), B(7)); }, TCode::seNegativeExponent},
      {"negative base", [] { B(-2).ModPow(B(1), B(7)); }, TCode::seNegativeExponent},
      {"unprepared modulus", [] { B(5).BarrettReduction(B(7)); }, TCode::seInvalidInputArgs},
  };
  for (const TRow& Row : Rows) {
    SCOPED_TRACE(Row.Why);
    EXPECT_EQ(CodeOf(Row.Action), Row.Code);
  }
}

TEST(BigIntegerTest, DivisionAndModularCases) {
  // Div_ rounds toward zero, while Mod_ gives a result that is not negative, whatever the sign of
  // the modulus. For negative operands the two do not fit together as quotient and remainder: -7
  // divided by 5 rounds to -1, yet Mod_ gives 3, and -1 * 5 + 3 is not -7.
  EXPECT_EQ(B(-7).Div_(B(2)).ToString(), "-3");
  EXPECT_EQ(B(7).Div_(B(-2)).ToString(), "-3");
  EXPECT_EQ(B(3).Div_(B(5)).ToString(), "0");
  // The division is exact, since (2^32 - 1) * (2^32 + 1) = 2^64 - 1.
  EXPECT_EQ(Hx(H("FFFFFFFFFFFFFFFF").Div_(H("100000001"))), "FFFFFFFF");
  EXPECT_EQ(B(-7).Mod_(B(5)).ToString(), "3");
  EXPECT_EQ(B(7).Mod_(B(-5)).ToString(), "2");
  EXPECT_EQ(B(-10).Mod_(B(5)).ToString(), "0");
  EXPECT_EQ(B(-3).Mod_(B(5)).ToString(), "2");
  EXPECT_EQ(B(1).ModInverse(B(97)).ToString(), "1");
  EXPECT_EQ(B(4).ModPow(B(13), B(497)).ToString(), "445");
  EXPECT_EQ(B(4).ModPow(B(13), B(-497)).ToString(), "445");
  // Every number is 0 modulo 1, so the starting value 1 of the power must be reduced too, even
  // when the exponent is 0.
  EXPECT_EQ(B(12345).ModPow(B(0), B(1)).ToString(), "0");
  EXPECT_EQ(B(12345).ModPow(B(0), B(7)).ToString(), "1");

  TBigInteger Q, R;
  TBigInteger::SingleByteDivide(H("123456789ABCDEF"), B(10), Q, R);
  EXPECT_EQ(Hx(Q), "1D208A5A912E31");
  EXPECT_EQ(R.ToString(), "5");
}

TEST(BigIntegerTest, BarrettReductionOfEveryRangeValue) {
  const TBigInteger N = H("FFFFFFFF00000001000000000000000000000000FFFFFFFFFFFFFFFFFFFFFFFF");  // P-256 prime
  // Called twice on purpose: preparing a modulus again must leave it usable. It works on a const
  // number, so the prepared data is not part of its visible value.
  N.PrepareForBarrettReduction();
  N.PrepareForBarrettReduction();
  TRandomBytes Random(99);
  for (int I = 0; I < 200; ++I) {
    // Lengths run from 1 to 64 bytes. The modulus has 32 bytes, and the reduction accepts values
    // up to twice its length, so 64 is the upper edge.
    const Bytes X = Random.Take(1 + I % 64);  // up to b^(2k) - 1
    const TBigInteger V(X);
    EXPECT_TRUE(V.BarrettReduction(N).Equal(V.Mod_(N))) << ToHex(X);
  }
  const TBigInteger A = H("123456789ABCDEF0123456789ABCDEF"), C = H("FEDCBA9876543210FEDCBA98765432100");
  EXPECT_TRUE(A.ModMul(C, N).Equal(A.Mul(C).Mod_(N)));
}

TEST(BigIntegerTest, SharedModulusAcrossThreads) {
  const TBigInteger N = H("C7F1A6B38D2E4F5061728394A5B6C7D8E9F0112233445566778899AABBCCDDEF1");
  // Computed before any thread starts, to give a reference result made without concurrency.
  const TBigInteger Want = B(3).ModPow(H("10001"), N);
  std::vector<std::thread> Threads;
  // Each thread writes only its own element, so no lock is needed. With vector<bool> the flags
  // would share bytes and the threads would collide.
  std::vector<int> Ok(4, 0);
  for (int T = 0; T < 4; ++T)
    Threads.emplace_back([&, T] {
      for (int I = 0; I < 50; ++I) Ok[T] += B(3).ModPow(H("10001"), N).Equal(Want);
    });
  for (auto& Thread : Threads) Thread.join();
  for (int Count : Ok) EXPECT_EQ(Count, 50);
}

TEST(BigIntegerTest, LimbArrayShifts) {
  TLongWordArr Words{0x80000001u, 0};
  // Limbs are stored lowest first, and the second argument is the number in use. Shifting 80000001
  // left by one carries its top bit into the next limb, giving 2 and 1, and the return value is
  // the new limb count.
  EXPECT_EQ(TBigInteger::ShiftLeft(Words, 1, 1), 2);
  EXPECT_EQ(Words[0], 2u);
  EXPECT_EQ(Words[1], 1u);
  // The limbs now hold 100000002, which is less than 2 to the power 33, so the result is zero. The
  // count still does not fall below one.
  EXPECT_EQ(TBigInteger::ShiftRight(Words, 33), 1);
  EXPECT_EQ(Words[0], 0u);
  TLongWordArr Full{1};
  // The array has room for one limb only, so the shift has to enlarge it to three before the bit
  // can land in Full[2].
  EXPECT_EQ(TBigInteger::ShiftLeft(Full, 1, 64), 3);
  EXPECT_EQ(Full[2], 1u);
}
