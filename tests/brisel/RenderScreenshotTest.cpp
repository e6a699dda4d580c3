// The engine's painting against Chromium's, on the fixtures of tests/data/render (pictures made by
// tests/tools/chromium_screenshot.py). Each fixture is painted in-process as the html_render tool
// paints it (tests/support/RenderDump) and compared with Chromium's picture. A pixel differs when
// one of its channels is more than ChannelTolerance away from Chromium's and, in either picture,
// it matches nothing within one pixel in the other (no pixel, and no mix of two pixels' colours as
// an anti-aliased edge has): text is rasterised by Pango and cairo here and by Skia there, so glyph
// edges and glyph positions never agree exactly, and curved edges (radii, dots, ellipses) are
// anti-aliased differently. A fixture passes while the share of differing pixels stays within its
// budget; anything larger (a missing box or line, a wrong colour, a border shifted by two pixels)
// fails. Areas where we differ on purpose, or by a fault not mended yet, are listed below with
// their reason and left out of the count; a listed area that no longer differs fails too, so that
// the list stays true.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/images/Images.Still.h"
#include "support/PinFonts.h"
#include "support/RenderDump.h"

namespace {

// How far one channel may be from Chromium's before the pixel counts as different.
constexpr int ChannelTolerance = 48;
// The share of differing pixels a fixture may have (outside its listed areas) when it has no
// budget of its own below.
constexpr double DefaultBudget = 0.005;

struct TFixtureBudget {
  const char* Fixture;
  double Budget;
  const char* Why;
};

// Fixtures with text: glyphs are hinted differently by the two text stacks, so that some glyph
// pixels match nothing near them in the other picture.
const TFixtureBudget Budgets[] = {
    {"text", 0.0075, "the page is all text"},
};

struct TKnownDifference {
  const char* Fixture;
  int X, Y, Width, Height;
  const char* Why;
};

constexpr const char* Dashes = "a straight dashed side is dashes three widths long with equal gaps from the "
                               "corner; Chromium fits two-width dashes between dashes on both corners";

// Known differences of a pixel or two, which the neighbourhood match lets pass (see the orange
// pixels of FIXTURE-compare.png), left as they are:
// - lists: disc, circle and square markers sit 1 px right and 1 to 2 px higher than Chromium's;
//   a bullet is centred on half the line height, Chromium hangs it from the baseline.
// - text: a line-through lies 1 px lower (we put it half the x-height above the baseline).
// - text: decoration lines are not broken around descenders as Chromium's skip-ink breaks them,
//   and a dotted line's dots start at the line's start, not centred in its length.
// - inline: one inline box's background and one decoration line lie 1 px off in y.

// Areas that differ from Chromium on purpose or by a fault not mended yet.
const TKnownDifference Deliberate[] = {
    {"borders", 100, 10, 72, 52, Dashes},
    {"backgrounds", 120, 70, 100, 50, Dashes},
    {"backgrounds", 120, 130, 100, 50,
     "each corner's radii are fitted to half the box on their own (30 px becomes 25 px on a box 50 px "
     "high); Chromium scales all radii by one factor only when adjacent radii overlap"},
    {"overflow", 187, 115, 156, 30,
     "a box with opacity and no position is painted whole in the block pass, so a float painted later "
     "covers its overflow; Chromium paints it with the positioned boxes, above the floats"},
};

double BudgetOf(const std::string& Fixture) {
  for (const TFixtureBudget& B : Budgets)
    if (Fixture == B.Fixture) return B.Budget;
  return DefaultBudget;
}

std::string ReadText(const std::filesystem::path& Path) {
  std::ifstream In(Path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(In)), std::istreambuf_iterator<char>());
}

bool Inside(const TKnownDifference& D, int X, int Y) {
  return X >= D.X && X < D.X + D.Width && Y >= D.Y && Y < D.Y + D.Height;
}

// The largest channel difference of two premultiplied BGRA pixels (both opaque here).
int PixelDistance(const uint8_t* A, const uint8_t* B) {
  int Most = 0;
  for (int C = 0; C < 4; ++C) Most = std::max(Most, std::abs(int(A[C]) - int(B[C])));
  return Most;
}

const uint8_t* PixelAt(const std::vector<uint8_t>& Pixels, int Width, int X, int Y) {
  return &Pixels[(static_cast<size_t>(Y) * static_cast<size_t>(Width) + static_cast<size_t>(X)) * 4];
}

// Whether Pixel is within the tolerance of some mix of the colours From and To (an anti-aliased
// edge between them), by its largest channel difference from the nearest point of that mix.
bool IsMixOf(const uint8_t* Pixel, const uint8_t* From, const uint8_t* To) {
  double Along = 0, Length = 0;
  for (int C = 0; C < 3; ++C) {
    const double Step = double(To[C]) - From[C];
    Along += (double(Pixel[C]) - From[C]) * Step;
    Length += Step * Step;
  }
  const double T = Length > 0 ? std::clamp(Along / Length, 0.0, 1.0) : 0.0;
  for (int C = 0; C < 3; ++C)
    if (std::abs(Pixel[C] - (From[C] + T * (double(To[C]) - From[C]))) > ChannelTolerance) return false;
  return true;
}

// Whether the pixel at (X, Y) of A matches, within one pixel of (X, Y) in B, a pixel or a mix of
// two pixels' colours (so that a half-tone glyph edge matches the full tones on both sides of it).
bool MatchesNearby(const std::vector<uint8_t>& A, const std::vector<uint8_t>& B, int Width, int Height, int X,
                   int Y) {
  const uint8_t* Pixel = PixelAt(A, Width, X, Y);
  const uint8_t* Near[9];
  int Count = 0;
  for (int Dy = -1; Dy <= 1; ++Dy)
    for (int Dx = -1; Dx <= 1; ++Dx) {
      const int Nx = X + Dx, Ny = Y + Dy;
      if (Nx < 0 || Ny < 0 || Nx >= Width || Ny >= Height) continue;
      Near[Count] = PixelAt(B, Width, Nx, Ny);
      if (PixelDistance(Pixel, Near[Count]) <= ChannelTolerance) return true;
      ++Count;
    }
  for (int I = 0; I < Count; ++I)
    for (int J = I + 1; J < Count; ++J)
      if (IsMixOf(Pixel, Near[I], Near[J])) return true;
  return false;
}

// Glyph edges are anti-aliased differently by the two text stacks and glyph advances round
// differently, so a text pixel often matches Chromium's neighbourhood rather than its own
// position. A pixel differs when either picture's pixel there has no match within one pixel in the
// other picture: a missing or recoloured line, or one moved by two pixels or more, still differs;
// a half-tone edge or a glyph one pixel further along does not.
bool DiffersNearby(const TRenderedPage& Ours, const TStillImage& Golden, int X, int Y) {
  if (PixelDistance(PixelAt(Ours.Pixels, Ours.Width, X, Y), PixelAt(Golden.Pixels, Ours.Width, X, Y)) <=
      ChannelTolerance)
    return false;
  return !MatchesNearby(Ours.Pixels, Golden.Pixels, Ours.Width, Ours.Height, X, Y) ||
         !MatchesNearby(Golden.Pixels, Ours.Pixels, Ours.Width, Ours.Height, X, Y);
}

// Ours, Chromium's and, in a third panel, Chromium's picture faded with the differing pixels in red
// (orange where a pixel matches one of its neighbours and so does not count).
void WriteComparison(const TRenderedPage& Ours, const TStillImage& Golden, const std::filesystem::path& Stem) {
  WriteRenderedPng(Ours, Stem.string() + ".png");
  TRenderedPage Panels;
  Panels.Width = Ours.Width * 3;
  Panels.Height = Ours.Height;
  Panels.Pixels.resize(static_cast<size_t>(Panels.Width) * static_cast<size_t>(Panels.Height) * 4);
  for (int Y = 0; Y < Ours.Height; ++Y)
    for (int X = 0; X < Ours.Width; ++X) {
      const size_t From = (static_cast<size_t>(Y) * static_cast<size_t>(Ours.Width) + static_cast<size_t>(X)) * 4;
      const size_t Row = static_cast<size_t>(Y) * static_cast<size_t>(Panels.Width);
      uint8_t* A = &Panels.Pixels[(Row + static_cast<size_t>(X)) * 4];
      uint8_t* B = &Panels.Pixels[(Row + static_cast<size_t>(X + Ours.Width)) * 4];
      uint8_t* D = &Panels.Pixels[(Row + static_cast<size_t>(X + 2 * Ours.Width)) * 4];
      std::copy_n(&Ours.Pixels[From], 4, A);
      std::copy_n(&Golden.Pixels[From], 4, B);
      for (int C = 0; C < 3; ++C) D[C] = static_cast<uint8_t>(191 + Golden.Pixels[From + static_cast<size_t>(C)] / 4);
      D[3] = 255;
      if (PixelDistance(&Ours.Pixels[From], &Golden.Pixels[From]) <= ChannelTolerance) continue;
      // Red: differs and counts; orange: differs only at its own position (matches a neighbour).
      const bool Counts = DiffersNearby(Ours, Golden, X, Y);
      D[0] = 0;
      D[1] = Counts ? 0 : 160;
      D[2] = 255;
    }
  WriteRenderedPng(Panels, Stem.string() + "-compare.png");
}

}  // namespace

TEST(BriselRenderScreenshot, MatchesChromium) {
  const std::filesystem::path Folder = std::filesystem::path(HW_SOURCE_DIR) / "tests/data/render";
  std::vector<std::filesystem::path> Fixtures;
  for (const auto& Entry : std::filesystem::directory_iterator(Folder))
    if (Entry.path().extension() == ".html") Fixtures.push_back(Entry.path());
  std::sort(Fixtures.begin(), Fixtures.end());
  ASSERT_FALSE(Fixtures.empty());
  // Where to write, for a look, our picture beside Chromium's and the differing pixels
  // (HW_RENDER_OUT=folder: FIXTURE.png, ours, and FIXTURE-compare.png); nothing by default.
  const char* OutFolder = std::getenv("HW_RENDER_OUT");

  for (const auto& Html : Fixtures) {
    const std::string Fixture = Html.stem().string();
    SCOPED_TRACE(Fixture);
    TStillImage Golden;
    std::string Error;
    ASSERT_TRUE(DecodeStillImageFile(std::filesystem::path(Html).replace_extension(".png").string(), Golden, Error))
        << Error;
    const TRenderedPage Ours = RenderHtmlPage(ReadText(Html), Golden.Width, Golden.Height);
    ASSERT_EQ(Ours.Width, Golden.Width);
    ASSERT_EQ(Ours.Height, Golden.Height);

    std::vector<const TKnownDifference*> Listed;
    for (const TKnownDifference& D : Deliberate)
      if (Fixture == D.Fixture) Listed.push_back(&D);
    std::vector<int> ListedDiffering(Listed.size(), 0);
    int Differing = 0, DifferingHere = 0, Counted = 0;
    for (int Y = 0; Y < Ours.Height; ++Y)
      for (int X = 0; X < Ours.Width; ++X) {
        const size_t At = (static_cast<size_t>(Y) * static_cast<size_t>(Ours.Width) + static_cast<size_t>(X)) * 4;
        const bool Here = PixelDistance(&Ours.Pixels[At], &Golden.Pixels[At]) > ChannelTolerance;
        const bool Differs = Here && DiffersNearby(Ours, Golden, X, Y);
        bool InListed = false;
        for (size_t L = 0; L < Listed.size(); ++L)
          if (Inside(*Listed[L], X, Y)) {
            InListed = true;
            if (Differs) ++ListedDiffering[L];
          }
        if (InListed) continue;
        ++Counted;
        if (Here) ++DifferingHere;
        if (Differs) ++Differing;
      }
    if (OutFolder) WriteComparison(Ours, Golden, std::filesystem::path(OutFolder) / Fixture);
    const double Share = Counted > 0 ? static_cast<double>(Differing) / Counted : 0;
    const double Budget = BudgetOf(Fixture);
    std::printf("%-12s %6d of %6d pixels differ (%.2f%%, budget %.2f%%); %d (%.2f%%) at their own position\n",
                Fixture.c_str(), Differing, Counted, Share * 100, Budget * 100, DifferingHere,
                Counted > 0 ? 100.0 * DifferingHere / Counted : 0.0);
    EXPECT_LE(Share, Budget) << Differing << " pixels differ from Chromium's picture";
    for (size_t L = 0; L < Listed.size(); ++L)
      EXPECT_GT(ListedDiffering[L], 0) << "the listed area (" << Listed[L]->X << ", " << Listed[L]->Y
                                       << ") no longer differs: " << Listed[L]->Why;
  }
}
