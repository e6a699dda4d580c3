// UTF-8 decoding with maximal-subpart replacement, encoding, UTF-16 skipping, grapheme
// clusters and line-break classes.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "brisel/source/common/Brisel.Utf8.h"

namespace {

// Relies on ReadUtf8Char to move Pos by at least one byte before the end, even on invalid input;
// if it stood still, the loop would run forever.
std::vector<uint32_t> Decode(const std::string& S) {
  std::vector<uint32_t> R;
  int32_t Pos = 0;
  while (Pos < static_cast<int32_t>(S.size())) R.push_back(ReadUtf8Char(S, Pos));
  return R;
}

// Code points that cannot be encoded add nothing, so a result may be shorter than the list
// suggests.
std::string U8(std::initializer_list<uint32_t> CPs) {
  std::string S;
  for (uint32_t C : CPs) AppendUtf8Char(S, C);
  return S;
}

TEST(BriselUtf8, ReadRecovery) {
  constexpr uint32_t R = 0xFFFD;
  struct Row {
    std::string In;
    std::vector<uint32_t> Out;
    const char* Why;
  } Rows[] = {
      {"a\xC3\xA9", {'a', 0xE9}, "two-byte"},
      {"\xE2\x82", {R}, "truncated three-byte: one replacement for both bytes"},
      {"\xC0\xAF", {R, R}, "overlong lead: one byte each"},
      {"\xED\xA0\x80", {R, R, R}, "surrogate"},
      {"\xF0\x9F\x98\x80", {0x1F600}, "four-byte"},
      {"\xF4\x90\x80\x80", {R, R, R, R}, "above U+10FFFF"},
      {"\xE0\x80\x80", {R, R, R}, "overlong three-byte"},
      {"\xF0\x9F\x98x", {R, 'x'}, "broken four-byte resumes at the offender"},
      {"\xEF\xBF\xBD", {R}, "a real U+FFFD"},
      {"\xFF\xFE", {R, R}, "invalid bytes"},
  };
  // One replacement covers the longest run that could still have begun a valid character. E2 82 is
  // such a run and gives one. After ED the next byte may be at most 9F, so in ED A0 80 the
  // sequence breaks at once and all three bytes are replaced separately. F4 90 breaks the same
  // way, as F4 allows at most 8F.
  for (const Row& Row : Rows) {
    SCOPED_TRACE(Row.Why);
    EXPECT_EQ(Decode(Row.In), Row.Out);
  }
  int32_t Pos = 0;
  EXPECT_EQ(ReadUtf8Char("\xE2\x82", Pos), R);
  EXPECT_EQ(Pos, 2);
  // At the end the result is 0 and Pos stays put. A NUL in the text also decodes to 0, so loops
  // have to test the position, as Decode does, and not the value.
  EXPECT_EQ(ReadUtf8Char("\xE2\x82", Pos), 0u) << "at the end";
  EXPECT_EQ(Pos, 2);
}

TEST(BriselUtf8, AppendAndStepBack) {
  EXPECT_EQ(U8({0xD800}), "");
  EXPECT_EQ(U8({0x110000}), "");
  EXPECT_EQ(U8({0x1F600}).size(), 4u);
  // These are the limits of the encoded lengths: one byte up to 0x7F, two up to 0x7FF, three up to
  // 0xFFFF and four from 0x10000.
  EXPECT_EQ(U8({0x7F, 0x80, 0x7FF, 0x800, 0xFFFF, 0x10000}),
            "\x7F\xC2\x80\xDF\xBF\xE0\xA0\x80\xEF\xBF\xBF\xF0\x90\x80\x80");
  const std::string S = "a\xC3\xA9\xF0\x9F\x98\x80";
  // Starts at the end of the 7-byte text. The characters begin at 0, 1 and 3, so the steps are 7,
  // 3, 1, 0, and a further step stays at 0.
  int32_t Pos = 7;
  PrevUtf8Char(S, Pos);
  EXPECT_EQ(Pos, 3);
  PrevUtf8Char(S, Pos);
  EXPECT_EQ(Pos, 1);
  PrevUtf8Char(S, Pos);
  EXPECT_EQ(Pos, 0);
  PrevUtf8Char(S, Pos);
  EXPECT_EQ(Pos, 0) << "never below the start";
}

TEST(BriselUtf8, SanitizeKeepsGoodTextUncopied) {
  // Must be long enough for the heap, or the move itself would change the address. The U+FFFD
  // already in the text must not be taken for damage and force a copy.
  std::string Good = "well-formed text \xE2\x82\xAC and an existing \xEF\xBF\xBD, long enough";
  const char* Data = Good.data();
  const std::string Out = BriselSanitizeUtf8(std::move(Good));
  EXPECT_EQ(Out.data(), Data);
  // The literals are split because a hex escape swallows following hex digits: "\x82b" would be
  // read as one escape.
  EXPECT_EQ(BriselSanitizeUtf8("a\xE2\x82" "b\xC0"), "a\xEF\xBF\xBD" "b\xEF\xBF\xBD");
}

// Python's decode(errors='replace') follows the same maximal-subpart rule: every generated
// byte string must sanitise to exactly what Python produces.
TEST(BriselUtf8, SanitizeAgreesWithPython) {
  // Python serves as the reference decoder, so without it the test is skipped rather than failed.
  if (std::system("python3 -c 'pass' >/dev/null 2>&1") != 0) GTEST_SKIP() << "python3 not found";
  // The fixed seed gives the same corpus on each run, so a reported corpus line can be found
  // again.
  std::mt19937 Rng(20261216);
  // Bytes near the boundaries of the UTF-8 ranges make ill-formed sequences likely.
  const uint8_t Interesting[] = {0x00, 0x41, 0x7F, 0x80, 0x8F, 0x90, 0x9F, 0xA0, 0xBF, 0xC0,
                                 0xC1, 0xC2, 0xDF, 0xE0, 0xE1, 0xEC, 0xED, 0xEE, 0xEF, 0xF0,
                                 0xF1, 0xF3, 0xF4, 0xF5, 0xFE, 0xFF, 0xBD, 0x82};
  std::vector<std::string> Corpus;
  for (int I = 0; I < 4000; ++I) {
    std::string S;
    const int Len = static_cast<int>(Rng() % 9);
    for (int J = 0; J < Len; ++J) {
      const uint32_t Pick = Rng() % 4;
      // About a quarter of the bytes are uniformly random and the rest come from the table; sizeof
      // equals the element count because the elements are single bytes.
      S += static_cast<char>(Pick == 0 ? Rng() % 256 : Interesting[Rng() % sizeof(Interesting)]);
    }
    Corpus.push_back(S);
  }
  // The process id keeps test processes running at the same time out of each other's files.
  const auto Dir = std::filesystem::temp_directory_path() /
                   ("brisel-utf8-" + std::to_string(::getpid()));
  std::filesystem::create_directories(Dir);
  {
    // The enclosing block closes the stream, and so flushes it, before Python opens the file.
    std::ofstream F(Dir / "corpus.hex");
    for (const std::string& S : Corpus) {
      // Two digits per byte, with a leading zero below 16, since bytes.fromhex reads pairs. Going
      // through unsigned char keeps bytes from 0x80 up from printing as negative ints. An empty
      // string becomes a blank line, which keeps line numbers and corpus indexes in step.
      for (unsigned char C : S) F << std::hex << (C < 16 ? "0" : "") << int(C);
      F << '\n';
    }
  }
  const std::string Cmd =
      "python3 -c \"import sys\n"
      "for line in open(sys.argv[1]):\n"
      "    print(bytes.fromhex(line.strip()).decode('utf-8', errors='replace').encode('utf-8').hex())\""
      " " + (Dir / "corpus.hex").string() + " > " + (Dir / "expected.hex").string();
  ASSERT_EQ(std::system(Cmd.c_str()), 0);
  std::ifstream E(Dir / "expected.hex");
  std::string Line;
  size_t Index = 0, Agreed = 0;
  while (std::getline(E, Line) && Index < Corpus.size()) {
    std::string Expected;
    for (size_t I = 0; I + 1 < Line.size(); I += 2)
      Expected += static_cast<char>(std::stoi(Line.substr(I, 2), nullptr, 16));
    const std::string Got = BriselSanitizeUtf8(Corpus[Index]);
    EXPECT_EQ(Got, Expected) << "corpus line " << Index;
    Agreed += Got == Expected;
    ++Index;
  }
  std::filesystem::remove_all(Dir);
  // The loop ends quietly if the output is too short, so this count is what proves that no string
  // went uncompared.
  EXPECT_EQ(Index, Corpus.size());
  std::printf("UTF-8 replacement: %zu of %zu agree with Python\n", Agreed, Corpus.size());
}

TEST(BriselUtf8, SkipUtf16) {
  const std::string Emoji = "\xF0\x9F\x98\x80z";
  EXPECT_EQ(BriselSkipUtf16(Emoji, 0, 2), 4);
  // The emoji takes two UTF-16 units and four bytes. A count of 1 ends between its surrogates and
  // is rounded up to the whole character, so the result can lie further on than the units asked
  // for.
  EXPECT_EQ(BriselSkipUtf16(Emoji, 0, 1), 4) << "a code point is never split";
  EXPECT_EQ(BriselSkipUtf16(Emoji, 0, 3), 5);
  EXPECT_EQ(BriselSkipUtf16(Emoji, 0, 99), 5) << "stops at the end";
  // One unit each, but two and three bytes: 2 + 3 = 5.
  EXPECT_EQ(BriselSkipUtf16("\xC3\xA9\xE2\x82\xAC", 0, 2), 5);
  EXPECT_EQ(BriselSkipUtf16("ab", 1, 0), 1);
}

TEST(BriselUtf8, Clusters) {
  const std::string RI = "\xF0\x9F\x87\xA9";  // regional indicator D
  const std::string RE = "\xF0\x9F\x87\xAA";  // regional indicator E
  struct Row {
    std::string S;
    // Byte offsets where clusters end, counted from the start of the string. The ZWJ family is 4 +
    // 3 + 4 + 3 + 4 = 18 bytes in one cluster.
    std::vector<int32_t> Ends;
    const char* Why;
  } Rows[] = {
      {"e\xCC\x81x", {3, 4}, "e + combining acute"},
      {RI + RE, {8}, "two regional indicators make a flag"},
      {RI + RE + RI, {8, 12}, "a third starts a new cluster"},
      {"\r\nx", {2, 3}, "CR LF"},
      {"\n\r", {1, 2}, "LF CR is two"},
      {U8({0x1F468, 0x200D, 0x1F469, 0x200D, 0x1F467}), {18}, "emoji ZWJ sequence"},
      {U8({0x1F44D, 0x1F3FD}), {8}, "skin-tone modifier"},
      {U8({0x1100, 0x1161, 0x11A8, 'a'}), {9, 10}, "L V T jamo"},
      {U8({0xAC00, 0x11A8, 0xAC00}), {6, 9}, "LV T, then a new syllable"},
      {U8({0x1000, 0x102B}), {3, 6}, "U+102B is not a spacing mark here"},
      {U8({0x0915, 0x093F}), {6}, "Devanagari spacing mark"},
      {U8({'a', 0xE0100}), {5}, "variation selector"},
  };
  for (const Row& Row : Rows) {
    SCOPED_TRACE(Row.Why);
    std::vector<int32_t> Ends;
    int32_t Pos = 0;
    while (Pos < static_cast<int32_t>(Row.S.size())) {
      const int32_t Next = BriselNextCluster(Row.S, Pos);
      // Has to be an ASSERT: with an EXPECT, a position that does not advance would loop forever.
      ASSERT_GT(Next, Pos);
      Ends.push_back(Next);
      Pos = Next;
    }
    EXPECT_EQ(Ends, Row.Ends);
  }
  // A position before the start or at the end comes back unchanged, so a caller's loop needs its
  // own end test.
  EXPECT_EQ(BriselNextCluster("ab", -1), -1);
  EXPECT_EQ(BriselNextCluster("ab", 2), 2);
}

TEST(BriselUtf8, Classes) {
  struct Row {
    uint32_t CP;
    bool Extends;
    THangulPart Part;
    // The two differ for U+200B, U+F900 and U+20000, which are Ordinary for Break but Ideographic
    // for Edge, so one function cannot stand in for the other.
    TBriselBreakClass Break, Edge;
  } Rows[] = {
      {'a', false, THangulPart::None, TBriselBreakClass::Ordinary, TBriselBreakClass::Ordinary},
      {0x0300, true, THangulPart::None, TBriselBreakClass::Ordinary, TBriselBreakClass::Ordinary},
      {0x036F, true, THangulPart::None, TBriselBreakClass::Ordinary, TBriselBreakClass::Ordinary},
      {0x0370, false, THangulPart::None, TBriselBreakClass::Ordinary, TBriselBreakClass::Ordinary},
      {0x1ACF, true, THangulPart::None, TBriselBreakClass::Ordinary, TBriselBreakClass::Ordinary},
      {0x11B67, true, THangulPart::None, TBriselBreakClass::Ordinary, TBriselBreakClass::Ordinary},
      {0x200D, true, THangulPart::None, TBriselBreakClass::Ordinary, TBriselBreakClass::Ordinary},
      {0x200B, false, THangulPart::None, TBriselBreakClass::Ordinary, TBriselBreakClass::Ideographic},
      {0x4E00, false, THangulPart::None, TBriselBreakClass::Ideographic, TBriselBreakClass::Ideographic},
      {0x30A2, false, THangulPart::None, TBriselBreakClass::Ideographic, TBriselBreakClass::Ideographic},
      {0x1100, false, THangulPart::L, TBriselBreakClass::Hangul, TBriselBreakClass::Hangul},
      {0xAC00, false, THangulPart::LV, TBriselBreakClass::Hangul, TBriselBreakClass::Hangul},
      {0xAC01, false, THangulPart::LVT, TBriselBreakClass::Hangul, TBriselBreakClass::Hangul},
      {0x302E, true, THangulPart::ToneMark, TBriselBreakClass::Hangul, TBriselBreakClass::Hangul},
      {0x3131, false, THangulPart::None, TBriselBreakClass::Hangul, TBriselBreakClass::Hangul},
      {0xF900, false, THangulPart::None, TBriselBreakClass::Ordinary, TBriselBreakClass::Ideographic},
      {0x20000, false, THangulPart::None, TBriselBreakClass::Ordinary, TBriselBreakClass::Ideographic},
      {0xE01EF, true, THangulPart::None, TBriselBreakClass::Ordinary, TBriselBreakClass::Ordinary},
      {0xE01F0, false, THangulPart::None, TBriselBreakClass::Ordinary, TBriselBreakClass::Ordinary},
  };
  // Pairs such as 036F/0370 and E01EF/E01F0 sit on both sides of a range limit. Hangul syllables
  // come in blocks of 28 from AC00, the first without a final consonant: AC00 is LV and AC01 is
  // LVT. U+3131 has the Hangul break class but no part, so the class alone does not tell whether
  // characters join.
  for (const Row& Row : Rows) {
    SCOPED_TRACE(::testing::Message() << std::hex << Row.CP);
    EXPECT_EQ(ExtendsCluster(Row.CP), Row.Extends);
    EXPECT_EQ(HangulPart(Row.CP), Row.Part);
    EXPECT_EQ(BriselBreakClass(Row.CP), Row.Break);
    EXPECT_EQ(BriselEdgeBreakClass(Row.CP), Row.Edge);
  }
  // The order of arguments matters, earlier character first: a leading consonant joins a following
  // syllable, and a tone mark may follow even a complete LVT one.
  EXPECT_TRUE(BriselHangulJoins(0x1100, 0xAC00));
  EXPECT_FALSE(BriselHangulJoins(0xAC01, 0x1161)) << "LVT takes no vowel";
  EXPECT_TRUE(BriselHangulJoins(0xAC01, 0x302E));
  EXPECT_FALSE(BriselHangulJoins('a', 0x1161));
}

}  // namespace
