// TBriselUrl: URL text split into scheme, authority, path, query and fragment, put back together,
// percent-decoded, and resolved against a base URL by the reference resolution of RFC 3986
// (section 5.2). Purely textual: nothing is fetched, normalised (case, percent-encoding) or
// validated. Differences from the RFC that callers rely on: an empty component is the same as a
// missing one; a scheme may start with a non-letter and keeps its letter case; dot segments are
// removed from absolute paths only, so a relative merge keeps its "." and ".." segments.
#pragma once

#include <string>
#include <string_view>

struct TBriselUrl {
  std::string Text;  // the parsed input, or the recomposed text of a composed URL
  std::string Scheme;     // without its ":"
  std::string Authority;  // between "//" and the next "/", "?" or "#" (user info and port included)
  std::string Path;
  std::string Query;     // after "?", without it
  std::string Fragment;  // after "#", without it

  // Parses Text (kept as is in the result's Text).
  static TBriselUrl Create(std::string_view Text);
  // Composes: Text becomes "Scheme:" "//Authority" Path "?Query" "#Fragment", each part only
  // when it is not empty (an empty authority gives no "//": file with /x is file:/x).
  static TBriselUrl Create(std::string_view Scheme, std::string_view Authority, std::string_view Path,
                           std::string_view Query, std::string_view Fragment);
  // Percent-decoding: "%" and two hexadecimal digits become that byte; every other byte, a "+"
  // and a "%" without two digits included, is copied. The result is bytes (no UTF-8 check).
  static std::string Decode(std::string_view S);

  bool HasScheme() const { return !Scheme.empty(); }
  bool HasAuthority() const { return !Authority.empty(); }
  bool HasPath() const { return !Path.empty(); }
  bool HasQuery() const { return !Query.empty(); }
};

// Path is not empty and starts with "/".
bool BriselIsUrlPathAbsolute(std::string_view Path);
// Path up to and including its last "/"; "." when it has none.
std::string BriselUrlPathDirectoryName(std::string_view Path);
// A, then "/" when both are non-empty and A does not end in "/", then B.
std::string BriselUrlPathAppend(std::string_view A, std::string_view B);
// Rel when absolute, else Rel appended to the directory of Base.
std::string BriselUrlPathResolve(std::string_view Base, std::string_view Rel);
// Reference resolved against Base. A reference with a scheme whose path needs no dot-segment
// removal comes back unchanged (its Text included); every other result is composed anew.
TBriselUrl BriselResolveUrl(const TBriselUrl& Base, const TBriselUrl& Reference);
