/*
 * Turns the tokens of a font-face rule into a font entry, and separately reads the family name
 * stored inside a font's own bytes. For a rule, the block is split into declarations, small
 * readers interpret the values, and an entry that ends without a family or a source is dropped.
 * The name lookup walks the font's table directory to its naming table and picks one record to
 * decode. It compares offsets taken from the data with the data's size before reading there, so
 * truncated input gives an empty or fallback name. The two paths share no state.
 */
#include "brisel/source/htmlview/Brisel.FontFace.h"

#include <charconv>
#include <cmath>

#include "brisel/source/common/Brisel.Utf8.h"
#include "brisel/source/common/Brisel.Utils.h"
#include "brisel/source/htmlview/Brisel.CssParser.h"

namespace {

// The first non-whitespace argument of a function, or none when it has no arguments.
const TBriselCssToken* FirstArgument(const TBriselCssToken& Function) {
  for (const auto& Arg : Function.Children)
    if (Arg->Kind != cssTokWhitespace) return Arg.get();
  return nullptr;
}

// Requiring an argument lets callers dereference FirstArgument without a null check; a url( )
// holding only whitespace does not match.
bool IsFunctionWithArguments(const TBriselCssToken& T, std::string_view Lower) {
  return T.Kind == cssTokFunctionValue && BriselStrEqualNoCase(T.Value, Lower) && FirstArgument(T);
}

// A family name: the first token's text unquoted; an identifier takes the identifiers after it
// along, joined by single spaces, up to the first token of another kind.
std::string ReadFamily(TBriselCssTokens Value) {
  // Value must hold at least one token; BriselParseFontFaceRule skips empty values before calling.
  std::string Family = UnquoteStr(Value[0]->Value);
  if (Value[0]->Kind != cssTokIdent) return Family;
  for (size_t I = 1; I < Value.size(); ++I) {
    const TBriselCssToken& T = *Value[I];
    if (T.Kind == cssTokWhitespace) continue;
    if (T.Kind != cssTokIdent) break;
    // Whitespace tokens are skipped and one space is added per identifier, so Open, three spaces,
    // Sans gives "Open Sans".
    Family += ' ';
    Family += T.Value;
  }
  return Family;
}

// normal, bold, a number from 1 to 1000 (rounded) or an integer text; 0 for anything else.
int32_t ReadWeight(const TBriselCssToken& T) {
  const std::string Text = BriselLowerCase(T.Value);
  if (Text == "normal") return 400;
  if (Text == "bold") return 700;
  // The range is tested before rounding, so 1000.4 gives 0 and does not round down to 1000.
  if (T.Kind == cssTokNumber) return T.Number >= 1 && T.Number <= 1000 ? static_cast<int32_t>(std::nearbyint(T.Number)) : 0;
  int32_t Weight = 0;
  const auto [End, Error] = std::from_chars(Text.data(), Text.data() + Text.size(), Weight);
  // The whole text must be consumed, so "700px" gives 0. An integer outside 1 to 1000 can still
  // come back here; the caller's range check rejects it.
  return Error == std::errc() && End == Text.data() + Text.size() ? Weight : 0;
}

}  // namespace

// Strips one pair of matching quotes and leaves other text as it is. The size test keeps a lone
// quote character from counting as both the opening and the closing one.
std::string UnquoteStr(std::string_view S) {
  if (S.size() >= 2 && (S.front() == '\'' || S.front() == '"') && S.back() == S.front()) S = S.substr(1, S.size() - 2);
  return std::string(S);
}

// Appends to Sources without clearing it. For local(A), url("a.woff2") format("woff2"), url(b.ttf)
// the loop steps over local, the comma and the space, stores a.woff2 with format woff2, skips past
// the next comma and then stores b.ttf without a format.
void ParseSrcDescriptor(TBriselCssTokens Value, std::vector<TBriselFontFaceSrc>& Sources) {
  size_t I = 0;
  while (I < Value.size()) {
    const TBriselCssToken& T = *Value[I++];
    TBriselFontFaceSrc Src;
    if (T.Kind == cssTokUrl)
      Src.Url = T.Value;
    else if (IsFunctionWithArguments(T, "url"))
      Src.Url = UnquoteStr(FirstArgument(T)->Value);
    else
      continue;  // local(), commas and stray tokens begin no source
    while (I < Value.size() && Value[I]->Kind == cssTokWhitespace) ++I;
    // The index advances past the format function only when it is present; only its first argument
    // is kept.
    if (I < Value.size() && IsFunctionWithArguments(*Value[I], "format"))
      Src.Format = BriselLowerCase(UnquoteStr(FirstArgument(*Value[I++])->Value));
    Sources.push_back(std::move(Src));
    while (I < Value.size() && Value[I]->Kind != ',') ++I;
    if (I < Value.size()) ++I;
  }
}

std::unique_ptr<TBriselFontFaceEntry> BriselParseFontFaceRule(TBriselCssTokens Tokens, std::string_view BaseUrl) {
  TBriselCssRawDeclarationList Declarations;
  TBriselCssRawRuleList Nested;
  BriselCssParseStyleBlockContents(Tokens, Declarations, Nested);
  auto Entry = std::make_unique<TBriselFontFaceEntry>();
  Entry->StyleBaseUrl = BaseUrl;
  for (const TBriselCssRawDeclaration& D : Declarations) {
    if (D.Value.empty()) continue;
    const TBriselCssToken& First = *D.Value[0];
    if (D.Name == "font-family") {
      Entry->Family = ReadFamily(D.Value);
    } else if (D.Name == "src") {
      // A later src replaces the earlier list instead of adding to it.
      Entry->Sources.clear();
      ParseSrcDescriptor(D.Value, Entry->Sources);
    } else if (D.Name == "font-weight") {
      const int32_t Weight = ReadWeight(First);
      // An unusable weight leaves the value set by an earlier declaration, or the entry's default,
      // in place.
      if (Weight > 0 && Weight <= 1000) Entry->Weight = Weight;
    } else if (D.Name == "font-style") {
      const std::string Style = BriselLowerCase(First.Value);
      // Only the first token counts, so "oblique 10deg" is italic; any other keyword resets the
      // flag.
      Entry->Italic = Style == "italic" || Style == "oblique";
    }
  }
  if (Entry->Family.empty() || Entry->Sources.empty()) return nullptr;
  return Entry;
}

// ---- naming table -------------------------------------------------------------------------------

namespace {

// Code points of the Macintosh Roman bytes 0x80 to 0xFF (the lower half is ASCII).
constexpr uint16_t MacRomanHigh[128] = {
    0x00C4, 0x00C5, 0x00C7, 0x00C9, 0x00D1, 0x00D6, 0x00DC, 0x00E1,
    0x00E0, 0x00E2, 0x00E4, 0x00E3, 0x00E5, 0x00E7, 0x00E9, 0x00E8,
    0x00EA, 0x00EB, 0x00ED, 0x00EC, 0x00EE, 0x00EF, 0x00F1, 0x00F3,
    0x00F2, 0x00F4, 0x00F6, 0x00F5, 0x00FA, 0x00F9, 0x00FB, 0x00FC,
    0x2020, 0x00B0, 0x00A2, 0x00A3, 0x00A7, 0x2022, 0x00B6, 0x00DF,
    0x00AE, 0x00A9, 0x2122, 0x00B4, 0x00A8, 0x2260, 0x00C6, 0x00D8,
    0x221E, 0x00B1, 0x2264, 0x2265, 0x00A5, 0x00B5, 0x2202, 0x2211,
    0x220F, 0x03C0, 0x222B, 0x00AA, 0x00BA, 0x03A9, 0x00E6, 0x00F8,
    0x00BF, 0x00A1, 0x00AC, 0x221A, 0x0192, 0x2248, 0x2206, 0x00AB,
    0x00BB, 0x2026, 0x00A0, 0x00C0, 0x00C3, 0x00D5, 0x0152, 0x0153,
    0x2013, 0x2014, 0x201C, 0x201D, 0x2018, 0x2019, 0x00F7, 0x25CA,
    0x00FF, 0x0178, 0x2044, 0x20AC, 0x2039, 0x203A, 0xFB01, 0xFB02,
    0x2021, 0x00B7, 0x201A, 0x201E, 0x2030, 0x00C2, 0x00CA, 0x00C1,
    0x00CB, 0x00C8, 0x00CD, 0x00CE, 0x00CF, 0x00CC, 0x00D3, 0x00D4,
    0xF8FF, 0x00D2, 0x00DA, 0x00DB, 0x00D9, 0x0131, 0x02C6, 0x02DC,
    0x00AF, 0x02D8, 0x02D9, 0x02DA, 0x00B8, 0x02DD, 0x02DB, 0x02C7,
};

// Big-endian reads; the caller has checked that the bytes lie inside the data.
uint16_t ReadU16(const uint8_t* P) { return static_cast<uint16_t>(P[0] << 8 | P[1]); }
uint32_t ReadU32(const uint8_t* P) {
  // The casts come before the shifts because a byte promotes to signed int, where 0x80 shifted by
  // 24 would not fit.
  return static_cast<uint32_t>(P[0]) << 24 | static_cast<uint32_t>(P[1]) << 16 | static_cast<uint32_t>(P[2]) << 8 | P[3];
}

// UTF-16BE to UTF-8; an unpaired surrogate becomes U+FFFD.
std::string DecodeUtf16Be(const uint8_t* P, size_t Units) {
  std::string S;
  for (size_t I = 0; I < Units; ++I) {
    uint32_t C = ReadU16(P + 2 * I);
    if (C >= 0xD800 && C <= 0xDBFF && I + 1 < Units) {
      const uint32_t Low = ReadU16(P + 2 * (I + 1));
      if (Low >= 0xDC00 && Low <= 0xDFFF) {
        // D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600. The extra increment then skips the
        // low half.
        C = 0x10000 + ((C - 0xD800) << 10) + (Low - 0xDC00);
        ++I;
      }
    }
    AppendUtf8Char(S, C >= 0xD800 && C <= 0xDFFF ? 0xFFFD : C);
  }
  return S;
}

std::string DecodeMacRoman(const uint8_t* P, size_t Size) {
  std::string S;
  // Byte 0x8A reads index 10 of the table, U+00E4.
  for (size_t I = 0; I < Size; ++I) AppendUtf8Char(S, P[I] < 0x80 ? P[I] : MacRomanHigh[P[I] - 0x80]);
  return S;
}

constexpr uint16_t NameIdFamily = 1;
constexpr uint16_t PlatformMacintosh = 1, EncodingMacRoman = 0;
constexpr uint16_t PlatformWindows = 3, EncodingUnicodeBmp = 1;

}  // namespace

// A Windows Unicode record wins as soon as it is met, whatever its language; the first Macintosh
// Roman one is only the fallback. Null data, too few bytes or no naming table give an empty
// string.
std::string BriselGetTtfFamilyName(const void* Data, size_t Size) {
  const auto* D = static_cast<const uint8_t*>(Data);
  if (!D || Size < 12) return {};
  // Offsets are 32-bit values from the file: all arithmetic on them is 64-bit, so no sum wraps.
  const uint64_t Length = Size;
  const uint32_t NumTables = ReadU16(D + 4);
  uint64_t NameTable = 0;
  for (uint32_t I = 0; I < NumTables; ++I) {
    const uint64_t Record = 12 + 16 * uint64_t{I};
    if (Record + 16 > Length) return {};
    if (D[Record] == 'n' && D[Record + 1] == 'a' && D[Record + 2] == 'm' && D[Record + 3] == 'e') {
      NameTable = ReadU32(D + Record + 8);
      break;
    }
  }
  // Zero doubles as "not found", since the loop leaves it unset when no tag matches.
  if (NameTable == 0 || NameTable + 6 > Length) return {};
  const uint32_t Count = ReadU16(D + NameTable + 2);
  // String offsets in the records count from this storage area, not from the start of the file.
  const uint64_t Storage = NameTable + ReadU16(D + NameTable + 4);
  std::string Result;
  for (uint32_t R = 0; R < Count; ++R) {
    const uint64_t Record = NameTable + 6 + 12 * uint64_t{R};
    // Records cut off by the end of the data stop the search but keep a fallback already found.
    if (Record + 12 > Length) return Result;
    const uint8_t* P = D + Record;
    if (ReadU16(P + 6) != NameIdFamily) continue;
    const uint16_t Platform = ReadU16(P), Encoding = ReadU16(P + 2);
    const uint64_t StringLength = ReadU16(P + 8), StringStart = Storage + ReadU16(P + 10);
    // A string reaching past the data disqualifies only its own record; a later one may still
    // serve.
    if (StringStart + StringLength > Length) continue;
    // The length is in bytes, so it is halved to 16-bit units and an odd last byte is ignored.
    if (Platform == PlatformWindows && Encoding == EncodingUnicodeBmp)
      return DecodeUtf16Be(D + StringStart, StringLength / 2);
    // The loop goes on after this match because a Windows record may still follow.
    if (Platform == PlatformMacintosh && Encoding == EncodingMacRoman && Result.empty())
      Result = DecodeMacRoman(D + StringStart, StringLength);
  }
  return Result;
}
