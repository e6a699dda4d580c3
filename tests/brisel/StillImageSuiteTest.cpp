// The still-image path of the canvas (the raster entry) against PngSuite: every valid image comes
// out as its expected pixels, premultiplied, and every corrupt one (x*.png) is refused cleanly.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "CssSuiteJson.h"
#include "base/Base.Streams.h"
#include "brisel/source/common/Brisel.ImageUtils.h"
#include "support/SuiteData.h"

namespace {

namespace fs = std::filesystem;


std::vector<uint8_t> ReadFile(const fs::path& Path) {
  std::ifstream In(Path, std::ios::binary);
  return {std::istreambuf_iterator<char>(In), std::istreambuf_iterator<char>()};
}

TEST(BriselStillImage, PngSuiteDecodesThroughTheRasterEntry) {
  const fs::path Root = TestdataFolder() / "pngsuite";
  if (!fs::is_directory(Root / "png")) HW_MISSING_SUITE("PngSuite not found at " << Root);
  std::vector<fs::path> Files;
  for (const auto& Entry : fs::directory_iterator(Root / "png"))
    if (Entry.path().extension() == ".png") Files.push_back(Entry.path());
  std::sort(Files.begin(), Files.end());
  int Valid = 0, ValidSame = 0, Corrupt = 0, Refused = 0;
  for (const fs::path& Path : Files) {
    const std::string Stem = Path.stem().string();
    SCOPED_TRACE(Stem);
    const std::vector<uint8_t> Data = ReadFile(Path);
    TMemoryStream Stream;
    Stream.WriteBuffer(Data.data(), static_cast<int64_t>(Data.size()));
    std::vector<uint8_t> Pixels;
    int32_t W = 0, H = 0, Stride = 0;
    const bool Ok = BriselDecodeRasterStream(Stream, Pixels, W, H, Stride);
    if (Stem[0] == 'x') {
      ++Corrupt;
      EXPECT_FALSE(Ok) << "a corrupt file was accepted";
      Refused += !Ok;
      continue;
    }
    ++Valid;
    // The name ends in the bit depth. The expected pixels of 16-bit files are 16-bit; the reader
    // keeps the high byte.
    std::vector<int> Want = ReadNumbers(Root / "json" / (Stem + ".json"));
    if (Stem.size() > 2 && Stem.compare(Stem.size() - 2, 2, "16") == 0)
      for (int& V : Want) V >>= 8;
    ASSERT_TRUE(Ok) << "a valid file was refused";
    ASSERT_EQ(Stride, W * 4);
    ASSERT_EQ(Want.size(), Pixels.size()) << W << " x " << H;
    bool Same = true;
    for (size_t I = 0; I < Pixels.size() && Same; I += 4) {
      const int A = Want[I + 3];
      const int Expected[4] = {(Want[I + 2] * A + 127) / 255, (Want[I + 1] * A + 127) / 255, (Want[I] * A + 127) / 255, A};
      for (int C = 0; C < 4; ++C) Same &= Pixels[I + C] == Expected[C];
      EXPECT_TRUE(Same) << "pixel " << I / 4 << " differs";
    }
    ValidSame += Same;
  }
  std::printf("PngSuite valid images equal to their JSON: %d of %d; corrupt images refused: %d of %d\n", ValidSame,
              Valid, Refused, Corrupt);
  EXPECT_GT(Valid, 0);
  EXPECT_GT(Corrupt, 0);
}

}  // namespace
