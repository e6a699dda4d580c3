// Fonts installed from memory on the cairo canvas: a copy of DejaVu Sans Mono renamed at test
// time is installed, found by its new family name, measured like the original and unlike the
// fallback, and gone again after UninstallFont; data that is not a font is refused. The last
// test draws a page whose @font-face rule loads the renamed font from a data: URL.
#include <gtest/gtest.h>

#include <condition_variable>
#include <cstring>
#include <fstream>
#include <iterator>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "brisel/source/common/Brisel.Canvas.CG.h"
#include "brisel/source/htmlview/Brisel.FontFace.h"
#include "platform/text/Text.Font.h"
#include "support/PinFonts.h"
#include "support/RenderDump.h"

namespace {

constexpr const char* MonoFile = "/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf";
constexpr const char* MonoFamily = "DejaVu Sans Mono";  // 16 characters, as every new name below
constexpr const char* Sample = "iiiiiWWWWW mmm";

std::vector<uint8_t> ReadFile(const char* Path) {
  std::ifstream In(Path, std::ios::binary);
  return {std::istreambuf_iterator<char>(In), std::istreambuf_iterator<char>()};
}

uint32_t Be16(const std::vector<uint8_t>& D, size_t At) { return (uint32_t(D[At]) << 8) | D[At + 1]; }
uint32_t Be32(const std::vector<uint8_t>& D, size_t At) { return (Be16(D, At) << 16) | Be16(D, At + 2); }

// Replaces the family (name ids 1 and 16) and full name (4) records that read Old with New, of
// the same length: UTF-16BE in Unicode and Windows records, one byte a character in Mac ones.
// Returns how many records were changed. FreeType does not check table checksums.
int RenameFamily(std::vector<uint8_t>& Font, const std::string& Old, const std::string& New) {
  if (Old.size() != New.size() || Font.size() < 12) return 0;
  const uint32_t Tables = Be16(Font, 4);
  size_t Name = 0;
  for (uint32_t I = 0; I < Tables; ++I)
    if (std::memcmp(&Font[12 + 16 * I], "name", 4) == 0) Name = Be32(Font, 12 + 16 * I + 8);
  if (Name == 0) return 0;
  const uint32_t Count = Be16(Font, Name + 2);
  const size_t Strings = Name + Be16(Font, Name + 4);
  int Changed = 0;
  for (uint32_t I = 0; I < Count; ++I) {
    const size_t R = Name + 6 + 12 * I;
    const uint32_t Platform = Be16(Font, R), Id = Be16(Font, R + 6);
    const uint32_t Length = Be16(Font, R + 8), Offset = Be16(Font, R + 10);
    if (Id != 1 && Id != 4 && Id != 16) continue;
    uint8_t* S = &Font[Strings + Offset];
    const bool Wide = Platform != 1;
    if (Length != Old.size() * (Wide ? 2 : 1)) continue;
    bool Same = true;
    for (size_t C = 0; C < Old.size(); ++C)
      Same = Same && (Wide ? S[2 * C] == 0 && S[2 * C + 1] == uint8_t(Old[C]) : S[C] == uint8_t(Old[C]));
    if (!Same) continue;
    for (size_t C = 0; C < New.size(); ++C) {
      if (Wide) {
        S[2 * C] = 0;
        S[2 * C + 1] = uint8_t(New[C]);
      } else {
        S[C] = uint8_t(New[C]);
      }
    }
    ++Changed;
  }
  return Changed;
}

// DejaVu Sans Mono under another family name of 16 characters.
std::vector<uint8_t> RenamedMono(const std::string& Family) {
  std::vector<uint8_t> Font = ReadFile(MonoFile);
  EXPECT_GT(Font.size(), 1000u) << MonoFile;
  EXPECT_GE(RenameFamily(Font, MonoFamily, Family), 2) << "no family record renamed";
  return Font;
}

std::string Base64(const std::vector<uint8_t>& D) {
  static const char* Digits = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string Out;
  for (size_t I = 0; I < D.size(); I += 3) {
    const uint32_t N = (uint32_t(D[I]) << 16) | (I + 1 < D.size() ? uint32_t(D[I + 1]) << 8 : 0) |
                       (I + 2 < D.size() ? uint32_t(D[I + 2]) : 0);
    Out += Digits[(N >> 18) & 63];
    Out += Digits[(N >> 12) & 63];
    Out += I + 1 < D.size() ? Digits[(N >> 6) & 63] : '=';
    Out += I + 2 < D.size() ? Digits[N & 63] : '=';
  }
  return Out;
}

// The width of the sample in a font of the family made by the canvas, 20 px.
float SampleWidth(TBriselCGCanvas& Canvas, const std::string& Family) {
  TBriselFontDescription Desc;
  Desc.Family = Family;
  Desc.Size = 20;
  TBriselFontMetrics Metrics;
  const uint64_t Font = Canvas.CreateFont(Desc, Metrics);
  const float Width = Canvas.MeasureText(Sample, Font);
  Canvas.DeleteFont(Font);
  return Width;
}

std::string ResolvedFamily(const std::string& Family) {
  TTextFontRequest Request;
  Request.Family = Family;
  Request.SizePx = 20;
  const auto Font = TTextFont::Create(Request);
  return Font ? Font->ResolvedFamily() : std::string();
}

}  // namespace

TEST(BriselFontInstall, RenamedFontIsFoundMeasuredAndRemoved) {
  const std::string Family = "Brisel Probe One";
  const std::vector<uint8_t> Font = RenamedMono(Family);
  EXPECT_EQ(BriselGetTtfFamilyName(Font.data(), Font.size()), Family);
  TBriselCGCanvas Canvas;
  const size_t Before = TextInstalledFontCount();
  const float Mono = SampleWidth(Canvas, MonoFamily);
  const float Fallback = SampleWidth(Canvas, Family);
  ASSERT_NE(Mono, Fallback) << "the sample must tell the mono face from the fallback";
  EXPECT_FALSE(CheckCGFont(Family));
  EXPECT_NE(ResolvedFamily(Family), Family);

  uint64_t Handle = 0;
  ASSERT_TRUE(Canvas.InstallFontFromMemory(Font.data(), static_cast<int32_t>(Font.size()), Handle));
  EXPECT_NE(Handle, 0u);
  EXPECT_EQ(TextInstalledFontCount(), Before + 1);
  EXPECT_TRUE(CheckCGFont(Family));
  EXPECT_EQ(ResolvedFamily(Family), Family);
  EXPECT_EQ(SampleWidth(Canvas, Family), Mono);
  // Quoted in a list, after a family that does not exist, as style sheets name it.
  EXPECT_EQ(SampleWidth(Canvas, "NoSuchFamilyAtAll, \"" + Family + "\", serif"), Mono);

  Canvas.UninstallFont(Handle);
  EXPECT_EQ(TextInstalledFontCount(), Before);
  EXPECT_FALSE(CheckCGFont(Family));
  EXPECT_NE(ResolvedFamily(Family), Family);
  EXPECT_EQ(SampleWidth(Canvas, Family), Fallback);
  // A second removal and unknown handles change nothing.
  Canvas.UninstallFont(Handle);
  Canvas.UninstallFont(0);
  Canvas.UninstallFont(Handle + 1000);
  EXPECT_EQ(TextInstalledFontCount(), Before);
}

TEST(BriselFontInstall, RemovingOneFontKeepsTheOthers) {
  const std::string First = "Brisel Probe Aaa", Second = "Brisel Probe Bbb";
  const std::vector<uint8_t> A = RenamedMono(First), B = RenamedMono(Second);
  TBriselCGCanvas Canvas;
  const size_t Before = TextInstalledFontCount();
  uint64_t HA = 0, HB = 0;
  ASSERT_TRUE(Canvas.InstallFontFromMemory(A.data(), static_cast<int32_t>(A.size()), HA));
  ASSERT_TRUE(Canvas.InstallFontFromMemory(B.data(), static_cast<int32_t>(B.size()), HB));
  EXPECT_NE(HA, HB);
  EXPECT_TRUE(CheckCGFont(First));
  EXPECT_TRUE(CheckCGFont(Second));
  Canvas.UninstallFont(HA);
  EXPECT_FALSE(CheckCGFont(First));
  EXPECT_TRUE(CheckCGFont(Second));
  EXPECT_EQ(ResolvedFamily(Second), Second);
  // Installing the same bytes again gives a new handle, never the removed one.
  uint64_t HA2 = 0;
  ASSERT_TRUE(Canvas.InstallFontFromMemory(A.data(), static_cast<int32_t>(A.size()), HA2));
  EXPECT_NE(HA2, HA);
  EXPECT_NE(HA2, HB);
  EXPECT_EQ(ResolvedFamily(First), First);
  Canvas.UninstallFont(HB);
  Canvas.UninstallFont(HA2);
  EXPECT_EQ(TextInstalledFontCount(), Before);
  EXPECT_FALSE(CheckCGFont(Second));
}

TEST(BriselFontInstall, CanvasRemovesItsFontsWhenItGoes) {
  const std::string Family = "Brisel Probe Own";
  const std::vector<uint8_t> Font = RenamedMono(Family);
  const size_t Before = TextInstalledFontCount();
  {
    TBriselCGCanvas Canvas;
    uint64_t Handle = 0;
    ASSERT_TRUE(Canvas.InstallFontFromMemory(Font.data(), static_cast<int32_t>(Font.size()), Handle));
    EXPECT_TRUE(CheckCGFont(Family));
  }
  EXPECT_EQ(TextInstalledFontCount(), Before);
  EXPECT_FALSE(CheckCGFont(Family));
}

// Each thread has a font map of its own; one that resolved the family before the install (and
// cached the font list) finds it afterwards, and loses it after the removal.
TEST(BriselFontInstall, OtherThreadsSeeTheChange) {
  const std::string Family = "Brisel Probe Thr";
  const std::vector<uint8_t> Font = RenamedMono(Family);
  std::string Seen[3];
  uint64_t Handle = 0;
  bool Installed = false;
  std::thread Worker;
  {
    std::mutex M;
    std::condition_variable Cv;
    int Step = 0;
    Worker = std::thread([&] {
      std::unique_lock Lock(M);
      Seen[0] = ResolvedFamily(Family);
      Step = 1;
      Cv.notify_all();
      Cv.wait(Lock, [&] { return Step == 2; });
      Seen[1] = ResolvedFamily(Family);
      Step = 3;
      Cv.notify_all();
      Cv.wait(Lock, [&] { return Step == 4; });
      Seen[2] = ResolvedFamily(Family);
      Step = 5;
      Cv.notify_all();
    });
    std::unique_lock Lock(M);
    Cv.wait(Lock, [&] { return Step == 1; });
    TBriselCGCanvas Canvas;
    Installed = Canvas.InstallFontFromMemory(Font.data(), static_cast<int32_t>(Font.size()), Handle);
    Step = 2;
    Cv.notify_all();
    Cv.wait(Lock, [&] { return Step == 3; });
    Canvas.UninstallFont(Handle);
    Step = 4;
    Cv.notify_all();
    Cv.wait(Lock, [&] { return Step == 5; });
  }
  Worker.join();
  ASSERT_TRUE(Installed);
  EXPECT_NE(Seen[0], Family);
  EXPECT_EQ(Seen[1], Family);
  EXPECT_NE(Seen[2], Family);
}

TEST(BriselFontInstall, DataThatIsNotAFontIsRefused) {
  const std::vector<uint8_t> Good = ReadFile(MonoFile);
  ASSERT_GT(Good.size(), 4096u);
  std::mt19937 Random(7);
  std::vector<uint8_t> Noise(20000);
  for (uint8_t& B : Noise) B = static_cast<uint8_t>(Random());
  std::vector<uint8_t> TrueTypeNoise = Noise;  // a valid version tag and table count, garbage after
  std::memcpy(TrueTypeNoise.data(), "\x00\x01\x00\x00\x00\x10", 6);
  std::vector<uint8_t> OpenTypeNoise = Noise;
  std::memcpy(OpenTypeNoise.data(), "OTTO\x00\x08", 6);
  std::vector<uint8_t> NoTables(Good.begin(), Good.begin() + 64);
  NoTables[4] = NoTables[5] = 0;
  std::vector<uint8_t> ShortDirectory(Good.begin(), Good.begin() + 12 + 16 * 3);  // claims more tables
  std::vector<uint8_t> Collection(Good.begin(), Good.end());
  std::memcpy(Collection.data(), "ttcf", 4);
  // The directory survives, every table it points at is cut off.
  std::vector<uint8_t> Truncated(Good.begin(), Good.begin() + 1024);
  // A directory whose offsets point far beyond the data.
  std::vector<uint8_t> WildOffsets(Good.begin(), Good.begin() + 4096);
  for (uint32_t I = 0; I < Be16(Good, 4); ++I)
    std::memcpy(&WildOffsets[12 + 16 * I + 8], "\x7f\xff\xff\x00", 4);
  std::vector<uint8_t> TooLarge(MaxInstalledFontSize + 1, 0);
  std::memcpy(TooLarge.data(), Good.data(), 4096);
  struct TCase {
    const char* Name;
    const void* Data;
    int32_t Size;
  };
  const TCase Cases[] = {
      {"null", nullptr, 100},
      {"empty", Good.data(), 0},
      {"negative size", Good.data(), -5},
      {"one byte", "x", 1},
      {"text", "<html>not a font</html>", 23},
      {"random bytes", Noise.data(), static_cast<int32_t>(Noise.size())},
      {"TrueType header, random tables", TrueTypeNoise.data(), static_cast<int32_t>(TrueTypeNoise.size())},
      {"OpenType header, random tables", OpenTypeNoise.data(), static_cast<int32_t>(OpenTypeNoise.size())},
      {"no tables", NoTables.data(), static_cast<int32_t>(NoTables.size())},
      {"directory cut short", ShortDirectory.data(), static_cast<int32_t>(ShortDirectory.size())},
      {"collection", Collection.data(), static_cast<int32_t>(Collection.size())},
      {"truncated", Truncated.data(), static_cast<int32_t>(Truncated.size())},
      {"wild offsets", WildOffsets.data(), static_cast<int32_t>(WildOffsets.size())},
      {"too large", TooLarge.data(), static_cast<int32_t>(TooLarge.size())},
  };
  TBriselCGCanvas Canvas;
  const size_t Before = TextInstalledFontCount();
  for (const TCase& C : Cases) {
    uint64_t Handle = 77;
    EXPECT_FALSE(Canvas.InstallFontFromMemory(C.Data, C.Size, Handle)) << C.Name;
    EXPECT_EQ(Handle, 0u) << C.Name;
    EXPECT_EQ(TextInstalledFontCount(), Before) << C.Name;
  }
  // The untouched font is accepted, so the refusals above are the data's.
  uint64_t Handle = 0;
  EXPECT_TRUE(Canvas.InstallFontFromMemory(Good.data(), static_cast<int32_t>(Good.size()), Handle));
  Canvas.UninstallFont(Handle);
}

// A page whose @font-face rule loads the renamed font from a data: URL draws exactly like the
// same page in DejaVu Sans Mono, and unlike the page where the family is unknown.
TEST(BriselFontInstall, FontFaceFromDataUrlDrawsThePage) {
  const std::string Family = "Brisel Probe Web";
  const std::vector<uint8_t> Font = RenamedMono(Family);
  const size_t Before = TextInstalledFontCount();
  auto Page = [](const std::string& Head, const std::string& FontFamily) {
    return "<!DOCTYPE html><html><head><style>" + Head +
           " body{margin:0;background:#fff} p{margin:4px;font:24px/30px " + FontFamily +
           ";color:#000}</style></head><body><p>iiiii WWWWW mmm</p><p>Hello fonts</p></body></html>";
  };
  const std::string FontFace = "@font-face{font-family:Loaded;src:url(data:font/ttf;base64," + Base64(Font) +
                               ") format(\"truetype\")}";
  const TRenderedPage WithFace = RenderHtmlPage(Page(FontFace, "Loaded, sans-serif"), 320, 80);
  const TRenderedPage Mono = RenderHtmlPage(Page("", "\"DejaVu Sans Mono\""), 320, 80);
  const TRenderedPage Unknown = RenderHtmlPage(Page("", "Loaded, sans-serif"), 320, 80);
  ASSERT_FALSE(WithFace.Pixels.empty());
  ASSERT_EQ(WithFace.Pixels.size(), Mono.Pixels.size());
  ASSERT_EQ(WithFace.Pixels.size(), Unknown.Pixels.size());
  EXPECT_NE(Mono.Pixels, Unknown.Pixels) << "the sample must tell the mono face from the fallback";
  size_t Ink = 0;
  for (size_t I = 0; I < WithFace.Pixels.size(); I += 4) Ink += WithFace.Pixels[I] < 128 ? 1 : 0;
  EXPECT_GT(Ink, 100u) << "the page drew no text";
  EXPECT_TRUE(WithFace.Pixels == Mono.Pixels) << "the @font-face font was not used";
  // The document removed its font when it went.
  EXPECT_EQ(TextInstalledFontCount(), Before);
  EXPECT_FALSE(CheckCGFont(Family));
}
