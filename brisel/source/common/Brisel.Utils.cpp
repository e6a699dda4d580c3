/*
 * ASCII-level string helpers and saturating number conversions. The string side covers case
 * folding, trimming, comparison at an offset, lookup in delimited lists, and a tokenizer that uses
 * the bracket matcher to step over nested groups. The functions work byte by byte and keep no
 * state between calls. Failed searches are reported through the return value: -1, false or the
 * caller's default.
 */
#include "brisel/source/common/Brisel.Utils.h"

#include <algorithm>
#include <cmath>

#include "base/Base.Ascii.h"

namespace {

bool IsUpperAscii(char C) { return C >= 'A' && C <= 'Z'; }
bool IsHexDigit(char C) {
  return (C >= '0' && C <= '9') || (C >= 'a' && C <= 'f') || (C >= 'A' && C <= 'F');
}
bool Contains(std::string_view Set, char C) { return Set.find(C) != std::string_view::npos; }

}  // namespace

int32_t BriselToLower(int32_t C) { return (C >= 65 && C <= 90) ? C + 32 : C; }

std::string BriselLowerCase(std::string S) {
  // Text without capitals skips the rewriting pass.
  if (std::none_of(S.begin(), S.end(), IsUpperAscii)) return S;
  for (char& C : S) C = AsciiToLower(C);
  return S;
}

std::string BriselTrim(std::string_view S, std::string_view Chars) {
  size_t First = 0, Last = S.size();
  while (First < Last && Contains(Chars, S[First])) ++First;
  while (Last > First && Contains(Chars, S[Last - 1])) --Last;
  return std::string(S.substr(First, Last - First));
}

bool BriselEqualI(std::string_view A, std::string_view B) { return AsciiSameText(A, B); }

// Just S is folded, so LowerText must already be lower case; a capital in it cannot match.
bool BriselStrEqualNoCase(std::string_view S, std::string_view LowerText) {
  if (S.size() != LowerText.size()) return false;
  for (size_t I = 0; I < S.size(); ++I)
    if (AsciiToLower(S[I]) != LowerText[I]) return false;
  return true;
}

bool BriselMatch(std::string_view S, int32_t Pos, std::string_view Sub) {
  int64_t P = Pos;
  // A negative Pos counts from the end: -3 in a string of 8 bytes means offset 5.
  if (P < 0) P += static_cast<int64_t>(S.size());
  // Pos equal to the length is allowed, so an empty Sub matches at the very end.
  if (P < 0 || P > static_cast<int64_t>(S.size())) return false;
  if (static_cast<int64_t>(Sub.size()) > static_cast<int64_t>(S.size()) - P) return false;
  return S.compare(static_cast<size_t>(P), Sub.size(), Sub) == 0;
}

bool BriselCompareAt(std::string_view S, int32_t Pos, int32_t Len, std::string_view Sub) {
  if (Len < 0 || static_cast<size_t>(Len) != Sub.size()) return false;
  // The sum is formed in 64 bits so that a large Pos plus Len cannot overflow.
  if (Pos < 0 || static_cast<int64_t>(Pos) + Len > static_cast<int64_t>(S.size())) return false;
  return S.compare(static_cast<size_t>(Pos), static_cast<size_t>(Len), Sub) == 0;
}

int32_t BriselValueIndex(std::string_view Value, std::string_view List, int32_t Default, char Delim) {
  if (Value.empty() || List.empty()) return Default;
  int32_t Index = 0;
  size_t Start = 0;
  while (Start < List.size()) {
    size_t End = List.find(Delim, Start);
    if (End == std::string_view::npos) End = List.size();
    if (List.substr(Start, End - Start) == Value) return Index;
    // Empty entries take an index too: with delimiter ';', "b" in "a;;b" is at 2. The first of
    // several equal entries wins.
    ++Index;
    Start = End + 1;
  }
  return Default;
}

bool BriselValueInList(std::string_view Value, std::string_view List, char Delim) {
  return BriselValueIndex(Value, List, -1, Delim) >= 0;
}

int32_t BriselFindCloseBracket(std::string_view S, int32_t Pos, char Open, char Close) {
  if (Pos < 0) return -1;
  int32_t Depth = 0;
  for (size_t I = static_cast<size_t>(Pos); I < S.size(); ++I) {
    if (S[I] == Open) {
      ++Depth;
    } else if (S[I] == Close) {
      // Depth 1 means this bracket closes the first one opened. In "(a(b)c)" from 0, the close at
      // 4 lowers the depth from 2 to 1 and the one at 6 is returned.
      if (Depth == 1) return static_cast<int32_t>(I);
      --Depth;
    }
  }
  return -1;
}

void BriselSplitString(std::string_view S, std::vector<std::string>& Tokens,
                       std::string_view Delims, std::string_view DelimsPreserve,
                       std::string_view Quote) {
  // Tokens is appended to and not cleared, so earlier contents remain.
  if (S.empty() || (Delims.empty() && DelimsPreserve.empty())) return;
  std::string All;
  All.append(Delims).append(DelimsPreserve).append(Quote);
  const size_t Len = S.size();
  auto NextOfAll = [&](size_t From) {
    const size_t P = S.find_first_of(All, From);
    return P == std::string_view::npos ? Len : P;
  };
  size_t Start = 0;
  size_t End = NextOfAll(0);
  for (;;) {
    // Each pass jumps over one quoted or bracketed group and looks for the next special character,
    // which may open another group. With delimiter "," and quote "'", the text "a,'b,c',d" yields
    // "a", "'b,c'" and "d"; the quotes stay in the token.
    while (End < Len && Contains(Quote, S[End])) {
      const char Q = S[End];
      int64_t Close;
      if (Q == '(')
        Close = BriselFindCloseBracket(S, static_cast<int32_t>(End), '(', ')');
      else if (Q == '[')
        Close = BriselFindCloseBracket(S, static_cast<int32_t>(End), '[', ']');
      else if (Q == '{')
        Close = BriselFindCloseBracket(S, static_cast<int32_t>(End), '{', '}');
      else {
        const size_t P = S.find(Q, End + 1);
        Close = P == std::string_view::npos ? -1 : static_cast<int64_t>(P);
      }
      // An unclosed group runs to the end of S, making the rest part of the current token.
      End = Close < 0 ? Len : NextOfAll(static_cast<size_t>(Close) + 1);
    }
    // Adjacent delimiters leave an empty piece, which is skipped.
    if (End > Start) Tokens.emplace_back(S.substr(Start, End - Start));
    // A preserved delimiter becomes a token of its own after the text before it: "a+b" gives "a",
    // "+", "b".
    if (End < Len && !DelimsPreserve.empty() && Contains(DelimsPreserve, S[End]))
      Tokens.emplace_back(1, S[End]);
    Start = End + 1;
    if (Start >= Len) break;
    End = NextOfAll(Start);
  }
}

std::string BriselExtractInteger(std::string_view S) {
  size_t N = 0;
  while (N < S.size() && S[N] >= '0' && S[N] <= '9') ++N;
  return std::string(S.substr(0, N));
}

std::string BriselExtractFloat(std::string_view S) {
  size_t N = 0;
  while (N < S.size() && ((S[N] >= '0' && S[N] <= '9') || S[N] == '.')) ++N;
  return std::string(S.substr(0, N));
}

std::string BriselLegacyColor(std::string_view S) {
  std::string T = BriselTrim(S, " \n\r\t\f");
  if ((T.size() != 3 && T.size() != 6) || !std::all_of(T.begin(), T.end(), IsHexDigit)) return T;
  if (T.size() == 6) return "#" + T;
  std::string R = "#";
  // Three digits are padded with zeros instead of doubled: "f80" becomes "#0f0800".
  for (char C : T) {
    R += '0';
    R += C;
  }
  return R;
}

namespace {

int32_t ClampToInt(double V) {
  // Clamping happens before the cast because converting an out-of-range double to int is
  // undefined; 1e10 gives 2147483647. NaN is handled separately since clamp would let it through.
  return std::isnan(V) ? 0 : static_cast<int32_t>(std::clamp(V, -2147483648.0, 2147483647.0));
}

}  // namespace

// Under the default rounding mode halves go to the even neighbour: 2.5 gives 2 and 3.5 gives 4.
int32_t BriselRoundToInt(double V) { return ClampToInt(std::nearbyint(V)); }
int32_t BriselFloorToInt(double V) { return ClampToInt(std::floor(V)); }
int32_t BriselCeilToInt(double V) { return ClampToInt(std::ceil(V)); }
