/*
 * Checks Format, which fills % directives from a list of typed arguments. The tests for valid
 * input hand tables of format, arguments and expected text to RunCases, which formats each row and
 * compares the result. The error tests expect EConvertError when an argument is missing, has the
 * wrong type or when the directive itself is malformed, and then check the two message texts. The
 * tables pass their arguments as a span, the direct calls as a braced list.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "base/Base.Exception.h"
#include "base/Base.Format.h"

namespace {

struct TFormatCase {
  const char* Fmt;
  // The C++ type of each value matters: -1 and int64_t{-1} print differently with %u and %x, and 1
  // is refused where 1.0 is accepted.
  std::vector<TFormatArg> Args;
  const char* Expected;
  const char* Why;
};

void RunCases(const std::vector<TFormatCase>& Cases) {
  for (const TFormatCase& Row : Cases) {
    // The trace shows the reason and the format, since a failed comparison alone would not tell
    // which row it came from.
    SCOPED_TRACE(std::string(Row.Why) + ": " + Row.Fmt);
    EXPECT_EQ(Format(Row.Fmt, std::span<const TFormatArg>(Row.Args)), Row.Expected);
  }
}

// Precision is a minimum number of digits and is applied before the width: %8.5d turns 42 into
// 00042 and then adds three spaces. For %u and %x a negative value wraps at the size of its own
// type, so -1 gives 4294967295 as a 32-bit integer and 18446744073709551615 as a 64-bit one. With
// %d an unsigned 64-bit value stays unsigned.
TEST(Format, Integers) {
  RunCases({
      {"%d", {123}, "123", "plain"},
      {"%d", {-123}, "-123", "negative"},
      {"%5d|", {42}, "   42|", "width pads on the left"},
      {"%-5d|", {42}, "42   |", "minus pads on the right"},
      {"%05d", {3}, "    3", "a leading 0 is part of the width, not a fill"},
      {"%1d", {12345}, "12345", "width never cuts"},
      {"%.5d", {-12}, "-00012", "precision is the minimum digit count after the sign"},
      {"%8.5d", {42}, "   00042", "width and precision together"},
      {"%.0d", {0}, "0", "precision 0 still shows 0"},
      {"%d", {std::numeric_limits<int64_t>::min()}, "-9223372036854775808", "most negative Int64"},
      {"%d", {std::numeric_limits<uint64_t>::max()}, "18446744073709551615", "unsigned 64-bit through %d"},
      {"%d", {static_cast<uint8_t>(200)}, "200", "a byte is a number"},
      {"%u", {4000000000u}, "4000000000", "unsigned"},
      {"%u", {-1}, "4294967295", "negative Integer wraps at 32 bits"},
      {"%u", {int64_t{-1}}, "18446744073709551615", "negative Int64 wraps at 64 bits"},
      {"%.3u", {7u}, "007", "unsigned precision"},
      {"%x", {255}, "FF", "hexadecimal is upper case"},
      {"%.4x", {255}, "00FF", "hexadecimal precision zero-fills"},
      {"%6x|", {255}, "    FF|", "hexadecimal width"},
      {"%x", {-1}, "FFFFFFFF", "negative Integer as 32-bit two's complement"},
      {"%x", {int64_t{-2}}, "FFFFFFFFFFFFFFFE", "negative Int64 as 64-bit two's complement"},
      {"%X", {48879}, "BEEF", "type letters are case-insensitive"},
      {"%D", {-5}, "-5", "upper-case d"},
      {"%u.%u.%u.%u", {192, 168, 0, 1}, "192.168.0.1", "several arguments in order"},
  });
}

// Here precision is a maximum, and both it and the width count code points, not bytes. The two
// umlauts in the %4s row take four bytes but count as two, so two spaces are added. The cast on
// the null C string makes it a text argument, which prints as empty; a bare nullptr is a pointer,
// and %s refuses that.
TEST(Format, Strings) {
  const std::string Owned = "owned";
  RunCases({
      {"%s", {"abc"}, "abc", "C string"},
      {"%s", {Owned}, "owned", "std::string"},
      {"%s", {std::string_view("view")}, "view", "string_view"},
      {"%s", {'z'}, "z", "a char is a one-letter text"},
      {"%s", {static_cast<const char*>(nullptr)}, "", "null C string is empty"},
      {"[%5s]", {"ab"}, "[   ab]", "width"},
      {"[%-5s]", {"ab"}, "[ab   ]", "left-justified"},
      {"%.2s", {"abcdef"}, "ab", "precision cuts"},
      {"%.10s", {"abc"}, "abc", "precision longer than the text"},
      {"%.0s", {"abc"}, "", "precision 0 gives nothing"},
      {"%.2s", {"\xC3\xA4\xC3\xB6\xC3\xBC"}, "\xC3\xA4\xC3\xB6", "precision counts code points, never splits one"},
      {"[%4s]", {"\xC3\xA4\xC3\xB6"}, "[  \xC3\xA4\xC3\xB6]", "width counts code points"},
      {"%s and %s", {"a", "b"}, "a and b", "two texts"},
      {"%S", {"up"}, "up", "upper-case s"},
      {"no directives", {}, "no directives", "plain text"},
      {"", {}, "", "empty format"},
      {"%d", {1, "unused"}, "1", "extra arguments are ignored"},
  });
}

// Precision has two meanings: for %f, %n and %m it counts decimals, for %e and %g significant
// digits. So %.3e gives 1.23E+005, with two digits after the point. Halves round away from zero,
// judged on the stored value: 0.125 is exact and gives 0.13, while 2.675 is stored slightly lower
// and gives 2.67. %g turns to scientific form when the rounded number has more integer digits than
// the precision, so 999.5 with %.3g becomes 1000 and prints as 1E003. Its exponent has no plus
// sign, unlike that of %e.
TEST(Format, Floats) {
  RunCases({
      {"%f", {1234.5}, "1234.50", "fixed defaults to 2 decimals"},
      {"%.1f", {1.5}, "1.5", "one decimal"},
      {"%.1f s", {1500 / 1000.0}, "1.5 s", "latency text"},
      {"%.0f%%", {100.0}, "100%", "loss text"},
      {"%.0f", {2.5}, "3", "half rounds away from zero"},
      {"%.0f", {0.5}, "1", "half below one"},
      {"%.0f", {-2.5}, "-3", "negative half"},
      {"%.2f", {0.125}, "0.13", "exact binary half rounds up"},
      {"%.2f", {2.675}, "2.67", "2.675 is stored just below the half"},
      {"%.2f", {-0.001}, "0.00", "a value rounding to zero has no sign"},
      {"%.2f", {-0.0}, "0.00", "negative zero"},
      {"%.3f", {9.9996}, "10.000", "rounding carries into a new digit"},
      {"%.0f", {1e20}, "100000000000000000000", "large fixed"},
      {"%.20f", {0.1}, "0.100000000000000010", "decimals capped at 18, from 17 significant digits"},
      {"%8.2f|", {3.14159}, "    3.14|", "width"},
      {"%-8.2f|", {3.14159}, "3.14    |", "left-justified"},
      {"%f", {static_cast<float>(0.5f)}, "0.50", "a float is promoted"},
      {"%n", {1234567.891}, "1,234,567.89", "thousands separators"},
      {"%.0n", {999999.5}, "1,000,000", "grouping after a carry"},
      {"%n", {-1234.5}, "-1,234.50", "negative grouped"},
      {"%n", {123.0}, "123.00", "no separator under a thousand"},
      {"%n", {0.5}, "0.50", "below one"},
      {"%.3n", {1000.0}, "1,000.000", "precision is the decimal count"},
      {"%m", {1234.5}, "$1,234.50", "currency"},
      {"%m", {-1234.5}, "-$1,234.50", "negative currency"},
      {"%.0m", {5.0}, "$5", "currency without decimals"},
      {"%e", {1000.0}, "1.00000000000000E+003", "scientific: 15 digits, signed 3-digit exponent"},
      {"%.3e", {123456.0}, "1.23E+005", "precision is the significant digit count"},
      {"%e", {0.0}, "0.00000000000000E+000", "zero"},
      {"%.2e", {-0.000123}, "-1.2E-004", "negative exponent"},
      {"%.2e", {9.99}, "1.0E+001", "rounding carries into the exponent"},
      {"%.1e", {5.0}, "5E+000", "one digit has no point"},
      {"%.3e", {1e300}, "1.00E+300", "three-digit exponent"},
      {"%g", {1234.5}, "1234.5", "general: fixed, trailing zeros dropped"},
      {"%g", {100.0}, "100", "no point when not needed"},
      {"%g", {0.0}, "0", "zero"},
      {"%g", {1.0 / 3.0}, "0.333333333333333", "15 significant digits"},
      {"%g", {0.00001}, "0.00001", "0.00001 is still fixed"},
      {"%g", {0.000001}, "1E-006", "below 0.00001 is scientific"},
      {"%g", {1e20}, "1E020", "more integer digits than the precision"},
      {"%g", {-1.5e-10}, "-1.5E-010", "negative scientific"},
      {"%.3g", {1234.0}, "1.23E003", "precision 3"},
      {"%.3g", {123.0}, "123", "exactly the precision stays fixed"},
      {"%.3g", {999.5}, "1E003", "rounding pushes past the precision"},
      {"%f", {std::numeric_limits<double>::quiet_NaN()}, "NAN", "NaN"},
      {"%e", {std::numeric_limits<double>::infinity()}, "INF", "infinity"},
      {"%6g|", {-std::numeric_limits<double>::infinity()}, "  -INF|", "negative infinity with width"},
  });
}

TEST(Format, PercentPointerAndIndexes) {
  int Local = 0;
  // The address changes from run to run, so only its form is checked: 16 upper-case hexadecimal
  // digits, enough for 64 bits, with zeros in front.
  const std::string Address = Format("%p", {static_cast<const void*>(&Local)});
  EXPECT_EQ(Address.size(), 16u);
  EXPECT_EQ(Address.find_first_not_of("0123456789ABCDEF"), std::string::npos);
  // An index moves the argument counter, and directives without one go on from there. "%1:s %s
  // %0:s %s" takes arguments 1, 2, 0 and 1, giving "b c a b". A star takes the next argument for
  // itself before the value is read: "%*:s" reads 1 from argument 0 and then prints argument 1. A
  // negative width from a star counts as no width and does not justify to the left.
  RunCases({
      {"%%", {}, "%", "percent"},
      {"100%%", {}, "100%", "trailing percent"},
      {"%d%%", {5}, "5%", "number then percent"},
      {"%p", {nullptr}, "0000000000000000", "null pointer"},
      {"%p", {reinterpret_cast<const void*>(uintptr_t{0xABC})}, "0000000000000ABC", "pointer zero-filled"},
      {"%1:s %0:s", {"a", "b"}, "b a", "indexes reorder"},
      {"%1:s %s %0:s %s", {"a", "b", "c"}, "b c a b", "numbering goes on after the last index"},
      {"%0:s-%0:s", {"x"}, "x-x", "one argument twice"},
      {"%:s", {"first"}, "first", "an empty index is 0"},
      {"%1:-4d|", {0, 7}, "7   |", "index then left-justify"},
      {"%1:5d|", {0, 7}, "    7|", "index then width"},
      {"%*d", {5, 42}, "   42", "width from an argument"},
      {"%-*d|", {4, 7}, "7   |", "left-justified width from an argument"},
      {"%.*f", {1, 3.14159}, "3.1", "precision from an argument"},
      {"%*.*f", {7, 3, 3.14159}, "  3.142", "width and precision from arguments"},
      {"%*d", {-3, 7}, "7", "negative width from an argument is none"},
      {"%*:s", {1, "a", "b"}, "a", "index from an argument"},
  });
}

TEST(Format, ErrorsRaiseConvertError) {
  struct TErrorCase {
    const char* Fmt;
    std::vector<TFormatArg> Args;
    const char* Why;
  };
  // Types are not converted to suit a directive: an integer is refused by %f, and a float by %d.
  // Numbers written in the format or passed for a star must fit 32 bits, so 99999999999 and 1 <<
  // 40 raise instead of wrapping. An argument used up by a star is gone: "%*d" with only 5 has a
  // width but no value.
  const TErrorCase Cases[] = {
      {"%d", {}, "missing argument"},
      {"%d %d", {1}, "second argument missing"},
      {"%d", {"x"}, "text for %d"},
      {"%d", {1.5}, "float for %d"},
      {"%x", {1.5}, "float for %x"},
      {"%u", {"1"}, "text for %u"},
      {"%s", {1}, "integer for %s"},
      {"%s", {1.0}, "float for %s"},
      {"%f", {1}, "integer for %f"},
      {"%n", {1u}, "unsigned for %n"},
      {"%e", {"1"}, "text for %e"},
      {"%p", {1}, "integer for %p"},
      {"%s", {nullptr}, "pointer for %s"},
      {"%k", {1}, "unknown type"},
      {"abc%", {}, "percent at the end"},
      {"%5", {1}, "width without a type"},
      {"%1:", {1, 2}, "index without a type"},
      {"%5:d", {1, 2}, "index past the arguments"},
      {"%*d", {"x", 1}, "text as width"},
      {"%.*f", {1.0, 1.0}, "float as precision"},
      {"%*d", {5}, "width taken, value missing"},
      {"%99999999999d", {1}, "width beyond 32 bits"},
      {"%.99999999999d", {1}, "precision beyond 32 bits"},
      {"%*d", {uint64_t{1} << 40, 1}, "width argument beyond 32 bits"},
      {"%5-d", {1}, "minus after the width"},
  };
  for (const TErrorCase& Row : Cases) {
    SCOPED_TRACE(std::string(Row.Why) + ": " + Row.Fmt);
    EXPECT_THROW(Format(Row.Fmt, std::span<const TFormatArg>(Row.Args)), EConvertError);
  }
}

TEST(Format, ErrorTextsNameTheFormat) {
  // A wrong type and a missing argument have different messages, and both quote the whole format
  // rather than the directive that failed.
  try {
    Format("%d items", {"x"});
    FAIL() << "no exception";
  } catch (const EConvertError& E) {
    EXPECT_STREQ(E.what(), "Format '%d items' invalid or incompatible with argument");
  }
  // The first %s can be filled, yet the call still raises: no partly filled text is returned.
  try {
    Format("%s and %s", {"x"});
    FAIL() << "no exception";
  } catch (const EConvertError& E) {
    EXPECT_STREQ(E.what(), "No argument for format '%s and %s'");
  }
}

}  // namespace
