/*
 * Tests the text layer shared by the XML and JSON code: strict conversion between UTF-8 bytes and
 * UTF-16 units, the growing text buffer, and the writing of bytes to a stream. Most cases are
 * table rows whose Why text names the failing row through SCOPED_TRACE. Malformed text must raise
 * an error that gives its position, counted in bytes for UTF-8 and in 16-bit units for UTF-16. A
 * round trip over all scalar values ties encoder and decoder together.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/RecordingStream.h"
#include "core/XmlJson.Common.h"

namespace {

// Takes int values so that bytes above 0x7F can be listed without a cast. 00 is kept, because the
// string is built byte by byte and not from a terminated literal.
std::string Bytes(std::initializer_list<int> Values) {
  std::string Out;
  for (int V : Values) Out.push_back(static_cast<char>(V));
  return Out;
}

// The message of the EXmlJsonUnicodeError F raises, or "" when it raises nothing.
template <typename F>
std::string UnicodeErrorOf(F&& Call) {
  // Only this exception type is turned into text. Another one leaves the helper and fails the
  // test.
  try {
    Call();
  } catch (const EXmlJsonUnicodeError& E) {
    return E.what();
  }
  return "";
}

struct TDecodeRow {
  std::string Input;
  bool SkipBOM;
  std::u16string Expected;
  const char* Why;
};

TEST(DecodeUTF8, DecodesWellFormedInput) {
  // Where the text contains 00, the expected string is built with an explicit length, as it would
  // otherwise end at the zero.
  const TDecodeRow Rows[] = {
      {"", false, u"", "empty input"},
      {"plain ASCII text, longer than eight bytes", false, u"plain ASCII text, longer than eight bytes", "ASCII runs"},
      {Bytes({0x41, 0x00, 0x42}), false, std::u16string(u"A\0B", 3), "00 is a code point of its own"},
      {Bytes({0xC2, 0x80, 0xDF, 0xBF}), false, u"\u0080\u07FF", "two-byte range ends"},
      {Bytes({0xE0, 0xA0, 0x80, 0xED, 0x9F, 0xBF, 0xEE, 0x80, 0x80, 0xEF, 0xBF, 0xBF}), false,
       u"\u0800\uD7FF\uE000\uFFFF", "three-byte range ends around the surrogates"},
      {Bytes({0xF0, 0x9F, 0x98, 0x80}), false, u"\U0001F600", "four bytes become the pair D83D DE00"},
      {Bytes({0xF0, 0x90, 0x80, 0x80, 0xF4, 0x8F, 0xBF, 0xBF}), false, u"\U00010000\U0010FFFF",
       "first and last supplementary code points"},
      {Bytes({0xEF, 0xBB, 0xBF, 0x41}), true, u"A", "byte-order mark skipped"},
      {Bytes({0xEF, 0xBB, 0xBF, 0x41}), false, u"\uFEFFA", "byte-order mark kept without the flag"},
      {Bytes({0xEF, 0xBB, 0xBF}), true, u"", "a lone byte-order mark is longer than 2 bytes"},
      {"12345678" + Bytes({0xC3, 0xA9}) + "abcdefgh" + Bytes({0xC3, 0xA9}), false, u"12345678\u00E9abcdefgh\u00E9",
       "ASCII runs around multi-byte sequences"},
  };
  for (const auto& Row : Rows) {
    SCOPED_TRACE(Row.Why);
    EXPECT_EQ(DecodeUTF8(Row.Input, Row.SkipBOM), Row.Expected);
  }
  // Spells out the two units for U+1F600: less 0x10000 it is 0xF600, whose upper ten bits 0x3D
  // give D83D and whose lower ten bits 0x200 give DE00.
  EXPECT_EQ(DecodeUTF8(Bytes({0xF0, 0x9F, 0x98, 0x80}), false), std::u16string({0xD83D, 0xDE00}));
}

struct TDecodeErrorRow {
  std::string Input;
  bool SkipBOM;
  // Index of the first byte of the faulty sequence, not of the byte that breaks it: 41 E2 82 ends
  // too early at index 3, but the error names 1, where E2 stands.
  int Offset;
  const char* Why;
};

TEST(DecodeUTF8, RefusesMalformedInputWithTheOffsetOfTheFaultySequence) {
  // The second byte alone decides several of these rows: after E0 it must be at least A0, after ED
  // at most 9F, after F0 at least 90 and after F4 at most 8F.
  const TDecodeErrorRow Rows[] = {
      {Bytes({0xC0, 0x80}), false, 0, "overlong NUL"},
      {Bytes({0xC1, 0xBF}), false, 0, "overlong two-byte form"},
      {Bytes({0xE0, 0x9F, 0xBF}), false, 0, "overlong three-byte form"},
      {Bytes({0xED, 0xA0, 0x80}), false, 0, "encoded high surrogate"},
      {Bytes({0xED, 0xBF, 0xBF}), false, 0, "encoded low surrogate"},
      {Bytes({0xF0, 0x8F, 0xBF, 0xBF}), false, 0, "overlong four-byte form"},
      {Bytes({0xF4, 0x90, 0x80, 0x80}), false, 0, "above U+10FFFF"},
      {Bytes({0xF5, 0x80, 0x80, 0x80}), false, 0, "lead byte F5"},
      {Bytes({0xFF}), false, 0, "lead byte FF"},
      {Bytes({0x80}), false, 0, "stray continuation byte"},
      {Bytes({0x41, 0xE2, 0x82}), false, 1, "sequence cut off by the end"},
      {Bytes({0x41, 0x42, 0xC3}), false, 2, "two-byte sequence cut off"},
      {Bytes({0xF0, 0x9F, 0x98}), false, 0, "four-byte sequence cut off"},
      {Bytes({0xE2, 0x28, 0xA1}), false, 0, "continuation byte missing in the middle"},
      {Bytes({0xC3, 0xC3, 0xA9}), false, 0, "lead byte where a continuation belongs"},
      {"abcdefghijk" + Bytes({0xE9}) + "xyz", false, 11, "Latin-1 byte after an ASCII run"},
      {Bytes({0xEF, 0xBB, 0xBF, 0x41, 0xC0, 0x80}), true, 4, "offset counts the skipped byte-order mark"},
      {Bytes({0xEF, 0xBB}), true, 0, "two bytes are too short to be skipped as a byte-order mark"},
  };
  for (const auto& Row : Rows) {
    SCOPED_TRACE(Row.Why);
    EXPECT_EQ(UnicodeErrorOf([&] { DecodeUTF8(Row.Input, Row.SkipBOM); }),
              "Invalid UTF-8 at byte " + std::to_string(Row.Offset));
  }
}

struct TEncodeRow {
  std::u16string Input;
  std::string Expected;
  const char* Why;
};

TEST(EncodeUTF8, WritesTheShortestForms) {
  const TEncodeRow Rows[] = {
      {u"", "", "empty text"},
      {std::u16string(u"A\0", 2), Bytes({0x41, 0x00}), "U+0000 is one byte"},
      {u"\u007F\u0080", Bytes({0x7F, 0xC2, 0x80}), "one- and two-byte boundary"},
      {u"\u07FF\u0800", Bytes({0xDF, 0xBF, 0xE0, 0xA0, 0x80}), "two- and three-byte boundary"},
      {u"\uFFFF", Bytes({0xEF, 0xBF, 0xBF}), "last three-byte form"},
      {std::u16string({0xD83D, 0xDE00}), Bytes({0xF0, 0x9F, 0x98, 0x80}), "a pair becomes four bytes"},
      {u"\U0010FFFF", Bytes({0xF4, 0x8F, 0xBF, 0xBF}), "last code point"},
  };
  for (const auto& Row : Rows) {
    SCOPED_TRACE(Row.Why);
    EXPECT_EQ(EncodeUTF8(Row.Input), Row.Expected);
  }
}

struct TEncodeErrorRow {
  std::u16string Input;
  // The zero-based index of the unpaired unit plus 2, so a fault in the very first unit gives 2.
  // Units are counted, not characters: in D83D DE00 DE00 the complete pair takes indexes 0 and 1,
  // the stray unit is at 2, and the number is 4.
  int Number;
  const char* Why;
};

TEST(EncodeUTF8, RefusesUnpairedSurrogatesWithPositionPlusOne) {
  const TEncodeErrorRow Rows[] = {
      {std::u16string({0xDC00}), 2, "lone low surrogate first"},
      {std::u16string({0xD800, u'A'}), 2, "high surrogate followed by a letter"},
      {std::u16string({u'A', u'B', 0xD800}), 4, "high surrogate at the end"},
      {std::u16string({u'A', 0xDC00, 0xD800}), 3, "low before high is not a pair"},
      {std::u16string({0xD800, 0xD800, 0xDC00}), 2, "two high surrogates"},
      {std::u16string({0xD83D, 0xDE00, 0xDE00}), 4, "a low surrogate after a complete pair"},
  };
  for (const auto& Row : Rows) {
    SCOPED_TRACE(Row.Why);
    EXPECT_EQ(UnicodeErrorOf([&] { EncodeUTF8(Row.Input); }),
              "Invalid UTF-16 at character " + std::to_string(Row.Number));
  }
}

TEST(EncodeUTF8, EveryScalarValueRoundTrips) {
  std::u16string Text;
  for (char32_t C = 0; C <= 0x10FFFF; ++C) {
    // Surrogates are not scalar values, and the encoder would refuse them unpaired.
    if (C >= 0xD800 && C <= 0xDFFF) continue;
    if (C < 0x10000) {
      Text.push_back(static_cast<char16_t>(C));
    } else {
      Text.push_back(static_cast<char16_t>(0xD800 + ((C - 0x10000) >> 10)));
      // The low ten bits of 0x10000 are zero, so they can be taken from C without subtracting it
      // first.
      Text.push_back(static_cast<char16_t>(0xDC00 + (C & 0x3FF)));
    }
  }
  // Comparing the size as well catches an encoder that writes longer forms which a lenient decoder
  // would still accept.
  const std::string Utf8 = EncodeUTF8(Text);
  // 128 one-byte, 1920 two-byte, 61440 three-byte and 1048576 four-byte forms.
  EXPECT_EQ(Utf8.size(), 128u + 1920u * 2 + 61440u * 3 + 1048576u * 4);
  EXPECT_EQ(DecodeUTF8(Utf8, false), Text);
}

TEST(TUnicodeBuilder, GrowsByDoublingFrom64) {
  TUnicodeBuilder Builder;
  // No buffer exists before the first append.
  EXPECT_EQ(Builder.Capacity(), 0);
  std::vector<int32_t> Seen;
  for (int K = 0; K < 1100; ++K) {
    Builder.Append(static_cast<char16_t>(u'a' + K % 26));
    // Notes a capacity only when it differs from the last one, so Seen lists the growth steps. The
    // last is 2048 because 1024 units can't hold 1100.
    if (Seen.empty() || Seen.back() != Builder.Capacity()) Seen.push_back(Builder.Capacity());
  }
  EXPECT_EQ(Seen, (std::vector<int32_t>{64, 128, 256, 512, 1024, 2048}));
  EXPECT_EQ(Builder.Length(), 1100);
  EXPECT_EQ(Builder.ToUnicodeString().substr(0, 3), u"abc");
}

TEST(TUnicodeBuilder, AppendsTextAndClears) {
  TUnicodeBuilder Builder;
  Builder.Append(u"");
  EXPECT_EQ(Builder.Capacity(), 0) << "empty text appends nothing";
  Builder.Append(u"abc");
  Builder.Append(u'd');
  // 4 units are present and 100 are added. The need of 104 exceeds 64, so the capacity doubles
  // once to 128.
  Builder.Append(std::u16string(100, u'x'));
  EXPECT_EQ(Builder.Length(), 104);
  EXPECT_EQ(Builder.Capacity(), 128) << "grown to the length plus the appended units first";
  EXPECT_EQ(Builder.ToUnicodeString(), u"abcd" + std::u16string(100, u'x'));
  // Clearing gives up the buffer as well as the text, so the capacity returns to 0.
  Builder.Clear();
  EXPECT_EQ(Builder.Length(), 0);
  EXPECT_EQ(Builder.Capacity(), 0);
  EXPECT_EQ(Builder.ToUnicodeString(), u"");
}

TEST(TUnicodeBuilder, GrownCapacity) {
  struct TRow {
    // Expected is Current, or 64 when that is 0, doubled until it covers Needed; it is not rounded
    // to a power of two, as 100 becoming 200 shows. Doubling ends where int32_t would overflow: 2
    // * 1073741823 is 2147483646 and still fits, while 2 * 1073741824 does not, so there the need
    // itself is returned.
    int32_t Current, Needed, Expected;
    const char* Why;
  } Rows[] = {
      {0, 1, 64, "no buffer starts at 64"},
      {0, 65, 128, "doubling from 64"},
      {0, 1000, 1024, "doubling until the need is covered"},
      {128, 100, 128, "capacity already covers the need"},
      {100, 101, 200, "doubling from the current capacity"},
      {1073741824, 1073741825, 1073741825, "above 2^30 - 1 the need itself"},
      {1073741823, 1073741824, 2147483646, "2^30 - 1 itself still doubles"},
  };
  for (const auto& Row : Rows) {
    SCOPED_TRACE(Row.Why);
    EXPECT_EQ(TUnicodeBuilder::GrownCapacity(Row.Current, Row.Needed), Row.Expected);
  }
}

TEST(WriteStreamBytes, WritesAllBytesInOneCall) {
  TRecordingStream Stream;
  WriteStreamBytes(&Stream, "");
  EXPECT_TRUE(Stream.Writes.empty()) << "nothing written for an empty byte string";
  WriteStreamBytes(&Stream, std::string("a\0b", 3));
  // The stream keeps one entry for each write, so a single entry shows that the bytes went out in
  // one call, including the zero in the middle.
  EXPECT_EQ(Stream.Writes, (std::vector<std::string>{std::string("a\0b", 3)}));
  TStream* Missing = nullptr;
  try {
    WriteStreamBytes(Missing, "x");
    // Reached only when nothing was raised; without it, a call that silently ignored the null
    // stream would pass.
    FAIL() << "a missing stream must raise";
  } catch (const EStreamError& E) {
    EXPECT_STREQ(E.what(), "Stream is not assigned");
  }
}

}  // namespace
