// TBriselUrl: parsing, composing, percent-decoding and reference resolution (the examples of
// RFC 3986 section 5.4 with the scheme "s", and the differences this resolver keeps on purpose).
#include <gtest/gtest.h>

#include "brisel/source/common/Brisel.Url.h"

namespace {

// Compares through the text of the result, so a wrong separator fails as surely as a wrong
// component.
std::string Resolve(std::string_view Base, std::string_view Reference) {
  return BriselResolveUrl(TBriselUrl::Create(Base), TBriselUrl::Create(Reference)).Text;
}

struct TResolveCase {
  const char* Base;
  const char* Reference;
  const char* Expected;
  const char* Why;
};

// Splits into scheme "s", authority "a", path "/b/c/d;p" and query "q". Merging cuts the path
// after its last slash, so "../g" becomes "/b/c/../g" and then "/b/g".
constexpr const char* RfcBase = "s://a/b/c/d;p?q";

// Dot segments are removed from the path alone, which is why "g?y/../x" and "g#s/../x" keep
// theirs. A surplus ".." stops at the root instead of failing. In the resolver's own rules,
// "./img.png" follows from the directory name of "page.html" being ".".
const TResolveCase ResolveCases[] = {
    // RFC 3986 5.4.1, normal examples.
    {RfcBase, "g:h", "g:h", "5.4.1"},
    {RfcBase, "g", "s://a/b/c/g", "5.4.1"},
    {RfcBase, "./g", "s://a/b/c/g", "5.4.1"},
    {RfcBase, "g/", "s://a/b/c/g/", "5.4.1"},
    {RfcBase, "/g", "s://a/g", "5.4.1"},
    {RfcBase, "//g", "s://g", "5.4.1"},
    {RfcBase, "?y", "s://a/b/c/d;p?y", "5.4.1"},
    {RfcBase, "g?y", "s://a/b/c/g?y", "5.4.1"},
    {RfcBase, "#s", "s://a/b/c/d;p?q#s", "5.4.1"},
    {RfcBase, "g#s", "s://a/b/c/g#s", "5.4.1"},
    {RfcBase, "g?y#s", "s://a/b/c/g?y#s", "5.4.1"},
    {RfcBase, ";x", "s://a/b/c/;x", "5.4.1"},
    {RfcBase, "g;x", "s://a/b/c/g;x", "5.4.1"},
    {RfcBase, "g;x?y#s", "s://a/b/c/g;x?y#s", "5.4.1"},
    {RfcBase, "", "s://a/b/c/d;p?q", "5.4.1"},
    {RfcBase, ".", "s://a/b/c/", "5.4.1"},
    {RfcBase, "./", "s://a/b/c/", "5.4.1"},
    {RfcBase, "..", "s://a/b/", "5.4.1"},
    {RfcBase, "../", "s://a/b/", "5.4.1"},
    {RfcBase, "../g", "s://a/b/g", "5.4.1"},
    {RfcBase, "../..", "s://a/", "5.4.1"},
    {RfcBase, "../../", "s://a/", "5.4.1"},
    {RfcBase, "../../g", "s://a/g", "5.4.1"},
    // RFC 3986 5.4.2, abnormal examples.
    {RfcBase, "../../../g", "s://a/g", "5.4.2"},
    {RfcBase, "../../../../g", "s://a/g", "5.4.2"},
    {RfcBase, "/./g", "s://a/g", "5.4.2"},
    {RfcBase, "/../g", "s://a/g", "5.4.2"},
    {RfcBase, "g.", "s://a/b/c/g.", "5.4.2"},
    {RfcBase, ".g", "s://a/b/c/.g", "5.4.2"},
    {RfcBase, "g..", "s://a/b/c/g..", "5.4.2"},
    {RfcBase, "..g", "s://a/b/c/..g", "5.4.2"},
    {RfcBase, "./../g", "s://a/b/g", "5.4.2"},
    {RfcBase, "./g/.", "s://a/b/c/g/", "5.4.2"},
    {RfcBase, "g/./h", "s://a/b/c/g/h", "5.4.2"},
    {RfcBase, "g/../h", "s://a/b/c/h", "5.4.2"},
    {RfcBase, "g;x=1/./y", "s://a/b/c/g;x=1/y", "5.4.2"},
    {RfcBase, "g;x=1/../y", "s://a/b/c/y", "5.4.2"},
    {RfcBase, "g?y/./x", "s://a/b/c/g?y/./x", "5.4.2"},
    {RfcBase, "g?y/../x", "s://a/b/c/g?y/../x", "5.4.2"},
    {RfcBase, "g#s/./x", "s://a/b/c/g#s/./x", "5.4.2"},
    {RfcBase, "g#s/../x", "s://a/b/c/g#s/../x", "5.4.2"},
    {RfcBase, "s:g", "s:g", "5.4.2, strict: a reference with a scheme stands alone"},
    // This resolver's own rules.
    {"page.html", "img.png", "./img.png", "a base path without \"/\" merges under \".\""},
    {"dir/page.html", "../x.png", "dir/../x.png", "relative results keep their dot segments"},
    {"s://h", "x", "s://h/x", "an empty base path with an authority merges under \"/\""},
    {"s://h/p?q", "s://x/a/./b", "s://x/a/b", "an absolute reference with authority loses its dot segments"},
    {"s://h/p", "file:/a/./b", "file:/a/./b", "without authority the reference comes back unchanged"},
    {"s://h/p", "S://h/x", "S://h/x", "the scheme keeps its case"},
    {"s://h/p", "s://h/p?", "s://h/p?", "an unchanged reference keeps its text"},
    {"s://h/p", "//h/p?", "s://h/p", "a composed result drops an empty query"},
};

TEST(Url, ResolvesReferences) {
  for (const TResolveCase& C : ResolveCases) {
    // Many rows share the same Why, so the trace also names base and reference to identify the
    // failing one.
    SCOPED_TRACE(std::string(C.Base) + " + " + C.Reference + " (" + C.Why + ")");
    EXPECT_EQ(Resolve(C.Base, C.Reference), C.Expected);
  }
}

TEST(Url, SplitsComponents) {
  struct {
    const char* Text;
    const char* Scheme;
    const char* Authority;
    const char* Path;
    const char* Query;
    const char* Fragment;
  } const Cases[] = {
      {"https://u:p@h:8/a/b?x=1#f", "https", "u:p@h:8", "/a/b", "x=1", "f"},
      {"1a:b", "1a", "", "b", "", ""},
      {"C:\\dir\\file", "C", "", "\\dir\\file", "", ""},
      {"a/b:c", "", "", "a/b:c", "", ""},
      {"?q:x", "", "", "", "q:x", ""},
      {":x", "", "", ":x", "", ""},
      {"//h?x#y?z", "", "h", "", "x", "y?z"},
      {"s://h/p?", "s", "h", "/p", "", ""},
      {"", "", "", "", "", ""},
  };
  // A colon ends a scheme only if something precedes it and no slash or question mark comes
  // earlier: "a/b:c" and ":x" stay paths. The scheme's characters are not held to the RFC, so "1a"
  // and the drive letter in "C:\dir\file" pass as schemes. After "#" a question mark is plain
  // fragment text.
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Text);
    const TBriselUrl U = TBriselUrl::Create(C.Text);
    EXPECT_EQ(U.Text, C.Text);
    EXPECT_EQ(U.Scheme, C.Scheme);
    EXPECT_EQ(U.Authority, C.Authority);
    EXPECT_EQ(U.Path, C.Path);
    EXPECT_EQ(U.Query, C.Query);
    EXPECT_EQ(U.Fragment, C.Fragment);
  }
  // Composing writes "//" only along with an authority, and leaves out "?" and "#" for empty
  // parts. That is how a resolved "//h/p?" loses its question mark.
  EXPECT_EQ(TBriselUrl::Create("file", "", "/x", "", "").Text, "file:/x");
  EXPECT_EQ(TBriselUrl::Create("s", "h", "/p", "", "").Text, "s://h/p");
  EXPECT_EQ(TBriselUrl::Create("", "", "p", "q", "f").Text, "p?q#f");
  const TBriselUrl Full = TBriselUrl::Create("s://h/p?q");
  EXPECT_TRUE(Full.HasScheme() && Full.HasAuthority() && Full.HasPath() && Full.HasQuery());
  EXPECT_FALSE(TBriselUrl::Create("#f").HasPath());
}

TEST(Url, PercentDecodesWithoutTurningPlusIntoSpace) {
  const struct {
    const char* In;
    const char* Out;
  } Cases[] = {
      {"%41%42", "AB"}, {"%4a%4A", "JJ"}, {"a+b", "a+b"}, {"%2B", "+"}, {"%4G", "%4G"},
      {"100%", "100%"}, {"%4", "%4"},    {"a%20b", "a b"}, {"", ""},
  };
  // Hex digits may be in either case. An escape that is cut short or has a wrong digit stays as
  // literal text, so decoding never fails and never drops characters.
  for (const auto& C : Cases) EXPECT_EQ(TBriselUrl::Decode(C.In), C.Out) << C.In;
  // The explicit length 2 is needed because the literal starts with a NUL, at which a plain C
  // string would end. Decoded bytes need not be valid UTF-8, as 0xFF shows.
  EXPECT_EQ(TBriselUrl::Decode("%00%FF"), std::string("\0\xFF", 2));
}

TEST(Url, PathHelpers) {
  // The directory keeps its trailing slash, so appending a name adds no second one. A path without
  // a slash gives ".", not an empty string.
  EXPECT_EQ(BriselUrlPathDirectoryName("/a/b"), "/a/");
  EXPECT_EQ(BriselUrlPathDirectoryName("/a/"), "/a/");
  EXPECT_EQ(BriselUrlPathDirectoryName("file.txt"), ".");
  EXPECT_EQ(BriselUrlPathAppend("a", "b"), "a/b");
  EXPECT_EQ(BriselUrlPathAppend("a/", "b"), "a/b");
  // An empty side adds no slash; otherwise appending to "" would turn a relative path into an
  // absolute one.
  EXPECT_EQ(BriselUrlPathAppend("", "b"), "b");
  EXPECT_EQ(BriselUrlPathAppend("a", ""), "a");
  EXPECT_EQ(BriselUrlPathResolve("/x/y", "/z"), "/z");
  // The last segment of the base is replaced: "/x/y" gives the directory "/x/", and "z" is
  // appended to it.
  EXPECT_EQ(BriselUrlPathResolve("/x/y", "z"), "/x/z");
  EXPECT_TRUE(BriselIsUrlPathAbsolute("/"));
  EXPECT_FALSE(BriselIsUrlPathAbsolute(""));
  EXPECT_FALSE(BriselIsUrlPathAbsolute("a/"));
}

}  // namespace
