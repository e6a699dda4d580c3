/*
 * Decides from the leading bytes whether content is SVG, by stepping over whatever may precede the
 * root tag without parsing it; the buffer variant only caps the length and passes the bytes on.
 */
#include "brisel/source/common/Brisel.Html.h"

#include <algorithm>

namespace {

bool IsLowerOf(char C, char Lower) { return C == Lower || C == Lower - 'a' + 'A'; }

}  // namespace

bool BriselIsLikelySvg(std::string_view T) {
  if (T.size() < 4) return false;
  size_t P = T.starts_with("\xEF\xBB\xBF") ? 3 : 0;
  const size_t N = T.size();
  while (P < N) {
    while (P < N && static_cast<unsigned char>(T[P]) < 33) ++P;
    if (P + 3 < N && T[P] == '<' && IsLowerOf(T[P + 1], 's') && IsLowerOf(T[P + 2], 'v') && IsLowerOf(T[P + 3], 'g'))
      return true;
    // Plain text or a lone "<" before the first tag settles the answer as no.
    if (P + 1 >= N || T[P] != '<') return false;
    // P + 1 < N holds here, so the substr at P + 2 starts at most at the end of the text, where it
    // yields an empty view instead of throwing.
    const char Next = T[P + 1];
    if (Next == '?') {
      const size_t End = T.find("?>", P + 2);
      P = End == std::string_view::npos ? N : End + 2;
    } else if (Next == '!' && T.substr(P + 2, 2) == "--") {
      const size_t End = T.find("-->", P + 4);
      if (End == std::string_view::npos) return false;
      P = End + 3;
    } else if (Next == '!') {
      // A declaration (DOCTYPE): quotes, comments and a bracketed internal subset may hold ">".
      int Depth = 0;
      while (P < N) {
        const char C = T[P];
        // Inside the brackets of an internal subset each entry has its own ">", so only one at
        // depth 0 closes the declaration.
        if (C == '>' && Depth < 1) break;
        if (C == '"' || C == '\'') {
          const size_t Close = T.find(C, P + 1);
          P = Close == std::string_view::npos ? N : Close + 1;
          continue;
        }
        if (T.substr(P, 4) == "<!--") {
          const size_t End = T.find("-->", P + 4);
          P = End == std::string_view::npos ? N : End + 3;
          continue;
        }
        if (C == '[') ++Depth;
        if (C == ']' && Depth > 0) --Depth;
        ++P;
      }
      ++P;
    } else {
      return false;
    }
  }
  return false;
}

bool BriselDataLooksLikeSvg(const void* Data, int32_t Size) {
  if (!Data || Size <= 0) return false;
  return BriselIsLikelySvg(std::string_view(static_cast<const char*>(Data), std::min<size_t>(static_cast<size_t>(Size), 4096)));
}
