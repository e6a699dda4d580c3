// The container interface: the bodies the base class gives (image info, animation defaults,
// clicks, opacity, lines), its text splitting and offset measuring, driven through a small
// recording container that implements every abstract operation.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "brisel/source/common/Brisel.AnimatedImage.h"
#include "brisel/source/htmlview/Brisel.Container.h"
#include "brisel/source/htmlview/Brisel.Element.h"
#include "tests/brisel/RecordingContainer.h"

namespace {

TEST(BriselContainer, BaseBodies) {
  TRecordingContainer C;
  EXPECT_EQ(C.ClickTrigger, TBriselClickTrigger::bctMouseUp);

  TBriselSize Size{1, 2};
  bool HasRatio = true;
  float Ratio = 5;
  C.GetImageInfo("pic.png", "base/", Size, HasRatio, Ratio);
  EXPECT_EQ(Size.Width, 40.0f);
  EXPECT_EQ(Size.Height, 30.0f);
  EXPECT_FALSE(HasRatio);
  EXPECT_EQ(Ratio, 0.0f);
  C.ImageSize = {};
  Size = {9, 9};
  C.GetImageInfo("missing.png", "", Size, HasRatio, Ratio);
  EXPECT_EQ(Size.Width, 0.0f) << "cleared before asking";
  EXPECT_EQ(C.Calls, (std::vector<std::string>{"GetImageSize pic.png", "GetImageSize missing.png"}));

  C.Calls.clear();
  EXPECT_EQ(C.GetAnimatedImage("a.gif", ""), nullptr);
  TBriselAnimatedImage Image;
  EXPECT_EQ(C.AcquireAnimationCursor(&C, &Image), nullptr);
  C.ReleaseAnimationCursor(nullptr);
  EXPECT_EQ(C.CreateSvgAnimationTimeline("a.svg", ""), nullptr);
  // The timeline is the callee's in every case; the base frees it (ASan reports a leak if not).
  auto Timeline = std::make_unique<TBriselSvgAnimTimeline>();
  EXPECT_EQ(C.AcquireTimedAnimationCursor(&C, std::move(Timeline)), nullptr);
  EXPECT_FALSE(C.TBriselContainer::OnElementClick(nullptr)) << "the base consumes no click";
  C.UninstallFont(1);
  C.PushOpacity(0.5f);
  C.PopOpacity();
  C.DrawHighlight(0, TBriselPosition::Create(0, 0, 5, 5), TBriselWebColor::Black());
  C.DrawLine(0, 0, 0, 10, 0, TBriselWebColor::Black(), 1, TBriselTextDecorationStyle::tdsWavy);
  EXPECT_TRUE(C.Calls.empty()) << "the base bodies call nothing abstract";
}

std::vector<std::string> Split(std::string_view Text) {
  TRecordingContainer C;
  std::vector<std::string> Pieces;
  C.SplitText(
      Text,
      [](std::string_view Piece, TBriselTextPieceKind Kind, void* Data) {
        static_cast<std::vector<std::string>*>(Data)->push_back(
            (Kind == TBriselTextPieceKind::tpkWord ? "w:" : "s:") + std::string(Piece));
      },
      &Pieces);
  return Pieces;
}

TEST(BriselContainer, SplitText) {
  using V = std::vector<std::string>;
  struct TRow {
    const char* Text;
    V Want;
  } Rows[] = {
      {"a  b\n", {"w:a", "s:  ", "w:b", "s:\n"}},
      {"  lead", {"s:  ", "w:lead"}},
      {"", {}},
      {"x \t y", {"w:x", "s: \t ", "w:y"}},
      {"a\r\n\fb", {"w:a", "s:\r", "s:\n", "s:\f", "w:b"}},
      {" \n ", {"s: ", "s:\n", "s: "}},
      {"\n\n", {"s:\n", "s:\n"}},
      // Ideographs and kana are words by themselves; a class change ends a word.
      {"\xE4\xB8\x80\xE4\xBA\x8C\xE4\xB8\x89", {"w:\xE4\xB8\x80", "w:\xE4\xBA\x8C", "w:\xE4\xB8\x89"}},
      {"abc\xE4\xB8\x80", {"w:abc", "w:\xE4\xB8\x80"}},
      {"\xE4\xB8\x80" "abc", {"w:\xE4\xB8\x80", "w:abc"}},
      // Hangul: conjoining jamo of one syllable stay together (U+1100 U+1161); two whole
      // syllables (U+D55C U+AE00) are two words, and a Latin letter after them a third.
      {"\xE1\x84\x80\xE1\x85\xA1", {"w:\xE1\x84\x80\xE1\x85\xA1"}},
      {"\xED\x95\x9C\xEA\xB8\x80x", {"w:\xED\x95\x9C", "w:\xEA\xB8\x80", "w:x"}},
      {"caf\xC3\xA9 ok", {"w:caf\xC3\xA9", "s: ", "w:ok"}},
  };
  for (const TRow& Row : Rows) EXPECT_EQ(Split(Row.Text), Row.Want) << Row.Text;
}

TEST(BriselContainer, TextOffsetAtX) {
  TRecordingContainer C;  // 10 px per byte
  struct TRow {
    const char* Text;
    float X;
    int32_t Want;
  } Rows[] = {
      {"abc", -5, 0},  {"abc", 4, 0},  {"abc", 6, 1},   {"abc", 5, 0},  // a tie keeps the earlier offset
      {"abc", 29, 3},  {"abc", 500, 3}, {"", 10, 0},
      // "é" is two bytes (20 px here): the offset jumps by both.
      {"\xC3\xA9x", 9, 0}, {"\xC3\xA9x", 11, 2}, {"\xC3\xA9x", 26, 3},
  };
  for (const TRow& Row : Rows) EXPECT_EQ(C.TextOffsetAtX(Row.Text, 1, Row.X), Row.Want) << Row.Text << " " << Row.X;
}

// A long word (a URL, a hash) is searched by bisection: the answer is the nearest boundary, as a
// walk over every prefix would give, but only a handful of prefixes are measured.
TEST(BriselContainer, TextOffsetAtXInALongWordMeasuresFewPrefixes) {
  struct TCountingContainer : TRecordingContainer {
    int Measured = 0;
    float TextWidth(std::string_view Text, uint64_t Font) override {
      ++Measured;
      return TRecordingContainer::TextWidth(Text, Font);
    }
  } C;
  std::string Word;
  for (int I = 0; I < 5000; ++I) Word += I % 2 ? "x" : "\xC3\xA9";  // 7,500 bytes, 5,000 characters
  const struct {
    float X;
    int32_t Want;
  } Rows[] = {{-3, 0},       {0, 0},         {9, 0},         {11, 2},        {24, 2},
              {26, 3},       {37499, 3750},  {75000, 7500},  {30006, 3000},  {30011, 3002},
              {30024, 3002}, {30026, 3003},  {30010, 3000}};  // the last is a tie: the earlier offset
  for (const auto& Row : Rows) {
    C.Measured = 0;
    EXPECT_EQ(C.TextOffsetAtX(Word, 1, Row.X), Row.Want) << Row.X;
    EXPECT_LE(C.Measured, 20) << Row.X;
  }
}

}  // namespace
