// Fonts over Pango with fontconfig pinned to DejaVu: metrics, measuring equal to drawing, and
// text drawn where its baseline says.
#include <gtest/gtest.h>

#include <cmath>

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
