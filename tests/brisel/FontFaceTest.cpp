// @font-face rules and the family name read from TrueType / OpenType naming tables.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "brisel/source/htmlview/Brisel.CssParser.h"
#include "brisel/source/htmlview/Brisel.FontFace.h"

namespace {

// ---- rules ---------------------------------------------------------------------------------------

std::unique_ptr<TBriselFontFaceEntry> ParseRule(const std::string& Block, std::string_view BaseUrl = "") {
  // Takes just the declarations, without the at-rule name or braces. The order matters: the tokens
  // are first grouped into components in place, and the parser then reads that grouped list. The
  // result is null when the rule is unusable, so callers must test it before use.
  TBriselCssTokenList Tokens = BriselCssTokenize(Block);
  BriselCssComponentize(Tokens);
  return BriselParseFontFaceRule(Tokens, BaseUrl);
}

// "url|format" per source, joined by spaces.
std::string Sources(const TBriselFontFaceEntry& E) {
  // The bar is written even when the format is empty, so "a.ttf|" means a source without a format.
  // It also keeps S non-empty after the first source, so the space appears before the second
  // source even if the first has an empty URL, as in "| b.ttf|opentype".
  std::string S;
  for (const TBriselFontFaceSrc& Src : E.Sources) S += (S.empty() ? "" : " ") + Src.Url + "|" + Src.Format;
  return S;
}

// The rows pin down how values are reduced. Unquoted family words are joined by one space and stop
// at the first token that is not a word, so "Foo 12 Bar" gives "Foo". A format counts only
// directly after its url(), so tech() in between leaves it empty. Where a descriptor is repeated
// the later one wins. Weights from 1 to 1000 are taken, with 550.5 cut to 550, while 0, 1200,
// 500px and bolder leave the default of 400.
TEST(BriselFontFace, RuleDescriptors) {
  struct Row {
    const char* Block;
    const char* Family;
    int32_t Weight;
    bool Italic;
    // Expected sources in the notation of the Sources helper above, in rule order; local() entries
    // do not appear in it.
    const char* Sources;
  } Rows[] = {
      {"font-family: \"Open Sans\"; src: url(a.ttf) format('truetype')", "Open Sans", 400, false, "a.ttf|truetype"},
      {"font-family: Open   Sans; src: url(a.ttf)", "Open Sans", 400, false, "a.ttf|"},
      {"font-family: Foo 12 Bar; src: url(a.ttf)", "Foo", 400, false, "a.ttf|"},
      {"font-family: 'A' B; src: url(a.ttf)", "A", 400, false, "a.ttf|"},
      {"FONT-FAMILY: x; SRC: URL( \"sp ace.ttf\" ) FORMAT(WOFF)", "x", 400, false, "sp ace.ttf|woff"},
      {"font-family: x; src: local(Foo), url(b.woff2) format(woff2)", "x", 400, false, "b.woff2|woff2"},
      {"font-family: x; src: url(a.ttf), url(b.ttf)", "x", 400, false, "a.ttf| b.ttf|"},
      {"font-family: x; src: url(a.ttf) tech(color) format(woff), url(b.ttf)", "x", 400, false, "a.ttf| b.ttf|"},
      {"font-family: x; src: url() format(), url(b.ttf) format(\"opentype\") extra, local(y)", "x", 400, false,
       "| b.ttf|opentype"},
      {"font-family: x; src: url(a.ttf); src: url(b.ttf)", "x", 400, false, "b.ttf|"},
      {"font-family: x; font-family: y; src: url(a.ttf)", "y", 400, false, "a.ttf|"},
      {"font-family: x; src: url(a.ttf); font-weight: bold", "x", 700, false, "a.ttf|"},
      {"font-family: x; src: url(a.ttf); font-weight: bold; font-weight: NORMAL", "x", 400, false, "a.ttf|"},
      {"font-family: x; src: url(a.ttf); font-weight: 550", "x", 550, false, "a.ttf|"},
      {"font-family: x; src: url(a.ttf); font-weight: 550.5", "x", 550, false, "a.ttf|"},
      {"font-family: x; src: url(a.ttf); font-weight: 1", "x", 1, false, "a.ttf|"},
      {"font-family: x; src: url(a.ttf); font-weight: 1000", "x", 1000, false, "a.ttf|"},
      {"font-family: x; src: url(a.ttf); font-weight: 0", "x", 400, false, "a.ttf|"},
      {"font-family: x; src: url(a.ttf); font-weight: 1200", "x", 400, false, "a.ttf|"},
      {"font-family: x; src: url(a.ttf); font-weight: -5", "x", 400, false, "a.ttf|"},
      {"font-family: x; src: url(a.ttf); font-weight: 100 900", "x", 100, false, "a.ttf|"},
      {"font-family: x; src: url(a.ttf); font-weight: 500px", "x", 400, false, "a.ttf|"},
      {"font-family: x; src: url(a.ttf); font-weight: bolder", "x", 400, false, "a.ttf|"},
      {"font-family: x; src: url(a.ttf); font-style: oblique 10deg", "x", 400, true, "a.ttf|"},
      {"font-family: x; src: url(a.ttf); font-style: Italic", "x", 400, true, "a.ttf|"},
      {"font-family: x; src: url(a.ttf); font-style: italic; font-style: normal", "x", 400, false, "a.ttf|"},
      {"font-family: x; src: url(a.ttf); unicode-range: U+0-7F; font-display: swap", "x", 400, false, "a.ttf|"},
  };
  for (const Row& R : Rows) {
    SCOPED_TRACE(R.Block);
    const auto E = ParseRule(R.Block, "http://example.test/css/");
    // Must be an ASSERT, since the lines below dereference the entry. A failure here ends the
    // whole test, so later rows are not tried.
    ASSERT_TRUE(E);
    EXPECT_EQ(E->Family, R.Family);
    EXPECT_EQ(E->Weight, R.Weight);
    EXPECT_EQ(E->Italic, R.Italic);
    EXPECT_EQ(Sources(*E), R.Sources);
    // The base URL is stored beside the sources and not merged into them: the row's URL stays
    // "a.ttf" while the base is kept as passed in.
    EXPECT_EQ(E->StyleBaseUrl, "http://example.test/css/");
    // A freshly parsed entry has no installation state yet: no flag set, no font handle and no
    // installed family name.
    EXPECT_FALSE(E->Installed || E->Failed || E->FontHandle || !E->InstalledFamily.empty());
  }
}

// An entry needs both a usable family and at least one url() source. A number or an empty string
// is no family, and local() alone is no source. In the row with two src descriptors the second
// replaces the first, so the good url(a.ttf) is lost and the rule is dropped.
TEST(BriselFontFace, UnusableRulesGiveNoEntry) {
  for (const char* Block : {
           "font-family: x",
           "src: url(a.ttf)",
           "font-family: x; src: local(x)",
           "font-family: x; src: ",
           "font-family: 12; src: url(a.ttf)",
           "font-family: ''; src: url(a.ttf)",
           "font-family: x; src: url(a.ttf); src: local(y)",
           "",
           "}}}{{{",
       }) {
    SCOPED_TRACE(Block);
    EXPECT_FALSE(ParseRule(Block));
  }
}

// One pair of quotes is removed, and only when the first and last characters are the same quote
// and are two separate characters. So "'" stays as it is, "'x\"" stays because the ends differ,
// and "'x'y'" loses only its outer pair.
TEST(BriselFontFace, UnquoteStr) {
  struct Row {
    const char* In;
    const char* Out;
  } Rows[] = {{"'a b'", "a b"}, {"\"x\"", "x"},     {"''", ""},         {"'", "'"},       {"\"", "\""},
              {"'x\"", "'x\""}, {"x'", "x'"},       {"'x'y'", "x'y"},   {"plain", "plain"}, {"", ""},
              {"\"'x'\"", "'x'"}};
  for (const Row& R : Rows) EXPECT_EQ(UnquoteStr(R.In), R.Out) << R.In;
}

TEST(BriselFontFace, RegistryCollectsStyleSheetRules) {
  TBriselFontFaceRegistry Registry;
  // The middle block has no src and parses to null, so it must be filtered out before the push;
  // that leaves two entries from three blocks, still in style sheet order.
  for (const char* Block : {"font-family: a; src: url(1.ttf)", "font-family: b", "font-family: c; src: url(3.ttf)"})
    if (auto E = ParseRule(Block)) Registry.Entries.push_back(std::move(E));
  // Checked with ASSERT because the next lines index both entries.
  ASSERT_EQ(Registry.Entries.size(), 2u);
  EXPECT_EQ(Registry.Entries[0]->Family, "a");
  EXPECT_EQ(Registry.Entries[1]->Family, "c");
}

// ---- naming table --------------------------------------------------------------------------------

struct TNameRecord {
  // The fields stand in the order they have in a stored name record, where the string's length and
  // offset follow them. Those two are worked out by MakeFont.
  uint16_t Platform, Encoding, Language, NameId;
  std::string Bytes;  // as stored in the font
};

// Writes the low 16 bits of V, high byte first, as font files store numbers. It overwrites and
// never grows the string, so At + 1 must already be inside it.
void PutU16(std::string& S, size_t At, uint32_t V) {
  S[At] = static_cast<char>(V >> 8);
  S[At + 1] = static_cast<char>(V);
}
// The upper half goes first: 0x00010000 becomes the bytes 00 01 00 00.
void PutU32(std::string& S, size_t At, uint32_t V) {
  PutU16(S, At, V >> 16);
  PutU16(S, At + 2, V & 0xFFFF);
}

// Each code unit becomes two bytes, high byte first, so u"a" gives 00 61. A character beyond
// U+FFFF is already two units in the view and comes out as four bytes.
std::string Utf16Be(std::u16string_view S) {
  std::string Out;
  for (const char16_t C : S) {
    Out += static_cast<char>(C >> 8);
    Out += static_cast<char>(C & 0xFF);
  }
  return Out;
}

// A font file with a table directory (the given tags; "name" points at the naming table, which
// follows the directory) and a naming table holding Records.
std::string MakeFont(const std::vector<TNameRecord>& Records, std::vector<std::string> Tags = {"head", "name"}) {
  // Room for the 12-byte offset table and one 16-byte entry per tag, zero-filled. Fields not
  // written below, such as the table checksums and lengths, therefore stay zero.
  std::string F(12 + 16 * Tags.size(), '\0');
  PutU32(F, 0, 0x00010000);
  PutU16(F, 4, static_cast<uint32_t>(Tags.size()));
  const size_t NameTable = F.size();
  for (size_t I = 0; I < Tags.size(); ++I) {
    // Each tag must be exactly four characters; another length would shift everything after it and
    // spoil the offsets computed here.
    F.replace(12 + 16 * I, 4, Tags[I]);
    // The offset field lies 8 bytes into a directory entry and counts from the start of the file.
    // Other tags keep offset 0, as they have no table behind them.
    if (Tags[I] == "name") PutU32(F, 12 + 16 * I + 8, static_cast<uint32_t>(NameTable));
  }
  F.resize(NameTable + 6 + 12 * Records.size());
  PutU16(F, NameTable + 2, static_cast<uint32_t>(Records.size()));
  // Unlike the directory's offset, this one counts from the start of the naming table. It points
  // just past the records, which is where the strings are appended at the end.
  PutU16(F, NameTable + 4, static_cast<uint32_t>(6 + 12 * Records.size()));
  std::string Storage;
  for (size_t I = 0; I < Records.size(); ++I) {
    const TNameRecord& R = Records[I];
    const size_t At = NameTable + 6 + 12 * I;
    PutU16(F, At, R.Platform);
    PutU16(F, At + 2, R.Encoding);
    PutU16(F, At + 4, R.Language);
    PutU16(F, At + 6, R.NameId);
    PutU16(F, At + 8, static_cast<uint32_t>(R.Bytes.size()));
    // The offset is taken before the bytes are appended, so it is the start of this record's own
    // string. For MacFamily then WinFamily the strings start at 0 and 8, with lengths 8 and 16.
    PutU16(F, At + 10, static_cast<uint32_t>(Storage.size()));
    Storage += R.Bytes;
  }
  return F + Storage;
}

// Reads from a heap copy of exactly Size bytes, so the sanitizer sees any read past the end.
std::string FamilyOf(std::string_view Data) {
  const std::vector<uint8_t> Copy(Data.begin(), Data.end());
  return BriselGetTtfFamilyName(Copy.data(), Copy.size());
}

// Platform 1 with encoding 0 is Macintosh Roman, one byte a character. The name differs from the
// one in WinFamily so that a result shows which record was read.
const TNameRecord MacFamily{1, 0, 0, 1, "Mac Name"};
// Platform 3 with encoding 1 is Windows Unicode, stored as big-endian UTF-16; 0x409 is US English.
const TNameRecord WinFamily{3, 1, 0x409, 1, Utf16Be(u"Win Name")};

// A Windows record with name id 1 is taken at once, while a Macintosh one is only held until the
// records end. The text rows cover decoding: the odd row has 7 bytes, which make 3 whole units,
// and the unpaired row has a low surrogate in the middle and a high one at the very end.
TEST(BriselTtfFamilyName, ChoosesTheFamilyRecord) {
  struct Row {
    std::vector<TNameRecord> Records;
    const char* Expected;
    const char* Why;
  } Rows[] = {
      {{MacFamily, WinFamily}, "Win Name", "a later Windows record replaces the Macintosh name"},
      {{WinFamily, MacFamily}, "Win Name", "the Windows record ends the search"},
      {{MacFamily}, "Mac Name", "only a Macintosh record"},
      {{MacFamily, {1, 0, 0, 1, "Second"}}, "Mac Name", "the first Macintosh record wins"},
      {{{3, 1, 0x407, 1, Utf16Be(u"Erste")}, WinFamily}, "Erste", "the language is not examined"},
      {{{3, 1, 0x409, 2, Utf16Be(u"Bold")}, {3, 1, 0x409, 16, Utf16Be(u"Typo")}, {1, 0, 0, 4, "Full"}},
       "",
       "only name id 1 counts"},
      {{{0, 3, 0, 1, Utf16Be(u"Unicode")}, {3, 10, 0x409, 1, Utf16Be(u"Ucs4")}, {1, 1, 0, 1, "Japanese"}},
       "",
       "other platforms and encodings are passed over"},
      {{{3, 1, 0x409, 1, Utf16Be(u"Caf\u00E9 \u0416\u4E2D")}}, "Caf\u00E9 \u0416\u4E2D", "UTF-16 becomes UTF-8"},
      {{{3, 1, 0x409, 1, Utf16Be(u"\U0001F600x")}}, "\U0001F600x", "a surrogate pair is one code point"},
      {{{3, 1, 0x409, 1, Utf16Be(u"a") + std::string{'\xDC', '\0'} + Utf16Be(u"b") + std::string{'\xD8', '\0'}}},
       "a\uFFFDb\uFFFD",
       "unpaired surrogates become U+FFFD"},
      {{{3, 1, 0x409, 1, Utf16Be(u"Odd") + "x"}}, "Odd", "an odd byte count drops the half unit"},
      {{{1, 0, 0, 1, "Caf\x8E \xA5"}}, "Caf\u00E9 \u2022", "Macintosh Roman becomes UTF-8"},
      {{}, "", "no name records"},
  };
  for (const Row& R : Rows) {
    SCOPED_TRACE(R.Why);
    EXPECT_EQ(FamilyOf(MakeFont(R.Records)), R.Expected);
  }
}

TEST(BriselTtfFamilyName, DamagedTablesGiveWhatWasFoundSafely) {
  // The layout behind the numbers below: directory up to byte 44, naming header to 50, two records
  // to 74, the Macintosh string to 82 and the Windows string to 98, the end of the file.
  const std::string Good = MakeFont({MacFamily, WinFamily});
  const size_t NameTable = 12 + 16 * 2;
  // Start of the second record, at byte 62, after the 6-byte header and the first 12-byte record.
  const size_t WinRecord = NameTable + 6 + 12;
  struct Row {
    std::string Data;
    const char* Expected;
    const char* Why;
  } Rows[] = {
      {Good.substr(0, 11), "", "shorter than the offset table"},
      {MakeFont({MacFamily, WinFamily}, {"head", "glyf"}), "", "no name table"},
      {MakeFont({MacFamily, WinFamily}, {"head", "NAME"}), "", "table tags are case-sensitive"},
      {[&] {
         std::string F = Good;
         // 12 + 16 + 8 is the offset field of the second directory entry, the one tagged "name".
         PutU32(F, 12 + 16 + 8, 0);
         return F;
       }(),
       "", "name table at offset 0"},
      {[&] {
         std::string F = Good;
         // Adding the 6-byte header to this offset in 32 bits would wrap round to 4, which looks
         // like a valid position, so a bounds check has to survive the sum.
         PutU32(F, 12 + 16 + 8, 0xFFFFFFFE);
         return F;
       }(),
       "", "name table offset near 4 GiB"},
      {[&] {
         std::string F = Good;
         PutU16(F, 4, 0xFFFF);
         return F;
       }(),
       "Win Name", "the name record comes before the directory runs out"},
      {[&] {
         std::string F = MakeFont({MacFamily, WinFamily}, {"head", "glyf"});
         // With this count the entries after the second overlay the naming table. The sixth would
         // span bytes 92 to 108 in a file of 98.
         PutU16(F, 4, 0xFFFF);
         return F;
       }(),
       "", "the directory runs out before a name record"},
      {Good.substr(0, WinRecord + 11), "", "cut inside the records, before the strings"},
      {[&] {
         std::string F = MakeFont({MacFamily});
         // This font is 70 bytes long, and a second record would span 62 to 74, so the walk has to
         // stop after the first.
         PutU16(F, NameTable + 2, 0xFFFF);
         return F;
       }(),
       "Mac Name", "records run past the end: the name found before the cut"},
      {[&] {
         std::string F = Good;
         PutU16(F, NameTable + 2, 0xFFFF);
         return F;
       }(),
       "Win Name", "record count beyond the data: the names before the end still count"},
      {[&] {
         std::string F = Good;
         // Offset field of the Windows record. Only that string moves out of range, so the
         // Macintosh name already found remains the answer.
         PutU16(F, WinRecord + 10, 0xFFF0);
         return F;
       }(),
       "Mac Name", "a Windows string past the end is passed over"},
      {[&] {
         std::string F = Good;
         PutU16(F, NameTable + 4, 0xFFFF);
         return F;
       }(),
       "", "string storage past the end"},
      {Good.substr(0, Good.size() - 1), "Mac Name", "the last string one byte short"},
  };
  for (const Row& R : Rows) {
    SCOPED_TRACE(R.Why);
    EXPECT_EQ(FamilyOf(R.Data), R.Expected);
  }
  // Called directly, because FamilyOf passes the pointer of its own copy and cannot pair null with
  // a non-zero size.
  EXPECT_EQ(BriselGetTtfFamilyName(nullptr, 100), "");
  // Every prefix of a good font reads safely and yields nothing, the Macintosh name or the full one.
  for (size_t Size = 0; Size <= Good.size(); ++Size) {
    const std::string Name = FamilyOf(std::string_view(Good).substr(0, Size));
    EXPECT_TRUE(Name.empty() || Name == "Mac Name" || Name == "Win Name") << Size << ": " << Name;
    // The Windows string is last in the file, so only the uncut font can yield its name.
    if (Size == Good.size()) {
      EXPECT_EQ(Name, "Win Name");
    }
  }
}

// ---- installed fonts -----------------------------------------------------------------------------

constexpr const char* DejaVuFolder = "/usr/share/fonts/truetype/dejavu";

// A file that cannot be opened gives an empty string, not an error.
std::string ReadFile(const std::filesystem::path& Path) {
  std::ifstream In(Path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(In), {});
}

// The families fontconfig reads from the file, comma-separated ("A,B"), or empty when fc-scan
// is missing or fails.
std::string FontconfigFamilies(const std::filesystem::path& Path) {
  // The path stands in single quotes, so it must not contain one; the caller skips such files. The
  // format has no newline, which would otherwise cling to the last family and defeat ListHas.
  const std::string Command = "fc-scan --format '%{family}' '" + Path.string() + "' 2>/dev/null";
  FILE* Pipe = popen(Command.c_str(), "r");
  if (!Pipe) return {};
  std::string Out;
  char Buffer[512];
  for (size_t Got; (Got = fread(Buffer, 1, sizeof Buffer, Pipe)) > 0;) Out.append(Buffer, Got);
  // When fc-scan is missing, popen still succeeds because the shell starts; only the exit status
  // reveals it. Output from a failed run is dropped.
  return pclose(Pipe) == 0 ? Out : std::string();
}

// Commas around both sides make only whole names match: "DejaVu Sans" is not found in a list
// holding just "DejaVu Sans Mono".
bool ListHas(const std::string& CommaList, const std::string& Name) {
  return ("," + CommaList + ",").find("," + Name + ",") != std::string::npos;
}

// The reader gives the naming table's family (name id 1), the name that tells the faces of one
// family apart: fontconfig lists it among the families of each file, after the typographic
// family (name id 16) where a font has one (the condensed and light DejaVu faces).
TEST(BriselTtfFamilyName, InstalledDejaVuFonts) {
  if (!std::filesystem::exists(std::filesystem::path(DejaVuFolder) / "DejaVuSans.ttf"))
    GTEST_SKIP() << "DejaVu fonts are not installed";
  const std::map<std::string, std::string> Expected = {
      {"DejaVuSans.ttf", "DejaVu Sans"},
      {"DejaVuSans-Bold.ttf", "DejaVu Sans"},
      {"DejaVuSans-BoldOblique.ttf", "DejaVu Sans"},
      {"DejaVuSans-Oblique.ttf", "DejaVu Sans"},
      {"DejaVuSans-ExtraLight.ttf", "DejaVu Sans Light"},
      {"DejaVuSansCondensed.ttf", "DejaVu Sans Condensed"},
      {"DejaVuSansCondensed-Bold.ttf", "DejaVu Sans Condensed"},
      {"DejaVuSansCondensed-BoldOblique.ttf", "DejaVu Sans Condensed"},
      {"DejaVuSansCondensed-Oblique.ttf", "DejaVu Sans Condensed"},
      {"DejaVuSansMono.ttf", "DejaVu Sans Mono"},
      {"DejaVuSansMono-Bold.ttf", "DejaVu Sans Mono"},
      {"DejaVuSansMono-BoldOblique.ttf", "DejaVu Sans Mono"},
      {"DejaVuSansMono-Oblique.ttf", "DejaVu Sans Mono"},
      {"DejaVuSerif.ttf", "DejaVu Serif"},
      {"DejaVuSerif-Bold.ttf", "DejaVu Serif"},
      {"DejaVuSerif-BoldItalic.ttf", "DejaVu Serif"},
      {"DejaVuSerif-Italic.ttf", "DejaVu Serif"},
      {"DejaVuSerifCondensed.ttf", "DejaVu Serif Condensed"},
      {"DejaVuSerifCondensed-Bold.ttf", "DejaVu Serif Condensed"},
      {"DejaVuSerifCondensed-BoldItalic.ttf", "DejaVu Serif Condensed"},
      {"DejaVuSerifCondensed-Italic.ttf", "DejaVu Serif Condensed"},
      {"DejaVuMathTeXGyre.ttf", "DejaVu Math TeX Gyre"},
  };
  int32_t Checked = 0, AgainstFontconfig = 0;
  for (const auto& Item : std::filesystem::directory_iterator(DejaVuFolder)) {
    // A quote in the path would end the shell quoting in FontconfigFamilies.
    if (Item.path().extension() != ".ttf" || Item.path().string().find('\'') != std::string::npos) continue;
    const std::string File = Item.path().filename().string();
    SCOPED_TRACE(File);
    const std::string Data = ReadFile(Item.path());
    const std::string Name = FamilyOf(Data);
    EXPECT_FALSE(Name.empty());
    // Files outside the table are still read and compared with fontconfig, so extra fonts in the
    // folder do no harm.
    if (const auto It = Expected.find(File); It != Expected.end()) {
      EXPECT_EQ(Name, It->second);
    }
    if (const std::string Families = FontconfigFamilies(Item.path()); !Families.empty()) {
      EXPECT_TRUE(ListHas(Families, Name)) << Name << " not among " << Families;
      ++AgainstFontconfig;
    }
    // Cut inside the header and the name table: never a crash, never a name that is not there.
    for (const size_t Cut : {size_t{0}, size_t{4}, size_t{12}, size_t{100}, size_t{300}, size_t{1000}, size_t{4096}}) {
      const std::string Part = FamilyOf(std::string_view(Data).substr(0, std::min(Cut, Data.size())));
      // A cut may lose the name but must not alter it, so a partial string counts as a failure.
      EXPECT_TRUE(Part.empty() || Part == Name) << Cut;
    }
    ++Checked;
  }
  EXPECT_GT(Checked, 0);
  // A missing fc-scan does not fail the test, so the printed count is what shows whether any
  // comparison took place.
  std::printf("DejaVu family names: %d fonts read, %d compared with fontconfig\n", Checked, AgainstFontconfig);
}

}  // namespace
