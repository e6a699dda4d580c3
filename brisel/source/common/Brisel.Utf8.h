// UTF-8 decoding and encoding with error recovery (each maximal ill-formed subpart becomes one
// U+FFFD, as the Unicode standard recommends), grapheme-cluster stepping and the line-break
// classes of CJK and Hangul characters. Positions are 0-based byte offsets; the offset one past
// the last byte stands for the end. Every function is pure and thread-safe.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

enum class TBriselBreakClass : uint8_t { Ordinary = 0, Ideographic = 1, Hangul = 2 };

enum class THangulPart : uint8_t { None = 0, L = 1, V = 2, T = 3, LV = 4, LVT = 5, ToneMark = 6 };

// Decodes the code point at Pos and advances Pos past it. An ill-formed sequence gives U+FFFD
// and leaves Pos on the byte that broke it (read again as a lead byte by the next call).
// At or beyond the end: 0, Pos unchanged.
uint32_t ReadUtf8Char(std::string_view S, int32_t& Pos);
// Steps back to the first byte of the previous code point; never below 0.
void PrevUtf8Char(std::string_view S, int32_t& Pos);
// Surrogates and values above U+10FFFF append nothing.
void AppendUtf8Char(std::string& S, uint32_t CP);
// S handed back unchanged (moved, not copied) when well-formed; otherwise a copy in which every
// ill-formed sequence, as ReadUtf8Char delimits it, is U+FFFD.
std::string BriselSanitizeUtf8(std::string S);
// Advances Pos over Count UTF-16 code units (a code point above U+FFFF counts two) and returns
// the new byte offset, at most the end of S. A code point is never split.
int32_t BriselSkipUtf16(std::string_view S, int32_t Pos, int32_t Count);
// The offset just after the grapheme cluster that starts at Pos; Pos itself when it lies
// outside S.
int32_t BriselNextCluster(std::string_view S, int32_t Pos);
// The ends of S's grapheme clusters, in order (the last is S's length; empty for empty S).
std::vector<int32_t> BriselClusterEnds(std::string_view S);
// S shortened in its middle to Keep of its clusters with "…" between them: the first (Keep + 1)
// / 2 and the last Keep / 2 (blanks next to the "…" dropped); S unchanged when it has at most
// Keep clusters. Ends are S's cluster ends (BriselClusterEnds).
std::string BriselElideMiddle(std::string_view S, const std::vector<int32_t>& Ends, int32_t Keep);
THangulPart HangulPart(uint32_t CP);
bool BriselHangulJoins(uint32_t Prev, uint32_t Next);
// Extend, SpacingMark or ZWJ by the Unicode grapheme-cluster-break property.
bool ExtendsCluster(uint32_t CP);
TBriselBreakClass BriselBreakClass(uint32_t CP);
TBriselBreakClass BriselEdgeBreakClass(uint32_t CP);
