/*
 * Splits URL text into components by cutting delimiters off in a fixed order, composes text from
 * components, and resolves a reference against a base. Resolution works down from the reference's
 * strongest component: the first of scheme, authority, path and query that is present decides how
 * much of the base is inherited. The path helpers do the merging, dot segments are removed
 * afterwards, and the composing Create builds the text of the new result.
 */
#include "brisel/source/common/Brisel.Url.h"

namespace {

bool IsUrlSchemeCodePoint(char C) {
  return (C >= 'a' && C <= 'z') || (C >= 'A' && C <= 'Z') || (C >= '0' && C <= '9') || C == '+' || C == '-' ||
         C == '.';
}

int HexDigit(char C) {
  if (C >= '0' && C <= '9') return C - '0';
  if (C >= 'a' && C <= 'f') return C - 'a' + 10;
  if (C >= 'A' && C <= 'F') return C - 'A' + 10;
  return -1;
}

// Path's first byte is taken as the separator (callers pass absolute paths). "/a/b/../c" gives
// "/a/c", "/a/b/.." gives "/a/", "/.." gives "/", "/a//b" keeps its empty segment.
std::string RemoveDotSegments(std::string_view Path) {
  // Out holds the finished segments, each with its leading slash, so dropping a segment means
  // cutting at the last slash. For "/a/b/../c" it grows to "/a", "/a/b", shrinks to "/a", then
  // ends as "/a/c".
  std::string Out;
  size_t I = 0;
  while (I < Path.size()) {
    size_t End = Path.find('/', I + 1);
    if (End == std::string_view::npos) End = Path.size();
    const std::string_view Segment = Path.substr(I + 1, End - I - 1);
    const bool Last = End >= Path.size();
    I = End;
    if (Segment == "..") {
      const size_t Slash = Out.rfind('/');
      // With nothing left to drop, ".." is ignored, so the result cannot climb above the root.
      if (Slash != std::string::npos) Out.erase(Slash);
      // A final dot segment names a directory, hence the closing slash.
      if (Last) Out += '/';
    } else if (Segment == ".") {
      if (Last) Out += '/';
    } else {
      Out += '/';
      Out += Segment;
    }
  }
  return Out;
}

}  // namespace

TBriselUrl TBriselUrl::Create(std::string_view Text) {
  TBriselUrl U;
  U.Text = Text;
  std::string_view Rest = Text;
  const size_t Colon = Rest.find(':');
  if (Colon != std::string_view::npos && Colon > 0) {
    bool Scheme = true;
    for (size_t I = 0; I < Colon && Scheme; ++I) Scheme = IsUrlSchemeCodePoint(Rest[I]);
    // A colon counts only when all characters before it fit a scheme. "//h:80/x" therefore has no
    // scheme, while "localhost:80" parses as scheme "localhost" with path "80".
    if (Scheme) {
      U.Scheme = Rest.substr(0, Colon);
      Rest.remove_prefix(Colon + 1);
    }
  }
  if (Rest.starts_with("//")) {
    Rest.remove_prefix(2);
    size_t End = Rest.find_first_of("/?#");
    if (End == std::string_view::npos) End = Rest.size();
    U.Authority = Rest.substr(0, End);
    Rest.remove_prefix(End);
  }
  // The fragment must come off before the query, because a "?" after "#" belongs to the fragment:
  // "a#b?c" has fragment "b?c" and no query.
  if (const size_t Hash = Rest.find('#'); Hash != std::string_view::npos) {
    U.Fragment = Rest.substr(Hash + 1);
    Rest = Rest.substr(0, Hash);
  }
  if (const size_t Question = Rest.find('?'); Question != std::string_view::npos) {
    U.Query = Rest.substr(Question + 1);
    Rest = Rest.substr(0, Question);
  }
  U.Path = Rest;
  return U;
}

TBriselUrl TBriselUrl::Create(std::string_view Scheme, std::string_view Authority, std::string_view Path,
                              std::string_view Query, std::string_view Fragment) {
  TBriselUrl U;
  U.Scheme = Scheme;
  U.Authority = Authority;
  U.Path = Path;
  U.Query = Query;
  U.Fragment = Fragment;
  if (!Scheme.empty()) U.Text.append(Scheme).append(":");
  if (!Authority.empty()) U.Text.append("//").append(Authority);
  U.Text += Path;
  if (!Query.empty()) U.Text.append("?").append(Query);
  if (!Fragment.empty()) U.Text.append("#").append(Fragment);
  return U;
}

// "+" stays "+": it means a space only in form encoding, and URLs (link targets, file names)
// keep their plus signs.
std::string TBriselUrl::Decode(std::string_view S) {
  std::string Out;
  Out.reserve(S.size());
  for (size_t I = 0; I < S.size(); ++I) {
    // The bounds test comes first so that both digits can be read; a "%4" at the end is copied as
    // it stands. "%41" gives 4 * 16 + 1 = 65, the letter A.
    if (S[I] == '%' && I + 2 < S.size() && HexDigit(S[I + 1]) >= 0 && HexDigit(S[I + 2]) >= 0) {
      Out += char(HexDigit(S[I + 1]) * 16 + HexDigit(S[I + 2]));
      I += 2;
    } else {
      Out += S[I];
    }
  }
  return Out;
}

bool BriselIsUrlPathAbsolute(std::string_view Path) { return !Path.empty() && Path[0] == '/'; }

std::string BriselUrlPathDirectoryName(std::string_view Path) {
  const size_t Slash = Path.rfind('/');
  // The slash is kept so that appending a relative path replaces just the last segment of the
  // base.
  return Slash == std::string_view::npos ? std::string(".") : std::string(Path.substr(0, Slash + 1));
}

std::string BriselUrlPathAppend(std::string_view A, std::string_view B) {
  std::string Out(A);
  if (!A.empty() && !B.empty() && A.back() != '/') Out += '/';
  Out += B;
  return Out;
}

std::string BriselUrlPathResolve(std::string_view Base, std::string_view Rel) {
  if (BriselIsUrlPathAbsolute(Rel)) return std::string(Rel);
  return BriselUrlPathAppend(BriselUrlPathDirectoryName(Base), Rel);
}

TBriselUrl BriselResolveUrl(const TBriselUrl& Base, const TBriselUrl& Reference) {
  const TBriselUrl& B = Base;
  const TBriselUrl& R = Reference;
  std::string RefPath = R.Path;
  // The search for "/." is a cheap filter; a name such as "/.x" also triggers the removal but
  // comes out unchanged, so the comparison below still returns the reference itself.
  if (R.HasAuthority() && BriselIsUrlPathAbsolute(R.Path) && R.Path.find("/.") != std::string::npos)
    RefPath = RemoveDotSegments(R.Path);
  if (R.HasScheme()) {
    if (RefPath == R.Path) return R;
    return TBriselUrl::Create(R.Scheme, R.Authority, RefPath, R.Query, R.Fragment);
  }
  if (R.HasAuthority()) return TBriselUrl::Create(B.Scheme, R.Authority, RefPath, R.Query, R.Fragment);
  if (R.HasPath()) {
    if (BriselIsUrlPathAbsolute(R.Path))
      return TBriselUrl::Create(B.Scheme, B.Authority, RemoveDotSegments(R.Path), R.Query, R.Fragment);
    std::string Merged =
        B.HasAuthority() && !B.HasPath() ? "/" + R.Path : BriselUrlPathResolve(B.Path, R.Path);
    if (BriselIsUrlPathAbsolute(Merged)) Merged = RemoveDotSegments(Merged);
    return TBriselUrl::Create(B.Scheme, B.Authority, Merged, R.Query, R.Fragment);
  }
  if (R.HasQuery()) return TBriselUrl::Create(B.Scheme, B.Authority, B.Path, R.Query, R.Fragment);
  // A reference with at most a fragment keeps the base's query, but the base's own fragment is
  // dropped.
  return TBriselUrl::Create(B.Scheme, B.Authority, B.Path, B.Query, R.Fragment);
}
