// Fuzzes the rendering library's UTF-8 and string helpers: decoding never overruns and always
// advances, sanitising yields well-formed text that sanitises to itself, cluster stepping
// always advances, and the tokenizer and keyword helpers accept any bytes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "brisel/source/common/Brisel.Utf8.h"
#include "brisel/source/common/Brisel.Utils.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  const std::string_view S(reinterpret_cast<const char*>(Data), Size);
  const int32_t Len = static_cast<int32_t>(Size);
  int32_t Pos = 0;
  while (Pos < Len) {
    const int32_t Before = Pos;
    const uint32_t CP = ReadUtf8Char(S, Pos);
    if (Pos <= Before || Pos > Len || CP > 0x10FFFF) std::abort();
  }
  const std::string Clean = BriselSanitizeUtf8(std::string(S));
  if (BriselSanitizeUtf8(Clean) != Clean) std::abort();
  for (int32_t P = 0; P < Len;) {
    const int32_t Next = BriselNextCluster(S, P);
    if (Next <= P || Next > Len) std::abort();
    P = Next;
  }
  if (BriselSkipUtf16(S, 0, Len) > Len) std::abort();
  int32_t Back = Len;
  while (Back > 0) {
    const int32_t Before = Back;
    PrevUtf8Char(S, Back);
    if (Back >= Before) std::abort();
  }
  std::vector<std::string> Tokens;
  BriselSplitString(S, Tokens, " ,", ";", "\"'([{");
  BriselLegacyColor(S);
  BriselTrim(S, " \t");
  BriselValueIndex(S.substr(0, Size / 2), S.substr(Size / 2), -1, ';');
  if (Size >= 2) {
    const int32_t At = static_cast<int8_t>(Data[0]);
    BriselMatch(S, At, S.substr(2, Data[1] % 8));
    BriselCompareAt(S, At, Data[1] % 8, S.substr(2, Data[1] % 8));
    BriselFindCloseBracket(S, At, '(', ')');
  }
  return 0;
}
