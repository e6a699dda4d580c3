// The native container's loading side: URL resolution, what a document may read (registered
// images, resources, data: URIs, files inside the base folder only, fetchable URLs only through
// the fetch handler), the image caches, animated images, style-sheet import and @font-face
// installation.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "AnimFixtures.h"
#include "RecordingCanvas.h"
#include "base/Base.Streams.h"
#include "brisel/source/common/Brisel.Canvas.CG.h"
#include "brisel/source/htmlview/Brisel.Document.h"
#include "brisel/source/htmlview/Brisel.FontFace.h"
#include "brisel/source/htmlview/Brisel.NativeContainer.h"
#include "support/PinFonts.h"

namespace {

namespace fs = std::filesystem;
using namespace AnimFixtures;

// An opaque PNG of W × H pixels of one colour.
TBytes PngFile(int32_t W, int32_t H, uint8_t R = 255, uint8_t G = 0, uint8_t B = 0) {
  // Four bytes a pixel with no padding between rows, so the stride handed to the encoder below is
  // W * 4.
  TBytes Rows;
  for (int32_t I = 0; I < W * H; ++I) Rows.insert(Rows.end(), {R, G, B, 255});
  TBytes Png;
  std::string Error;
  // EXPECT rather than ASSERT, because ASSERT can only be used in a function returning void. On
  // failure the caller still gets Png as the encoder left it.
  EXPECT_TRUE(EncodePngRGBA(Rows.data(), W, H, W * 4, Png, Error)) << Error;
  return Png;
}

// Both pixels of the first frame use palette entry 1, blue. The second frame covers only the left
// pixel, with entry 0, red, so it is smaller than the screen.
TBytes TwoFrameGif() {
  return TGifBuilder(2, 1, {{255, 0, 0}, {0, 0, 255}})
      .Image(0, 0, 2, 1, {1, 1}, 2)
      .Gce(0, 5)
      .Image(0, 0, 1, 1, {0}, 2)
      .Trailer();
}
// One image and no second frame, which the container must treat as a still. Its width of 3 is
// checked further down.
TBytes OneFrameGif() {
  return TGifBuilder(3, 2, {{255, 0, 0}, {0, 0, 255}}).Image(0, 0, 3, 2, {1, 1, 1, 0, 0, 0}, 2).Trailer();
}

// Packs each group of three bytes into 24 bits and emits four 6-bit digits, padding a short last
// group with '='. The single byte 0x4D gives V = 0x4D0000, whose digits are 19, 16 and two pads:
// "TQ==".
std::string Base64Encode(const TBytes& Bytes) {
  static const char Digits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string Out;
  for (size_t I = 0; I < Bytes.size(); I += 3) {
    // Bytes past the end count as zero here. The digits made up only of such bytes are replaced by
    // '=' below.
    const uint32_t V = (uint32_t(Bytes[I]) << 16) | (I + 1 < Bytes.size() ? uint32_t(Bytes[I + 1]) << 8 : 0) |
                       (I + 2 < Bytes.size() ? uint32_t(Bytes[I + 2]) : 0);
    Out += Digits[(V >> 18) & 63];
    Out += Digits[(V >> 12) & 63];
    Out += I + 1 < Bytes.size() ? Digits[(V >> 6) & 63] : '=';
    Out += I + 2 < Bytes.size() ? Digits[V & 63] : '=';
  }
  return Out;
}

// Binary mode keeps line ends as given, which the byte counts rely on. An existing file is
// truncated, so a second call replaces the contents.
void WriteText(const fs::path& Path, std::string_view Text) {
  std::ofstream Out(Path, std::ios::binary);
  Out << Text;
}

// A temporary folder laid out to probe the file rules.
class TFolderFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string Template = (fs::temp_directory_path() / "hwnc-XXXXXX").string();
    // mkdtemp writes the chosen name over the X characters in place, hence the mutable string. Top
    // is set only after it succeeds, so TearDown never removes the bare template path.
    ASSERT_NE(::mkdtemp(Template.data()), nullptr);
    Top = Template;
    Root = Top / "docs";
    Outside = Top / "outside";
    fs::create_directories(Root / "sub");
    fs::create_directories(Outside);
    fs::create_directories(Root / "dir.png");
    // The three PNGs have different widths, 4, 2 and 5, so the width a test gets back tells which
    // file was really read. A width of 5 would mean the one outside the base folder was reached.
    WriteFile(Root / "img.png", PngFile(4, 3));
    WriteFile(Root / "sub" / "b.png", PngFile(2, 2));
    WriteFile(Outside / "secret.png", PngFile(5, 5));
    fs::create_symlink(Outside / "secret.png", Root / "escape.png");
    fs::create_symlink(Root / "sub" / "b.png", Root / "inner.png");
    fs::create_directory_symlink(Outside, Root / "outlink");
    // Opening a fifo for reading normally blocks until a writer appears, so code that simply
    // opened this path would hang the test instead of failing it.
    ASSERT_EQ(::mkfifo((Root / "fifo.png").c_str(), 0600), 0);
    {
      std::ofstream Big(Root / "big.png", std::ios::binary);
    }
    // The stream is closed by the scope above before the file is resized. One byte over the limit
    // is the smallest size that must be refused.
    fs::resize_file(Root / "big.png", static_cast<uintmax_t>(TBriselNativeContainer::MaxResourceBytes) + 1);
    WriteText(Root / "style.css", "a { color: red }\r\nb { }");
  }
  void TearDown() override {
    // With an error code, remove_all reports failure without throwing out of the teardown. It
    // removes symbolic links themselves and does not follow them.
    std::error_code Ec;
    fs::remove_all(Top, Ec);
  }

  fs::path Top, Root, Outside;
};

TEST_F(TFolderFixture, FilesLoadOnlyFromInsideTheBaseFolder) {
  struct TRow {
    std::string Source;
    bool WithFolder;
    std::string DocumentBase;  // the document's own base URL (a base element)
    float Width;               // 0: nothing loads
    const char* Why;
  };
  const std::string R = Root.string(), O = Outside.string();
  const TRow Rows[] = {
      {"img.png", true, "", 4, "a file in the folder"},
      {"sub/b.png", true, "", 2, "a file in a subfolder"},
      {"img%2Epng", true, "", 4, "the reference is percent-decoded"},
      {R + "/img.png", true, "", 4, "an absolute path inside the folder"},
      {"inner.png", true, "", 2, "a symbolic link that stays inside"},
      {"b.png", true, R + "/sub", 2, "a document base inside the folder"},
      {"img.png", false, "", 0, "no base folder reads no file"},
      {"img.png", false, R, 0, "a document base is no base folder"},
      {R + "/img.png", false, "", 0, "nor is an absolute path"},
      {"sub/../img.png", true, "", 0, "no .. segment, even one that stays inside"},
      {"../outside/secret.png", true, "", 0, "no .. segment leaving the folder"},
      {"%2E%2E/outside/secret.png", true, "", 0, "a percent-encoded .. is still .."},
      {"escape.png", true, "", 0, "a symbolic link leading out"},
      {"outlink/secret.png", true, "", 0, "a linked folder leading out"},
      {O + "/secret.png", true, "", 0, "an absolute path outside"},
      {"secret.png", true, O, 0, "a base element pointing outside cannot widen the folder"},
      {"secret.png", true, "/", 0, "nor can a base element naming the file system root"},
      {"fifo.png", true, "", 0, "a fifo is not read (and does not block)"},
      {"dir.png", true, "", 0, "a directory"},
      {"big.png", true, "", 0, "a file above the size limit"},
      {"img.png%00.txt", true, "", 0, "a NUL byte"},
      {"file://" + R + "/img.png", true, "", 0, "a file: URL goes to the fetch handler, and there is none"},
      {"missing.png", true, "", 0, "a missing file"},
  };
  for (const TRow& Row : Rows) {
    SCOPED_TRACE(Row.Why);
    // A new container for each row, so no image or failed load remembered from an earlier row can
    // decide the result.
    auto C = TBriselNativeContainer::CreateOffscreen(8, 8, TBriselWebColor::Transparent());
    if (Row.WithFolder) C->SetBaseFolder(R);
    // Rows without their own base use the folder's path even when no base folder is set. "img.png"
    // then still resolves to a file that exists, and only the missing base folder can keep it from
    // loading.
    C->SetBaseUrl(Row.DocumentBase.empty() ? R : Row.DocumentBase);
    TBriselSize Size;
    C->GetImageSize(Row.Source, "", Size);
    EXPECT_EQ(Size.Width, Row.Width) << Row.Source;
  }
}

TEST_F(TFolderFixture, ReadLocalFileNeedsAnExistingFolder) {
  // No canvas is given: setting folders, reading files and importing sheets need none, as no image
  // is decoded.
  TBriselNativeContainer C(nullptr);
  C.SetBaseFolder((Root / "nothing").string());
  EXPECT_EQ(C.BaseFolder(), "");
  TMemoryStream Data;
  EXPECT_FALSE(C.ReadLocalFile("img.png", Data));
  C.SetBaseFolder((Root / "img.png").string());
  EXPECT_EQ(C.BaseFolder(), "") << "a file is no folder";
  // The trailing slash is dropped from the stored folder, so both spellings give the same
  // BaseFolder.
  C.SetBaseFolder(Root.string() + "/");
  EXPECT_EQ(C.BaseFolder(), Root.string());
  EXPECT_TRUE(C.ReadLocalFile("style.css", Data));
  // The raw file: 16 bytes for the first rule, 2 for the CRLF and 5 for the second rule. Line ends
  // are normalised only by ImportCss, not here.
  EXPECT_EQ(Data.Size(), 23);
}

TEST_F(TFolderFixture, StyleSheetsFromTheFolderAreCachedWithTheirFolder) {
  TBriselNativeContainer C(nullptr);
  C.SetBaseFolder(Root.string());
  std::string Text, Base = Root.string();
  // Base goes in as the folder the reference is resolved against and comes out as the imported
  // sheet's own folder, so that references inside that sheet resolve relative to it.
  C.ImportCss(Text, "style.css", Base);
  // CRLF has become LF and a final newline has been added, which keeps the last rule apart from
  // whatever text follows it.
  EXPECT_EQ(Text, "a { color: red }\nb { }\n");
  EXPECT_EQ(Base, Root.string() + "/");
  // The file changes on disk while its sheet is cached. The cache does not look at the file again,
  // so the new text shows up only after ClearCssCache.
  WriteText(Root / "style.css", "changed");
  std::string Again, Base2 = Root.string();
  C.ImportCss(Again, "style.css", Base2);
  EXPECT_EQ(Again, Text) << "served from the cache";
  C.ClearCssCache();
  // Again still holds the old sheet when passed in, so the exact match below also shows that the
  // text is replaced, not appended to.
  C.ImportCss(Again, "style.css", Base2);
  EXPECT_EQ(Again, "changed\n");

  std::string Escaped, Base3 = Root.string();
  // The file does exist, so the empty result comes from the refusal of the path and not from a
  // missing file.
  WriteText(Outside / "x.css", "p{}");
  C.ImportCss(Escaped, "../outside/x.css", Base3);
  EXPECT_EQ(Escaped, "");
  TBriselNativeContainer NoFolder(nullptr);
  std::string None, Base4 = Root.string();
  NoFolder.ImportCss(None, "style.css", Base4);
  EXPECT_EQ(None, "") << "without a base folder no sheet is read";
}

TEST(BriselNativeContainerUrls, Resolution) {
  TBriselNativeContainer C(nullptr);
  struct TRow {
    const char* Url;
    const char* Base;
    const char* Want;
  };
  // An http base loses its last segment unless it ends in a slash: "page.html" is dropped before
  // "img/a.png" is added. A local base counts as a folder either way, so "/srv/docs" and
  // "/srv/docs/" agree. Local results are percent-decoded, as "p%41.png" becomes "pA.png", while
  // URLs with a scheme stay as written. "//cdn.test" on a local base has no scheme to inherit and
  // gets https. A single letter before the colon, as in "C:/x.png", is a path and not a scheme.
  const TRow Rows[] = {
      {"img/a.png", "https://h.test/dir/page.html", "https://h.test/dir/img/a.png"},
      {"../x.png", "https://h.test/a/b/", "https://h.test/a/x.png"},
      {"/root.png", "http://h.test/a/", "http://h.test/root.png"},
      {"a%20b.png", "/srv/docs", "/srv/docs/a b.png"},
      {"a%20b.png", "/srv/docs/", "/srv/docs/a b.png"},
      {"a+b.png", "/srv", "/srv/a+b.png"},
      {"//cdn.test/x.png", "/srv", "https://cdn.test/x.png"},
      {"ftp://h.test/x%20y", "/srv", "ftp://h.test/x%20y"},
      {"web+app://x", "https://h.test/", "web+app://x"},
      {"/abs/p%41.png", "/srv", "/abs/pA.png"},
      {"C:/x.png", "/srv", "C:/x.png"},
      {"", "/srv", "/srv/"},
      {"a.png", "", "a.png"},
  };
  for (const TRow& Row : Rows) EXPECT_EQ(C.ResolveUrl(Row.Url, Row.Base), Row.Want) << Row.Url << " on " << Row.Base;
  // Must come after the table: its last row expects "a.png" with an empty base to stay unresolved,
  // which holds only while the container has no base URL of its own.
  C.SetBaseUrl("https://h.test/d/");
  EXPECT_EQ(C.ResolveUrl("x.png", ""), "https://h.test/d/x.png") << "the container's base when none is given";
  // References to registered images, resources and data: URIs are their own cache keys, whatever
  // the base. Anything else is keyed by its resolved URL.
  EXPECT_EQ(C.CacheKey("#logo", ""), "#logo");
  EXPECT_EQ(C.CacheKey("@icons/edit.svg", ""), "@icons/edit.svg");
  EXPECT_EQ(C.CacheKey("data:,x", ""), "data:,x");
  EXPECT_TRUE(C.CacheKey("#", "").starts_with("https://h.test/d/")) << "too short to name a registered image";
  EXPECT_EQ(C.CacheKey("@", "/srv"), "/srv/@");
}

TEST(BriselNativeContainerUrls, SchemesDecodingAndSignatures) {
  // A scheme needs at least two characters, so "ab:c" counts and "c:/x" does not, and the colon
  // must come before any slash. data: is excluded in any letter case, being decoded in place.
  // file: is included, which is why such URLs go to the fetch handler and not to the folder.
  const std::pair<const char*, bool> Schemes[] = {
      {"http://x", true}, {"file:///etc/passwd", true}, {"ab:c", true}, {"data:,x", false}, {"DATA:,x", false},
      {"c:/x", false},    {"x.png", false},             {"/a:b", false}, {"", false}};
  for (const auto& [Url, Want] : Schemes) EXPECT_EQ(HasFetchableScheme(Url), Want) << Url;
  EXPECT_TRUE(IsHttpUrl("https://x"));
  // Something must follow the "://", and the next line shows that the prefix is matched in lower
  // case only.
  EXPECT_FALSE(IsHttpUrl("http://"));
  EXPECT_FALSE(IsHttpUrl("HTTP://x.test"));
  // Malformed escapes are kept as they are: "%zz" has no hex digits and "%4" ends too early.
  EXPECT_EQ(PercentDecode("a%20b%zz%4"), "a b%zz%4");
  EXPECT_EQ(PercentDecode("a+b"), "a+b");

  struct TRow {
    std::string Bytes;
    TBriselStreamImageType Want;
  };
  // The strings holding NUL bytes are built with an explicit length, since a plain literal would
  // end at the first NUL. WebP is recognised only with all 12 bytes, "RIFF", a four-byte size and
  // "WEBP"; the same text cut to 11 bytes is unknown. A byte order mark before "<svg" is skipped.
  const TRow Rows[] = {
      {"\x89PNG\r\n", TBriselStreamImageType::sitPng},
      {"\xFF\xD8\xFF\xE0", TBriselStreamImageType::sitJpeg},
      {std::string("BM\0\0", 4), TBriselStreamImageType::sitBmp},
      {"GIF89a", TBriselStreamImageType::sitGif},
      {"<svg xmlns", TBriselStreamImageType::sitSvg},
      {"<?xml ", TBriselStreamImageType::sitSvg},
      {"\xEF\xBB\xBF<svg", TBriselStreamImageType::sitSvg},
      {std::string("RIFF\0\0\0\0WEBP", 12), TBriselStreamImageType::sitWebP},
      {std::string("RIFF\0\0\0\0WEB", 11), TBriselStreamImageType::sitUnknown},
      {"GIF", TBriselStreamImageType::sitUnknown},
      {"<html>", TBriselStreamImageType::sitUnknown},
  };
  for (const TRow& Row : Rows) {
    TReadOnlyMemoryStream S(Row.Bytes.data(), static_cast<int64_t>(Row.Bytes.size()));
    S.SetPosition(0);
    EXPECT_EQ(DetectImageType(S), Row.Want) << Row.Bytes;
    EXPECT_EQ(S.Position(), 0) << "the position is put back";
  }
}

// A fetch handler that serves a map of URLs and counts its calls.
struct TFakeWeb {
  std::map<std::string, TBytes> Files;
  std::map<std::string, int> Calls;
  // The handler captures this object, so it may be called only while the TFakeWeb is alive. Files
  // can be filled after the handler is installed, because it looks the URL up on every call.
  TBriselFetchUrlEvent Handler() {
    return [this](void*, const std::string& Url, TStream& Stream, bool& Success) {
      // Counted before the lookup, so a request for an unknown URL counts too. The tests on
      // repeated and failed loads depend on that.
      ++Calls[Url];
      const auto It = Files.find(Url);
      // An unknown URL leaves Success as the caller passed it, so a miss is seen as a failure only
      // if the caller starts with false.
      if (It == Files.end()) return;
      // An entry with no bytes is still a successful fetch, unlike an absent one. The write is
      // skipped because data() of an empty vector may be null.
      if (!It->second.empty()) Stream.Write(It->second.data(), static_cast<int64_t>(It->second.size()));
      Success = true;
    };
  }
};

// A container whose clock the test moves.
class TClockedContainer : public TBriselNativeContainer {
 public:
  using TBriselNativeContainer::TBriselNativeContainer;
  TDateTime Time = 46000;

 protected:
  // The container reads the time through this virtual method, so a test can pass the retry delay
  // by moving Time instead of sleeping.
  TDateTime CurrentTime() const override { return Time; }
};

TEST(BriselNativeContainerImages, FetchedImagesShareOneCacheEntryPerUrl) {
  TBriselCGCanvas Canvas;
  TBriselNativeContainer C(&Canvas);
  TFakeWeb Web;
  Web.Files["https://h.test/a/x.png"] = PngFile(6, 4);
  C.OnFetchUrl = Web.Handler();
  C.SetBaseUrl("https://h.test/a/");
  const uint64_t A = C.GetCachedImage("x.png", "");
  const uint64_t B = C.GetCachedImage("/a/x.png", "");
  const uint64_t D = C.GetCachedImage("../x.png", "https://h.test/a/b/");
  EXPECT_NE(A, 0u);
  EXPECT_EQ(A, B);
  EXPECT_EQ(A, D);
  EXPECT_EQ(Web.Calls["https://h.test/a/x.png"], 1);
  EXPECT_EQ(C.StillImageCount(), 1u);
  TBriselSize Size;
  // Starts as the opposite of the expected value, so the check passes only if the call really
  // writes it.
  bool HasRatio = true;
  float Ratio = 1;
  C.GetImageInfo("x.png", "", Size, HasRatio, Ratio);
  EXPECT_EQ(Size.Width, 6);
  EXPECT_EQ(Size.Height, 4);
  EXPECT_FALSE(HasRatio);
  C.ReleaseDocumentImages();
  EXPECT_EQ(C.StillImageCount(), 0u);
}

TEST(BriselNativeContainerImages, FetchableUrlsNeedTheHandler) {
  TBriselCGCanvas Canvas;
  TBriselNativeContainer C(&Canvas);
  TBriselSize Size;
  // No handler is set yet, so neither the image nor the sheet below can be fetched. The handler is
  // assigned only after both checks.
  C.GetImageSize("https://h.test/x.png", "", Size);
  EXPECT_EQ(Size.Width, 0);
  std::string Text, Base;
  C.ImportCss(Text, "https://h.test/s.css", Base);
  EXPECT_EQ(Text, "");

  TFakeWeb Web;
  Web.Files["https://h.test/css/s.css?v=1"] = {'p', '{', '}'};
  Web.Files["https://h.test/empty.css"] = {};
  Web.Files["https://h.test"] = {'q', '{', '}'};
  C.OnFetchUrl = Web.Handler();
  Base = "https://h.test/";
  C.ImportCss(Text, "css/s.css?v=1", Base);
  EXPECT_EQ(Text, "p{}\n");
  // The new base runs up to the last slash of the path, without the file name or the query.
  EXPECT_EQ(Base, "https://h.test/css/");
  std::string Bare, BareBase;
  C.ImportCss(Bare, "https://h.test", BareBase);
  EXPECT_EQ(BareBase, "https://h.test/");
  for (int I = 0; I < 2; ++I) {
    // Both strings are made anew in each pass because ImportCss rewrites its base argument.
    std::string Empty, EmptyBase = "https://h.test/";
    C.ImportCss(Empty, "empty.css", EmptyBase);
    EXPECT_EQ(Empty, "");
  }
  EXPECT_EQ(Web.Calls["https://h.test/empty.css"], 2) << "an empty sheet is not cached";
}

TEST(BriselNativeContainerImages, DataUrisResourcesAndBrokenData) {
  TBriselCGCanvas Canvas;
  TBriselNativeContainer C(&Canvas);
  const TBytes Png = PngFile(3, 7);
  const std::string Uri = "data:image/png;base64," + Base64Encode(Png);
  TBriselSize Size;
  C.GetImageSize(Uri, "", Size);
  EXPECT_EQ(Size.Width, 3);
  EXPECT_EQ(Size.Height, 7);
  C.GetImageSize("data:image/svg+xml,<svg xmlns='http://www.w3.org/2000/svg' width='9' height='5'/>", "", Size);
  EXPECT_EQ(Size.Width, 9);
  C.GetImageSize("@icons/edit.svg", "", Size);
  EXPECT_GT(Size.Width, 0) << "a program resource";
  // Size still holds the icon's dimensions from the call before, so a width of 0 shows that a
  // failed load resets it.
  C.GetImageSize("@no/such.png", "", Size);
  EXPECT_EQ(Size.Width, 0);
  const std::string Animated =
      "data:image/svg+xml,<svg xmlns='http://www.w3.org/2000/svg' width='4' height='4'><rect width='4' height='4'>"
      "<animate attributeName='x' values='0;2' dur='1s'/></rect></svg>";
  const auto Timeline = C.CreateSvgAnimationTimeline(Animated, "");
  ASSERT_NE(Timeline, nullptr);
  // One timing for the single animate element.
  EXPECT_EQ(Timeline->Timings.size(), 1u);
  EXPECT_EQ(C.CreateSvgAnimationTimeline(Uri, ""), nullptr) << "a PNG has no timeline";
  // No fetch handler is set at this point, so the URL cannot be loaded and there is no timeline
  // either.
  EXPECT_EQ(C.CreateSvgAnimationTimeline("https://h.test/none.svg", ""), nullptr);

  TBytes Truncated = Png;
  Truncated.resize(Png.size() / 2);
  TBytes BadIdat = Png;
  // Leaves the 8-byte signature and the 25-byte IHDR chunk (offsets 0 to 32) intact, as well as
  // the closing 12-byte IEND chunk. The header still announces 3 × 7 pixels, so a width of 0 means
  // the image data was really decoded and rejected.
  for (size_t I = 40; I < BadIdat.size() - 12; ++I) BadIdat[I] ^= 0x5A;
  // Several entries have a valid signature and fail only later. The bare GIF header reads,
  // little-endian, as 200 + 200 * 256 = 51400 wide and 0 high, then ends. The huge GIF would need
  // about 17 GB at four bytes a pixel.
  const std::vector<std::pair<const char*, TBytes>> Broken = {
      {"truncated PNG", Truncated},
      {"PNG with scrambled data", BadIdat},
      {"GIF header only", TBytes{'G', 'I', 'F', '8', '9', 'a', 200, 200, 0, 0}},
      {"GIF announcing a huge screen",
       TGifBuilder(65535, 65535, {{1, 2, 3}, {4, 5, 6}}).Image(0, 0, 65535, 65535, {1}, 2).Trailer()},
      {"WebP header only", TBytes{'R', 'I', 'F', 'F', 4, 0, 0, 0, 'W', 'E', 'B', 'P'}},
      {"text", TBytes{'h', 'e', 'l', 'l', 'o'}},
  };
  TFakeWeb Web;
  C.OnFetchUrl = Web.Handler();
  for (const auto& [Why, Bytes] : Broken) {
    SCOPED_TRACE(Why);
    // Each row has its own URL, so a failure remembered for one row cannot answer for the next.
    const std::string Url = std::string("https://h.test/") + Why;
    Web.Files[Url] = Bytes;
    C.GetImageSize(Url, "", Size);
    EXPECT_EQ(Size.Width, 0);
    // The same bytes by the other route, with no media type given, so the kind of image has to
    // come from the bytes themselves.
    C.GetImageSize("data:;base64," + Base64Encode(Bytes), "", Size);
    EXPECT_EQ(Size.Width, 0);
  }
  C.GetImageSize("data:image/png;base64,!!!!", "", Size);
  EXPECT_EQ(Size.Width, 0);
}

TEST(BriselNativeContainerImages, OversizedFetchIsRefused) {
  TBriselCGCanvas Canvas;
  TBriselNativeContainer C(&Canvas);
  C.OnFetchUrl = [](void*, const std::string&, TStream& Stream, bool& Success) {
    const TBytes Png = PngFile(2, 2);
    Stream.Write(Png.data(), static_cast<int64_t>(Png.size()));
    // The stream begins with a complete 2 × 2 PNG and is then stretched one byte past the limit,
    // so it is the size, not a bad signature or header, that is put to the test.
    Stream.SetSize(TBriselNativeContainer::MaxResourceBytes + 1);
    Success = true;
  };
  TBriselSize Size;
  C.GetImageSize("https://h.test/big.png", "", Size);
  EXPECT_EQ(Size.Width, 0);
}

TEST(BriselNativeContainerImages, RegisteredImagesDecodeOnceAndSurviveDocuments) {
  TBriselCGCanvas Canvas;
  TBriselNativeContainer C(&Canvas);
  const TBytes Png = PngFile(5, 2);
  TReadOnlyMemoryStream Stream(Png.data(), static_cast<int64_t>(Png.size()));
  Stream.SetPosition(10);  // registration reads from the start whatever the position
  C.RegisterImage("logo", Stream);
  TBriselSize Size;
  C.GetImageSize("logo", "", Size);
  EXPECT_EQ(Size.Width, 0) << "only as #logo";
  C.GetImageSize("#logo", "", Size);
  EXPECT_EQ(Size.Width, 5);
  // The handle is compared after the document images are released: an equal value means the
  // registered image was neither dropped nor decoded again.
  const uint64_t First = C.GetCachedImage("#logo", "");
  C.ReleaseDocumentImages();
  EXPECT_EQ(C.GetCachedImage("#logo", ""), First) << "kept across documents, decoded once";
  const TBytes Other = PngFile(8, 8);
  TReadOnlyMemoryStream Stream2(Other.data(), static_cast<int64_t>(Other.size()));
  // The image decoded from the old bytes must go too, or the size would still come back as 5.
  C.RegisterImage("logo", Stream2);
  C.GetImageSize("#logo", "", Size);
  EXPECT_EQ(Size.Width, 8) << "a new registration replaces the old one";
  C.UnregisterImage("logo");
  C.GetImageSize("#logo", "", Size);
  EXPECT_EQ(Size.Width, 0);
}

TEST(BriselNativeContainerImages, FailedLoadsWaitFiveSeconds) {
  TBriselCGCanvas Canvas;
  TClockedContainer C(&Canvas);
  TFakeWeb Web;
  C.OnFetchUrl = Web.Handler();
  const std::string Url = "https://h.test/late.png";
  EXPECT_EQ(C.GetCachedImage(Url, ""), 0u);
  // Four seconds after the failure the wait still holds, so the call returns 0 without asking the
  // handler. The two seconds added below make six in all, past the limit, and the next call
  // fetches again.
  C.Time += 4 * OneSecond;
  EXPECT_EQ(C.GetCachedImage(Url, ""), 0u);
  EXPECT_EQ(Web.Calls[Url], 1);
  C.Time += 2 * OneSecond;
  Web.Files[Url] = PngFile(1, 1);
  EXPECT_NE(C.GetCachedImage(Url, ""), 0u);
  EXPECT_EQ(Web.Calls[Url], 2);

  const std::string Missing = "https://h.test/missing.png";
  // The clock stands still from here on, so the second call falls within the wait and only the
  // first reaches the handler.
  C.GetCachedImage(Missing, "");
  C.GetCachedImage(Missing, "");
  EXPECT_EQ(Web.Calls[Missing], 1);
  const TBytes Png = PngFile(1, 1);
  TReadOnlyMemoryStream Stream(Png.data(), static_cast<int64_t>(Png.size()));
  // The registered name has nothing to do with the missing URL: any registration clears all
  // remembered failures, since no time has passed before the next call fetches again.
  C.RegisterImage("any", Stream);
  C.GetCachedImage(Missing, "");
  EXPECT_EQ(Web.Calls[Missing], 2) << "registering an image forgets failed loads";
}

TEST(BriselNativeContainerImages, AnimatedImagesAndTheirRetirement) {
  TBriselCGCanvas Canvas;
  TBriselNativeContainer C(&Canvas);
  TFakeWeb Web;
  Web.Files["https://h.test/two.gif"] = TwoFrameGif();
  Web.Files["https://h.test/one.gif"] = OneFrameGif();
  C.OnFetchUrl = Web.Handler();
  std::vector<std::string> Loaded;
  C.OnAnimatedImageLoaded = [&](TBriselNativeContainer*, const std::string& Key, TBriselAnimatedImage*) {
    Loaded.push_back(Key);
  };
  // For an animation the cached handle is that of its first frame, so callers that know only still
  // images can draw it. The animation is kept apart from the stills, which is why the still count
  // stays 0.
  const uint64_t Two = C.GetCachedImage("https://h.test/two.gif", "");
  TBriselAnimatedImage* Image = C.GetAnimatedImage("https://h.test/two.gif", "");
  ASSERT_NE(Image, nullptr);
  ASSERT_EQ(Image->GetFrameCount(), 2);
  EXPECT_EQ(Two, Image->Frames[0].Handle);
  EXPECT_EQ(C.StillImageCount(), 0u);
  // A single entry: the GetAnimatedImage call found the image already loaded and raised no second
  // event.
  EXPECT_EQ(Loaded, std::vector<std::string>{"https://h.test/two.gif"});
  const uint64_t One = C.GetCachedImage("https://h.test/one.gif", "");
  EXPECT_NE(One, 0u);
  EXPECT_EQ(C.GetAnimatedImage("https://h.test/one.gif", ""), nullptr) << "one frame is a still image";
  EXPECT_EQ(C.StillImageCount(), 1u);
  TBriselSize Size;
  C.GetImageSize("https://h.test/one.gif", "", Size);
  EXPECT_EQ(Size.Width, 3);

  bool InUse = true;
  // The container asks this callback before destroying an animation. While it answers true, the
  // image moves to the retired list and pointers to it stay valid.
  C.OnAnimationInUse = [&](TBriselAnimatedImage* I) { return InUse && I == Image; };
  C.ReleaseDocumentImages();
  EXPECT_EQ(C.AnimationCount(), 0u);
  EXPECT_EQ(C.RetiredAnimationCount(), 1u) << "a cursor still plays it";
  EXPECT_EQ(Image->GetFrameCount(), 2) << "and its frames are intact";
  // Each purge asks the callback again, and with false as argument an image in use stays. Once
  // InUse is false, the next purge removes it.
  C.PurgeRetiredAnimations(false);
  EXPECT_EQ(C.RetiredAnimationCount(), 1u);
  InUse = false;
  C.PurgeRetiredAnimations(false);
  EXPECT_EQ(C.RetiredAnimationCount(), 0u);

  // Cursors go through the view core's handlers; without them there are none.
  EXPECT_EQ(C.AcquireAnimationCursor(nullptr, Image), nullptr);
  int Released = 0;
  C.OnReleaseAnimationCursor = [&](TBriselNativeContainer*, TBriselAnimationCursorBase*) { ++Released; };
  // A null cursor is ignored without calling the handler, so only the real cursor below is
  // counted.
  C.ReleaseAnimationCursor(nullptr);
  TBriselAnimationCursor Cursor(nullptr, nullptr, 0);
  C.ReleaseAnimationCursor(&Cursor);
  EXPECT_EQ(Released, 1);
}

// Installs whatever it is given and records the bytes.
class TInstallingCanvas : public TRecordingCanvas {
 public:
  std::vector<std::string> Installed;
  bool InstallFontFromMemory(const void* Data, int32_t Size, uint64_t& Handle) override {
    // The bytes are copied, so the record does not depend on how long the caller keeps the buffer.
    Installed.emplace_back(static_cast<const char*>(Data), static_cast<size_t>(Size));
    // The size is read after the insertion, so the first handle is 1001 and no two installs share
    // one.
    Handle = 1000 + Installed.size();
    return true;
  }
};

std::unique_ptr<TBriselFontFaceEntry> Face(const char* Family, int32_t Weight, bool Italic,
                                           std::vector<TBriselFontFaceSrc> Sources) {
  auto E = std::make_unique<TBriselFontFaceEntry>();
  E->Family = Family;
  E->Weight = Weight;
  E->Italic = Italic;
  E->Sources = std::move(Sources);
  E->StyleBaseUrl = "https://fonts.test/css/";
  return E;
}

TEST(BriselNativeContainerFonts, FontFacesAreChosenFetchedAndNamed) {
  const TBytes DejaVu = ReadFile("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf");
  // The test needs this system font, since the installed family name is read out of real font
  // data.
  ASSERT_FALSE(DejaVu.empty());
  TInstallingCanvas Canvas;
  TBriselNativeContainer C(&Canvas);
  TFakeWeb Web;
  // Both URLs serve the same font, so which face was chosen shows only in the entries' Installed
  // flags, not in the resulting name.
  Web.Files["https://fonts.test/css/w400.ttf"] = DejaVu;
  Web.Files["https://fonts.test/w700.ttf"] = DejaVu;
  C.OnFetchUrl = Web.Handler();
  TBriselDocument Document(&C);
  auto& Entries = Document.FontFaces().Entries;
  // The checks below refer to these faces by index, so the order matters. The second spells the
  // family in lower case and must still match "Web Font". Its first source is WOFF2 and is passed
  // over for the truetype one.
  Entries.push_back(Face("Web Font", 400, false, {{"w400.ttf", ""}}));
  Entries.push_back(Face("web font", 700, false, {{"w2.woff2", "woff2"}, {"/w700.ttf", "truetype"}}));
  Entries.push_back(Face("Only Woff", 400, false, {{"x.woff2", "woff2"}}));
  Entries.push_back(Face("Inline", 400, false, {{"data:font/ttf,ab+cd%20e", ""}}));

  TBriselFontDescription D;
  D.Init();
  D.Family = "'Web Font', 'Only Woff', sans-serif";
  D.Size = 16;
  // The distance to 700 is 100 and to 400 it is 200, so the second entry wins.
  D.Weight = 600;
  TBriselFontMetrics M;
  EXPECT_NE(C.CreateFont(D, &Document, M), 0u);
  EXPECT_TRUE(Entries[1]->Installed) << "weight 700 is nearer to 600 than 400";
  EXPECT_FALSE(Entries[0]->Installed) << "and only it is fetched";
  EXPECT_EQ(Entries[1]->InstalledFamily, "DejaVu Sans");
  EXPECT_TRUE(Entries[2]->Failed) << "a WOFF2-only face is never fetched";
  EXPECT_EQ(Web.Calls.count("https://fonts.test/css/w2.woff2"), 0u);
  // In the family list handed to the canvas, the web font's name is replaced by the one found in
  // its data. The failed family keeps its place and name, so later fallbacks still apply.
  EXPECT_EQ(Canvas.Calls.back(), "CreateFont(\"\"DejaVu Sans\", \"Only Woff\", sans-serif\",16)");

  D.Family = "Inline";
  // Size 16 and weight 600 carry over from the first request. The family's only face, of weight
  // 400, is used all the same.
  D.Style = 1;
  C.CreateFont(D, &Document, M);
  // One install for the weight 700 face and one for the inline face: nothing was installed twice.
  ASSERT_EQ(Canvas.Installed.size(), 2u);
  EXPECT_EQ(Canvas.Installed[1], "ab+cd e") << "a data: source, with + kept and %20 decoded";
  EXPECT_EQ(Canvas.Calls.back(), "CreateFont(\"Inline\",16)") << "no family name in that data: the name stays";
}

}  // namespace
