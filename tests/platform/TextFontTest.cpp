// Fonts over Pango with fontconfig pinned to DejaVu: metrics, measuring equal to drawing, and
// text drawn where its baseline says.
#include <gtest/gtest.h>

#include <glib.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "platform/text/Text.Font.h"
#include "support/PinFonts.h"
#include "support/Pixels.h"

namespace {

TEST(TextFont, MetricsAndMeasuring) {
  auto Font = TTextFont::Create({"sans-serif", 20, 400, false});
  ASSERT_NE(Font, nullptr);
  EXPECT_EQ(Font->ResolvedFamily(), "DejaVu Sans");
  const TTextFontMetrics& M = Font->Metrics();
  // DejaVu Sans: ascent 0.928, descent 0.236, x-height 1120/2048 of the size.
  EXPECT_NEAR(M.Ascent, 18.56, 0.2);
  EXPECT_NEAR(M.Descent, 4.72, 0.2);
  EXPECT_GE(M.Height, M.Ascent + M.Descent);
  EXPECT_NEAR(M.XHeight, 20 * 1120.0 / 2048, 0.05);
  EXPECT_EQ(Font->MeasureWidth(""), 0);
  const double One = Font->MeasureWidth("W");
  EXPECT_GT(One, 0);
  EXPECT_NEAR(Font->MeasureWidth("WW"), 2 * One, 1e-6) << "unhinted advances add up";
  EXPECT_GT(Font->MeasureWidth("bad \xC3"), Font->MeasureWidth("bad ")) << "invalid UTF-8 is replaced";
  auto Bold = TTextFont::Create({"sans-serif", 20, 700, false});
  ASSERT_NE(Bold, nullptr);
  EXPECT_GT(Bold->MeasureWidth("Hello"), Font->MeasureWidth("Hello"));
  EXPECT_EQ(TTextFont::Create({"sans-serif", 0, 400, false}), nullptr);
  EXPECT_EQ(TTextFont::Create({"sans-serif", NAN, 400, false}), nullptr);
}

TEST(TextFont, DrawsOnItsBaseline) {
  auto Font = TTextFont::Create({"sans-serif", 40, 400, false});
  ASSERT_NE(Font, nullptr);
  auto Bitmap = TGraphicsBitmap::Create(100, 100);
  TGraphicsContext Context(*Bitmap);
  // A full-height bar: "l" reaches from the baseline up to about the ascender.
  Font->Draw(Context, "l", 10, 60, TGraphicsColor{0, 0, 0, 1});
  Bitmap->Flush();
  int Top = -1, Bottom = -1;
  for (int Y = 0; Y < 100; ++Y)
    for (int X = 0; X < 100; ++X)
      if (HwTestSupport::PixelAt(Bitmap->Bits(), Bitmap->Stride(), X, Y).A > 128) {
        if (Top < 0) Top = Y;
        Bottom = Y;
      }
  EXPECT_EQ(Bottom, 59) << "ink ends on the baseline";
  EXPECT_NEAR(Top, 60 - 40 * 0.76, 2) << "the letter l is 0.76 em tall in DejaVu Sans";
}

}  // namespace

namespace {

using HwTestSupport::PixelAt;

// A bitmap with one line of text drawn by Draw into it.
template <typename TDraw>
std::unique_ptr<TGraphicsBitmap> Render(int32_t W, int32_t H, TDraw Draw) {
  auto Bitmap = TGraphicsBitmap::Create(W, H);
  {
    TGraphicsContext Context(*Bitmap);
    Draw(Context);
  }
  Bitmap->Flush();
  return Bitmap;
}

// The largest difference of alpha between two bitmaps over columns [X0, X1).
int MaxAlphaDifference(const TGraphicsBitmap& A, const TGraphicsBitmap& B, int32_t X0, int32_t X1) {
  int Worst = 0;
  auto& MA = const_cast<TGraphicsBitmap&>(A);
  auto& MB = const_cast<TGraphicsBitmap&>(B);
  for (int32_t Y = 0; Y < A.Height(); ++Y)
    for (int32_t X = X0; X < X1; ++X)
      Worst = std::max(Worst, std::abs(PixelAt(MA.Bits(), A.Stride(), X, Y).A - PixelAt(MB.Bits(), B.Stride(), X, Y).A));
  return Worst;
}

int InkCount(TGraphicsBitmap& B) {
  int N = 0;
  for (int32_t Y = 0; Y < B.Height(); ++Y)
    for (int32_t X = 0; X < B.Width(); ++X) N += PixelAt(B.Bits(), B.Stride(), X, Y).A > 0 ? 1 : 0;
  return N;
}

const TGraphicsColor Black{0, 0, 0, 1};

TEST(TextFont, FamiliesFontconfigKnows) {
  struct TRow {
    const char* Name;
    bool Want;
  };
  const TRow Rows[] = {{"DejaVu Sans", true}, {"dejavu  sans", true}, {"DejaVu Serif", true},
                       {"NoSuchFamily", false}, {"sans-serif", true}, {"SYSTEM-UI", true},
                       {"monospace", true},     {"", false},          {"Helvetica", false}};
  for (const TRow& Row : Rows) EXPECT_EQ(TextFamilyInstalled(Row.Name), Row.Want) << Row.Name;
}

TEST(TextFont, FamilyNamesOnceEachSortedIgnoringCase) {
  const std::vector<std::string> Names = TextFamilyNames();
  ASSERT_FALSE(Names.empty());
  EXPECT_NE(std::find(Names.begin(), Names.end(), "DejaVu Sans"), Names.end());
  EXPECT_NE(std::find(Names.begin(), Names.end(), "DejaVu Serif"), Names.end());
  for (size_t I = 1; I < Names.size(); ++I) {
    EXPECT_NE(Names[I - 1], Names[I]) << "each family once";
    EXPECT_LE(g_ascii_strcasecmp(Names[I - 1].c_str(), Names[I].c_str()), 0) << Names[I - 1] << " / " << Names[I];
  }
  for (const std::string& N : Names) EXPECT_TRUE(TextFamilyInstalled(N)) << N;
}

TEST(TextFont, RealFacesOnlyForWeightsAndSlants) {
  struct TRow {
    const char* Family;
    int32_t Weight;
    bool Italic;
    const char* Resolved;
    int32_t FaceWeight;
    bool FaceItalic;
  };
  const TRow Rows[] = {
      {"DejaVu Sans", 700, false, "DejaVu Sans", 700, false},
      {"DejaVu Sans", 600, false, "DejaVu Sans", 700, false},  // the nearest face is the bold one
      {"DejaVu Sans", 500, false, "DejaVu Sans", 400, false},  // and here the regular one
      {"DejaVu Serif", 400, true, "DejaVu Serif", 400, true},
      {"DejaVu Math TeX Gyre", 700, false, "DejaVu Math TeX Gyre", 400, false},  // one face only: not emboldened
      {"DejaVu Math TeX Gyre", 400, true, "DejaVu Math TeX Gyre", 400, false},   // nor slanted
      {"NoSuchFamily", 400, false, "DejaVu Sans", 400, false},  // unknown families end at sans-serif
      {"NoSuchFamily,serif", 400, false, "DejaVu Serif", 400, false},
  };
  for (const TRow& Row : Rows) {
    SCOPED_TRACE(std::string(Row.Family) + " " + std::to_string(Row.Weight) + (Row.Italic ? " italic" : ""));
    auto Font = TTextFont::Create({Row.Family, 30, Row.Weight, Row.Italic});
    ASSERT_NE(Font, nullptr);
    EXPECT_EQ(Font->ResolvedFamily(), Row.Resolved);
    EXPECT_EQ(Font->FaceWeight(), Row.FaceWeight);
    EXPECT_EQ(Font->FaceItalic(), Row.FaceItalic);
  }
  // A refused fake draws exactly like the plain face.
  auto Plain = TTextFont::Create({"DejaVu Math TeX Gyre", 30, 400, false});
  for (const TTextFontRequest& Request : {TTextFontRequest{"DejaVu Math TeX Gyre", 30, 700, false},
                                         TTextFontRequest{"DejaVu Math TeX Gyre", 30, 400, true}}) {
    auto Styled = TTextFont::Create(Request);
    auto A = Render(120, 40, [&](TGraphicsContext& C) { Plain->Draw(C, "Hxl", 2, 30, Black); });
    auto B = Render(120, 40, [&](TGraphicsContext& C) { Styled->Draw(C, "Hxl", 2, 30, Black); });
    EXPECT_EQ(MaxAlphaDifference(*A, *B, 0, 120), 0);
  }
}

TEST(TextFont, SmallCapsDrawLowerCaseAsSmallerCapitals) {
  auto Caps = TTextFont::Create({"DejaVu Sans", 20, 400, false, true});
  auto Full = TTextFont::Create({"DejaVu Sans", 20, 400, false});
  auto Small = TTextFont::Create({"DejaVu Sans", 16, 400, false});
  ASSERT_TRUE(Caps && Full && Small);
  EXPECT_NEAR(Caps->MeasureWidth("Hello"), Full->MeasureWidth("H") + Small->MeasureWidth("ELLO"), 0.01);
  EXPECT_NEAR(Caps->MeasureWidth("HELLO"), Full->MeasureWidth("HELLO"), 1e-9) << "capitals stay at full size";
  EXPECT_NEAR(Caps->MeasureWidth("Stra\xC3\x9F" "e"), Full->MeasureWidth("S") + Small->MeasureWidth("TRASSE"), 0.01)
      << "upper-casing that changes the length";
  auto Drawn = Render(100, 30, [&](TGraphicsContext& C) { Caps->Draw(C, "Hello", 0, 25, Black); });
  auto Mixed = Render(100, 30, [&](TGraphicsContext& C) {
    Full->Draw(C, "H", 0, 25, Black);
    Small->Draw(C, "ELLO", Full->MeasureWidth("H"), 25, Black);
  });
  EXPECT_LE(MaxAlphaDifference(*Drawn, *Mixed, 0, 100), 2);
}

TEST(TextFont, MeasuredWidthsPlaceTheNextRunExactly) {
  // Drawing a line in two parts, the second at the measured width of the first, gives the same
  // pixels as drawing it whole: widths are neither rounded nor hinted.
  auto Font = TTextFont::Create({"sans-serif", 13, 400, false});
  const double X = 3.3;
  auto Whole = Render(200, 20, [&](TGraphicsContext& C) { Font->Draw(C, "Hello world", X, 15, Black); });
  auto Parts = Render(200, 20, [&](TGraphicsContext& C) {
    Font->Draw(C, "Hello ", X, 15, Black);
    Font->Draw(C, "world", X + Font->MeasureWidth("Hello "), 15, Black);
  });
  EXPECT_LE(MaxAlphaDifference(*Whole, *Parts, 0, 200), 2);
  // A quarter-pixel shift, by comparison, is plainly visible.
  auto Shifted = Render(200, 20, [&](TGraphicsContext& C) {
    Font->Draw(C, "Hello ", X, 15, Black);
    Font->Draw(C, "world", X + Font->MeasureWidth("Hello ") + 0.25, 15, Black);
  });
  EXPECT_GT(MaxAlphaDifference(*Whole, *Shifted, 0, 200), 20);
}

TEST(TextFont, BaseDirectionOrdersMixedText) {
  auto Font = TTextFont::Create({"DejaVu Sans", 20, 400, false});
  const std::string Latin = "abc";
  const std::string Hebrew = "\xD7\x90\xD7\x91\xD7\x92";
  const std::string Mixed = Latin + " " + Hebrew;
  auto Ltr = Render(120, 30, [&](TGraphicsContext& C) { Font->Draw(C, Mixed, 0, 22, Black, TTextDirection::tdLeftToRight); });
  auto Rtl = Render(120, 30, [&](TGraphicsContext& C) { Font->Draw(C, Mixed, 0, 22, Black, TTextDirection::tdRightToLeft); });
  auto LatinAlone = Render(120, 30, [&](TGraphicsContext& C) { Font->Draw(C, Latin, 0, 22, Black); });
  auto HebrewAlone = Render(120, 30, [&](TGraphicsContext& C) { Font->Draw(C, Hebrew, 0, 22, Black); });
  const int32_t LatinEnd = static_cast<int32_t>(Font->MeasureWidth(Latin)) - 1;
  const int32_t HebrewEnd = static_cast<int32_t>(Font->MeasureWidth(Hebrew)) - 1;
  EXPECT_EQ(MaxAlphaDifference(*Ltr, *LatinAlone, 0, LatinEnd), 0) << "left to right: the Latin word first";
  EXPECT_EQ(MaxAlphaDifference(*Rtl, *HebrewAlone, 0, HebrewEnd), 0) << "right to left: the Hebrew word first";
  EXPECT_GT(MaxAlphaDifference(*Ltr, *Rtl, 0, 120), 100);
}

TEST(TextFont, StrokedTextIsOnlyTheOutline) {
  auto Font = TTextFont::Create({"DejaVu Sans", 80, 400, false});
  auto Filled = Render(60, 90, [&](TGraphicsContext& C) { Font->Draw(C, "l", 10, 80, Black); });
  // The middle of the stem of "l", half-way up.
  int32_t Left = -1, Right = -1;
  for (int32_t X = 0; X < 60; ++X)
    if (PixelAt(Filled->Bits(), Filled->Stride(), X, 50).A == 255) {
      if (Left < 0) Left = X;
      Right = X;
    }
  ASSERT_GT(Right - Left, 3);
  auto Stroked = Render(60, 90, [&](TGraphicsContext& C) { Font->Stroke(C, "l", 10, 80, Black, 1); });
  EXPECT_EQ(PixelAt(Stroked->Bits(), Stroked->Stride(), (Left + Right) / 2, 50).A, 0) << "hollow inside";
  EXPECT_GT(PixelAt(Stroked->Bits(), Stroked->Stride(), Left, 50).A + PixelAt(Stroked->Bits(), Stroked->Stride(), Left - 1, 50).A, 0)
      << "inked on the edge";
  auto None = Render(60, 90, [&](TGraphicsContext& C) { Font->Stroke(C, "l", 10, 80, Black, 0); });
  EXPECT_EQ(InkCount(*None), 0) << "a line width of 0 draws nothing";
}

TEST(TextFont, LineBreaksAreByteEnds) {
  auto Font = TTextFont::Create({"DejaVu Sans", 16, 400, false});
  struct TRow {
    std::string Text;
    std::string FitsOneLine;
    std::vector<int32_t> Want;
  };
  const TRow Rows[] = {
      {"aaa bbb ccc", "aaa bbb", {8, 11}},
      {"\xC3\xA4\xC3\xA4\xC3\xA4 \xC3\xA4\xC3\xA4\xC3\xA4 x", "\xC3\xA4\xC3\xA4\xC3\xA4 \xC3\xA4\xC3\xA4\xC3\xA4", {14, 15}},
      {"abcdefghij", "abcd", {4, 8, 10}},
      {"short", "short and more", {5}},
  };
  for (const TRow& Row : Rows) {
    SCOPED_TRACE(Row.Text);
    std::vector<int32_t> Ends;
    ASSERT_TRUE(Font->BreakLines(Row.Text, Font->MeasureWidth(Row.FitsOneLine) + 0.5, TTextDirection::tdLeftToRight, Ends));
    EXPECT_EQ(Ends, Row.Want);
  }
  std::vector<int32_t> Ends{1};
  EXPECT_FALSE(Font->BreakLines("bad \xC3 text", 30, TTextDirection::tdLeftToRight, Ends));
  EXPECT_TRUE(Ends.empty());
  EXPECT_FALSE(Font->BreakLines("text", 0, TTextDirection::tdLeftToRight, Ends));
  EXPECT_FALSE(Font->BreakLines("", 30, TTextDirection::tdLeftToRight, Ends));
  auto Caps = TTextFont::Create({"DejaVu Sans", 16, 400, false, true});
  EXPECT_FALSE(Caps->BreakLines("text", 30, TTextDirection::tdLeftToRight, Ends));
}

}  // namespace

// A font keeps the lines it laid out for the texts it measures and draws again (a list repaints
// the same cells every second): answers stay those of a fresh font across evictions, for long
// texts that are not kept, and per direction.
TEST(TextFont, KeptLayoutsAnswerLikeFreshOnes) {
  auto Kept = TTextFont::Create({"DejaVu Sans", 13, 400, false});
  ASSERT_NE(Kept, nullptr);
  std::vector<std::string> Texts;
  for (int I = 0; I < 1500; ++I) Texts.push_back("host-" + std::to_string(I * 7919 % 100003) + std::string(I % 5, 'W'));
  Texts.push_back(std::string(300, 'i') + "W");  // longer than what is kept
  Texts.push_back(std::string(300, 'i') + "WW");
  std::vector<double> First;
  for (const std::string& T : Texts) First.push_back(Kept->MeasureWidth(T));
  for (size_t I = Texts.size(); I-- > 0;) EXPECT_EQ(Kept->MeasureWidth(Texts[I]), First[I]) << Texts[I];
  auto Fresh = TTextFont::Create({"DejaVu Sans", 13, 400, false});
  for (size_t I = 0; I < Texts.size(); I += 97) EXPECT_EQ(Fresh->MeasureWidth(Texts[I]), First[I]) << Texts[I];
  EXPECT_GT(First.back(), First[First.size() - 2]);

  const std::string Mixed = "abc \xD7\x90\xD7\x91\xD7\x92";
  for (int Round = 0; Round < 2; ++Round) {
    auto Ltr = Render(120, 30, [&](TGraphicsContext& C) { Kept->Draw(C, Mixed, 0, 22, Black, TTextDirection::tdLeftToRight); });
    auto Rtl = Render(120, 30, [&](TGraphicsContext& C) { Kept->Draw(C, Mixed, 0, 22, Black, TTextDirection::tdRightToLeft); });
    auto FreshLtr = Render(120, 30, [&](TGraphicsContext& C) { Fresh->Draw(C, Mixed, 0, 22, Black, TTextDirection::tdLeftToRight); });
    EXPECT_EQ(MaxAlphaDifference(*Ltr, *FreshLtr, 0, 120), 0) << "round " << Round;
    EXPECT_GT(MaxAlphaDifference(*Ltr, *Rtl, 0, 120), 100) << "the direction is part of what is kept";
  }
}

// A short text is drawn from its kept glyphs, a text longer than what is kept through Pango's
// renderer each time: trailing blanks draw nothing, so both must give the same pixels, at any
// position and transform, and for lines that cannot be kept (several runs, small capitals).
TEST(TextFont, KeptGlyphsDrawWhatPangoDraws) {
  auto Font = TTextFont::Create({"DejaVu Sans", 13, 400, false});
  auto Caps = TTextFont::Create({"DejaVu Sans", 13, 400, false, true});
  ASSERT_NE(Font, nullptr);
  ASSERT_NE(Caps, nullptr);
  const TGraphicsColor Color{0.2, 0.4, 0.6, 0.8};
  const struct {
    const char* Text;
    TTextFont* Font;
    double X, Y, Scale;
    const char* Why;
  } Rows[] = {
      {"192.0.2.17", Font.get(), 0, 22, 1, "digits at whole pixels"},
      {"12.3 ms", Font.get(), 3.3, 21.7, 1, "fractional position"},
      {"Ünïcödé fi AV", Font.get(), 1.25, 20.5, 1.5, "scaled, accents, ligature and kerning pairs"},
      {"abc \xD7\x90\xD7\x91\xD7\x92", Font.get(), 2, 22, 1, "two directions: several runs"},
      {"Hello", Caps.get(), 2, 22, 1, "small capitals: several sizes"},
  };
  for (const auto& R : Rows) {
    SCOPED_TRACE(R.Why);
    const std::string Long = R.Text + std::string(300, ' ');
    auto Draw = [&](const std::string& Text) {
      return Render(200, 40, [&](TGraphicsContext& C) {
        C.ScaleCTM(R.Scale, R.Scale);
        for (int Twice = 0; Twice < 2; ++Twice) R.Font->Draw(C, Text, R.X, R.Y, Color);
      });
    };
    auto Kept = Draw(R.Text);
    auto Pango = Draw(Long);
    int Ink = 0, Differ = 0;
    for (int32_t Y = 0; Y < Kept->Height(); ++Y)
      for (int32_t X = 0; X < Kept->Width(); ++X) {
        const auto A = PixelAt(Kept->Bits(), Kept->Stride(), X, Y), B = PixelAt(Pango->Bits(), Pango->Stride(), X, Y);
        Ink += A.A > 0 ? 1 : 0;
        Differ += (A.R != B.R || A.G != B.G || A.B != B.B || A.A != B.A) ? 1 : 0;
      }
    EXPECT_GT(Ink, 20);
    EXPECT_EQ(Differ, 0);
  }
}
