// The string toolbox of the rendering library: ASCII-only case handling, trimming, keyword
// lists, a tokenizer that respects quotes and brackets, number prefixes and the HTML legacy
// colour attribute. Text is UTF-8; bytes of multi-byte sequences are compared exactly.
// Positions are 0-based byte offsets; every function is pure and thread-safe.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

int32_t BriselToLower(int32_t C);

// Half-to-even rounding, the floor and the ceiling of V as an integer, clamped into the int32
// range; 0 for NaN.
int32_t BriselRoundToInt(double V);
int32_t BriselFloorToInt(double V);
int32_t BriselCeilToInt(double V);
// ASCII lower case; S is handed back as it came (moved, not copied) when it has no upper-case
// letter.
std::string BriselLowerCase(std::string S);
// Removes from both ends every byte that occurs in Chars.
std::string BriselTrim(std::string_view S, std::string_view Chars);
bool BriselEqualI(std::string_view A, std::string_view B);
// Only S is folded; LowerText must already be lower case.
bool BriselStrEqualNoCase(std::string_view S, std::string_view LowerText);
// Whether Sub occurs exactly at Pos; a negative Pos counts from the end (-1 is the last byte).
// Positions outside S (the end itself is allowed) and a Sub running past the end give false.
bool BriselMatch(std::string_view S, int32_t Pos, std::string_view Sub);
// Len must equal Sub's length; S[Pos .. Pos + Len - 1] is compared exactly with Sub. A range
// that does not lie inside S gives false.
bool BriselCompareAt(std::string_view S, int32_t Pos, int32_t Len, std::string_view Sub);
// Zero-based index of Value among the Delim-separated items of List, or Default.
int32_t BriselValueIndex(std::string_view Value, std::string_view List, int32_t Default,
                         char Delim = ';');
bool BriselValueInList(std::string_view Value, std::string_view List, char Delim = ';');
// Position of the Close that ends the bracket opened at or after Pos, or -1 when none does.
int32_t BriselFindCloseBracket(std::string_view S, int32_t Pos, char Open, char Close);
// Appends the tokens of S (the list is not cleared): Delims separate and are dropped,
// DelimsPreserve separate and become tokens of their own, Quote characters (and the bracket
// pairs (), [], {}) protect their contents and stay in the token.
void BriselSplitString(std::string_view S, std::vector<std::string>& Tokens,
                       std::string_view Delims, std::string_view DelimsPreserve,
                       std::string_view Quote);
std::string BriselExtractInteger(std::string_view S);
std::string BriselExtractFloat(std::string_view S);
// The HTML legacy colour rule: 6 hex digits get a "#", 3 digits abc become #0a0b0c;
// anything else comes back trimmed.
std::string BriselLegacyColor(std::string_view S);
