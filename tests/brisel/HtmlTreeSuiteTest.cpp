// The html5lib tree-construction suite (read in place) against BriselParseHtml: every case of
// every .dat file is parsed as a whole document with scripting off, our tree is written in the
// suite's format (the shared writer of the html_tree tool) and compared with the expected tree.
// Prints the pass count per file and in total.
//
// Not run: fragment cases ("#document-fragment": only whole documents are parsed) and
// "#script-on" cases (scripting is always off).
//
// How our tree maps to the suite's format (the expected tree is brought into our form first):
// - A DOCTYPE leaves no node: "<!DOCTYPE" lines are dropped from the expected tree.
// - Attributes have no namespace: "xlink href" is compared as "xlink:href" (likewise xml and
//   xmlns; "xmlns xmlns" as "xmlns"), with the attributes sorted again by byte order.
// - SVG tag case: SVG element names stay ASCII lower case ("foreignobject", "lineargradient"),
//   so expected SVG element names are lower-cased. The SVG attribute names viewTarget,
//   xChannelSelector, yChannelSelector and zoomAndPan are not camel-cased either.
//
// Deliberate differences (counted apart, never as passes; the cases the suite holds for each
// are listed in DeliberateDifferences below):
// - Byte-order mark: a leading U+FEFF is not removed; it reaches the tree as text.
// - Active formatting cap: the list of active formatting elements holds at most 16 entries.
// - The adoption agency's last fallback: an end tag of a formatting element that is not in the
//   list has no effect (the standard takes the rule for any other end tag).
// - The select rule: the standard's newer select content model is not followed; start tags not
//   listed in the select rules (hr, svg, math, b, plaintext, menuitem...) are ignored there,
//   and keygen closes the select.
// - The shorter quirks list: public identifier prefixes are shortened (HTML 2.1E and HTML 3
//   without a minor version select no-quirks mode).
// - SVG tag case (normalised above, so such cases still run).
// - Text fostered before a table always makes a text node of its own.
// - Table text is fostered without reconstructing the active formatting elements.
// - Neither the adoption agency's last-node step nor the reconstruction of active formatting
//   elements uses foster parenting.
// - The special category is tested on the tag name alone, whatever the namespace (an SVG tr or
//   an HTML desc counts as special).
// - p and br end tags in foreign content take the generic foreign end-tag steps (no breakout).
// - An html start tag in head noscript takes the rule for any other token (noscript closes).
// - html and body start tags inside a template still add their attributes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "brisel/CssSuiteJson.h"
#include "brisel/source/htmlview/Brisel.HtmlParser.h"
#include "support/HtmlTreeText.h"
#include "support/SuiteData.h"

namespace {

namespace fs = std::filesystem;

struct TTreeCase {
  std::string Data;
  std::string Document;
  bool Fragment = false;
  bool ScriptOn = false;
};

struct TDeliberate {
  const char* File;
  const char* Data;
  const char* Why;
};

constexpr const char* kSelectRule = "select content model: unlisted start tags are ignored";
constexpr const char* kFosteredTextOwnNode = "text fostered before a table makes a node of its own";
constexpr const char* kTableTextNoReconstruct = "table text is fostered without reconstruction";
constexpr const char* kAdoptionNoFoster = "the adoption agency's last-node step does not foster";
constexpr const char* kReconstructNoFoster = "reconstruction does not foster";
constexpr const char* kSpecialByName = "the special category is tested on the name alone";
constexpr const char* kForeignBrP = "p and br end tags in foreign content do not break out";
constexpr const char* kHtmlInHeadNoscript = "an html start tag in head noscript closes the noscript";
constexpr const char* kTemplateAttributes = "html and body start tags in a template add attributes";

// Cases whose expected tree depends on a deliberate difference listed in the header comment.
const TDeliberate DeliberateDifferences[] = {
    {"adoption01.dat", R"d(<table><a>1<p>2</a>3</p>)d", kAdoptionNoFoster},
    {"adoption01.dat", R"d(<table><a>1<td>2</td>3</table>)d", kTableTextNoReconstruct},
    {"adoption01.dat", R"d(<table>A<td>B</td>C</table>)d", kFosteredTextOwnNode},
    {"adoption01.dat", R"d(<a><svg><tr><input></a>)d", kSpecialByName},
    {"menuitem-element.dat", R"d(<!DOCTYPE html><select><menuitem></select>)d", kSelectRule},
    {"noscript01.dat", R"d(<head><noscript><html class="foo"><!--foo--></noscript>)d", kHtmlInHeadNoscript},
    {"template.dat", R"d(<body a=b><template><div></div><body c=d><div></div></body></template></body>)d", kTemplateAttributes},
    {"template.dat", R"d(<html a=b><template><div><html b=c><span></template>)d", kTemplateAttributes},
    {"template.dat", R"d(<html a=b><template><col></col><html b=c><col></col></template>)d", kTemplateAttributes},
    {"template.dat", R"d(<html a=b><template><frame></frame><html b=c><frame></frame></template>)d", kTemplateAttributes},
    {"tests1.dat", R"d(<select><b><option><select><option></b></select>X)d", kSelectRule},
    {"tests1.dat", R"d(<!-----><font><div>hello<table>excite!<b>me!<th><i>please!</tr><!--X-->)d", kFosteredTextOwnNode},
    {"tests1.dat", R"d(<a href="blah">aba<table><a href="foo">br<tr><td></td></tr>x</table>aoe)d", kTableTextNoReconstruct},
    {"tests1.dat", R"d(<a href="blah">aba<table><tr><td><a href="foo">br</td></tr>x</table>aoe)d", kFosteredTextOwnNode},
    {"tests1.dat", R"d(<table><a href="blah">aba<tr><td><a href="foo">br</td></tr>x</table>aoe)d", kTableTextNoReconstruct},
    {"tests1.dat", R"d(<select><b><option><select><option></b></select>)d", kSelectRule},
    {"tests10.dat", R"d(<!DOCTYPE html><body><select><svg></svg></select>)d", kSelectRule},
    {"tests10.dat", R"d(<!DOCTYPE html><body><select><option><svg></svg></option></select>)d", kSelectRule},
    {"tests10.dat", R"d(<!DOCTYPE html><body><table><tr><td><select><svg><g>foo</g><g>bar</g><p>baz</table><p>quux)d", kSelectRule},
    {"tests10.dat", R"d(<!DOCTYPE html><body><table><select><svg><g>foo</g><g>bar</g><p>baz</table><p>quux)d", kSelectRule},
    {"tests18.dat", R"d(<!doctype html><select><plaintext></plaintext>X)d", kSelectRule},
    {"tests18.dat", R"d(<!doctype html><table><select><plaintext>a<caption>b)d", kSelectRule},
    {"tests19.dat", R"d(<!doctype html>a<i>b<table>c<b>d</i>e</b>f)d", kFosteredTextOwnNode},
    {"tests19.dat", R"d(<!doctype html><table><i>a<b>b<div>c<a>d</i>e</b>f)d", kAdoptionNoFoster},
    {"tests19.dat", R"d(<!doctype html><table><i>a<b>b<div>c</i>)d", kAdoptionNoFoster},
    {"tests19.dat", R"d(<!doctype html><table><i>a<div>b<tr>c<b>d</i>e)d", kTableTextNoReconstruct},
    {"tests19.dat", R"d(<!doctype html><table><td><table><i>a<div>b<b>c</i>d)d", kAdoptionNoFoster},
    {"tests26.dat", R"d(<!DOCTYPE html><body><b><nobr>1<table><nobr></b><i><nobr>2<nobr></i>3)d", kReconstructNoFoster},
    {"tests26.dat", R"d(<svg></p><foo>)d", kForeignBrP},
    {"tests26.dat", R"d(<svg></br><foo>)d", kForeignBrP},
    {"tests26.dat", R"d(<math></p><foo>)d", kForeignBrP},
    {"tests26.dat", R"d(<math></br><foo>)d", kForeignBrP},
    {"tests7.dat", R"d(<table><b><tr><td>aaa</td></tr>bbb</table>ccc)d", kTableTextNoReconstruct},
    {"tests7.dat", R"d(A<table><tr> B</tr> B</table>)d", kFosteredTextOwnNode},
    {"tests7.dat", R"d(A<table><tr> B</tr> </em>C</table>)d", kFosteredTextOwnNode},
    {"tests7.dat", R"d(<select><keygen>)d", kSelectRule},
    {"tests9.dat", R"d(<!DOCTYPE html><body><select><math></math></select>)d", kSelectRule},
    {"tests9.dat", R"d(<!DOCTYPE html><body><select><option><math></math></option></select>)d", kSelectRule},
    {"tests9.dat", R"d(<!DOCTYPE html><body><table><tr><td><select><math><mi>foo</mi><mi>bar</mi><p>baz</table><p>quux)d", kSelectRule},
    {"tests9.dat", R"d(<!DOCTYPE html><body><table><select><math><mi>foo</mi><mi>bar</mi><p>baz</table><p>quux)d", kSelectRule},
    {"webkit01.dat", R"d(<svg><em><desc></em>)d", kSpecialByName},
};

std::vector<TTreeCase> ReadCases(const fs::path& File) {
  std::ifstream In(File, std::ios::binary);
  std::stringstream Buffer;
  Buffer << In.rdbuf();
  const std::string Text = Buffer.str();
  std::vector<TTreeCase> Cases;
  size_t At = Text.find("#data\n");
  while (At != std::string::npos) {
    size_t Next = Text.find("\n\n#data\n", At);
    const std::string Block = Text.substr(At, Next == std::string::npos ? std::string::npos : Next + 1 - At);
    At = Next == std::string::npos ? Next : Next + 2;
    const size_t Errors = Block.find("\n#errors\n");
    const size_t Doc = Block.find("\n#document\n", Errors == std::string::npos ? 0 : Errors);
    if (Errors == std::string::npos || Doc == std::string::npos) continue;
    TTreeCase C;
    C.Data = Block.substr(6, Errors - 6);
    const std::string Headers = Block.substr(Errors, Doc + 1 - Errors);
    C.Fragment = Headers.find("\n#document-fragment\n") != std::string::npos;
    C.ScriptOn = Headers.find("\n#script-on\n") != std::string::npos;
    C.Document = Block.substr(Doc + 11);
    while (!C.Document.empty() && C.Document.back() == '\n') C.Document.pop_back();
    C.Document += '\n';
    Cases.push_back(std::move(C));
  }
  return Cases;
}

struct TEntry {
  int Depth = 0;
  std::string Content;
};

bool IsAttributeEntry(const std::vector<TEntry>& Entries, size_t I) {
  const std::string& C = Entries[I].Content;
  if (C.empty() || C[0] == '<' || C[0] == '"' || C == "content") return false;
  return C.find('=') != std::string::npos;
}

std::string AttributeName(const std::string& Content) {
  // The name ends at the first "=" after its first character (a name may start with "=").
  const size_t Eq = Content.find('=', 1);
  return Content.substr(0, Eq);
}

// Brings an expected tree into our tree's form (see the header comment).
std::string NormalizeExpected(const std::string& Document) {
  std::vector<TEntry> Entries;
  size_t Pos = 0;
  while (Pos < Document.size()) {
    size_t End = Document.find('\n', Pos);
    if (End == std::string::npos) End = Document.size();
    const std::string Line = Document.substr(Pos, End - Pos);
    Pos = End + 1;
    if (Line.rfind("| ", 0) == 0) {
      size_t Spaces = 0;
      while (2 + Spaces < Line.size() && Line[2 + Spaces] == ' ') ++Spaces;
      Entries.push_back({int(Spaces / 2), Line.substr(2 + Spaces)});
    } else if (!Entries.empty()) {
      Entries.back().Content += "\n" + Line;
    }
  }
  std::vector<TEntry> Out;
  bool InSvgElement = false;
  for (size_t I = 0; I < Entries.size(); ++I) {
    TEntry E = Entries[I];
    if (E.Depth == 0 && E.Content.rfind("<!DOCTYPE", 0) == 0) continue;
    if (E.Content.rfind("<svg ", 0) == 0) {
      for (size_t K = 5; K < E.Content.size(); ++K)
        if (E.Content[K] >= 'A' && E.Content[K] <= 'Z') E.Content[K] = char(E.Content[K] + 32);
    }
    if (!E.Content.empty() && E.Content[0] == '<' && E.Content.rfind("<!--", 0) != 0)
      InSvgElement = E.Content.rfind("<svg ", 0) == 0;
    if (IsAttributeEntry(Entries, I)) {
      std::string Name = AttributeName(E.Content);
      std::string Rest = E.Content.substr(Name.size());
      for (const char* Prefix : {"xlink ", "xml ", "xmlns "})
        if (Name.rfind(Prefix, 0) == 0) Name[std::string_view(Prefix).size() - 1] = ':';
      if (Name == "xmlns:xmlns") Name = "xmlns";
      if (InSvgElement &&
          (Name == "viewTarget" || Name == "xChannelSelector" || Name == "yChannelSelector" || Name == "zoomAndPan"))
        for (char& Ch : Name) Ch = char(Ch >= 'A' && Ch <= 'Z' ? Ch + 32 : Ch);
      E.Content = Name + Rest;
    }
    Out.push_back(std::move(E));
  }
  // Sort each run of attributes by name, as our writer does.
  for (size_t I = 0; I < Out.size();) {
    if (!IsAttributeEntry(Out, I)) {
      ++I;
      continue;
    }
    size_t J = I;
    while (J < Out.size() && Out[J].Depth == Out[I].Depth && IsAttributeEntry(Out, J)) ++J;
    std::stable_sort(Out.begin() + std::ptrdiff_t(I), Out.begin() + std::ptrdiff_t(J),
                     [](const TEntry& A, const TEntry& B) { return AttributeName(A.Content) < AttributeName(B.Content); });
    I = J;
  }
  std::string Text;
  for (const TEntry& E : Out) Text += "| " + std::string(size_t(E.Depth) * 2, ' ') + E.Content + "\n";
  return Text;
}

const TDeliberate* FindDeliberate(const std::string& File, const std::string& Data) {
  for (const TDeliberate& D : DeliberateDifferences)
    if (File == D.File && Data == D.Data) return &D;
  return nullptr;
}

TEST(HtmlTreeSuite, TreeConstructionCasesMatch) {
  const fs::path Folder = TestdataFolder() / "html5lib-tests" / "tree-construction";
  if (!fs::is_directory(Folder)) HW_MISSING_SUITE("html5lib tree-construction suite not found at " << Folder);
  std::vector<fs::path> Files;
  for (const auto& Entry : fs::recursive_directory_iterator(Folder))
    if (Entry.is_regular_file() && Entry.path().extension() == ".dat") Files.push_back(Entry.path());
  std::sort(Files.begin(), Files.end());
  ASSERT_FALSE(Files.empty());
  const bool Verbose = std::getenv("HTML_TREE_SUITE_VERBOSE") != nullptr;
  int TotalPass = 0, TotalRun = 0, TotalDeliberate = 0, TotalNotRun = 0;
  std::vector<std::string> Failures, Stale;
  for (const fs::path& File : Files) {
    const std::string Name = fs::relative(File, Folder).string();
    int Pass = 0, Run = 0, Deliberate = 0, NotRun = 0, Index = 0;
    for (const TTreeCase& C : ReadCases(File)) {
      ++Index;
      if (C.Fragment || C.ScriptOn) {
        ++NotRun;
        continue;
      }
      const auto Root = BriselParseHtml(C.Data);
      const std::string Ours = BriselHtmlTreeText(*Root);
      const std::string Expected = NormalizeExpected(C.Document);
      const bool Bom = C.Data.rfind("\xEF\xBB\xBF", 0) == 0;
      if (Bom || FindDeliberate(Name, C.Data)) {
        ++Deliberate;
        // A listed case that now matches no longer shows a difference: the list is stale.
        if (Ours == Expected) Stale.push_back(Name + " #" + std::to_string(Index));
        continue;
      }
      ++Run;
      if (Ours == Expected) {
        ++Pass;
      } else {
        Failures.push_back(Name + " #" + std::to_string(Index));
        if (Verbose)
          std::printf("FAIL %s #%d\n#data\n%s\n#expected\n%s#ours\n%s\n", Name.c_str(), Index, C.Data.c_str(),
                      Expected.c_str(), Ours.c_str());
      }
    }
    std::printf("%-45s %4d / %4d passed  (%d deliberate differences, %d fragment or script-on cases not run)\n",
                Name.c_str(), Pass, Run, Deliberate, NotRun);
    TotalPass += Pass;
    TotalRun += Run;
    TotalDeliberate += Deliberate;
    TotalNotRun += NotRun;
  }
  std::printf("%-45s %4d / %4d passed  (%d deliberate differences, %d fragment or script-on cases not run)\n",
              "total", TotalPass, TotalRun, TotalDeliberate, TotalNotRun);
  for (const std::string& F : Failures) std::printf("  failed: %s\n", F.c_str());
  for (const std::string& F : Stale) std::printf("  listed as a deliberate difference but matches: %s\n", F.c_str());
  EXPECT_GT(TotalRun, 0);
  EXPECT_TRUE(Stale.empty());
  EXPECT_TRUE(Failures.empty()) << Failures.size() << " cases differ; HTML_TREE_SUITE_VERBOSE=1 shows them";
}

}  // namespace
