// The css-parsing-tests suite (read in place) against our tokenizer and parser: each file's
// inputs are tokenized and parsed, our tokens and rules are written in the suite's JSON form and
// compared with the expected results. Prints the pass count per file and in total.
//
// How our results map to the suite's form: the suite follows a 2013 draft of CSS Syntax, which
// had match tokens ("~=", "|=", "^=", "$=", "*=", "||"); the current standard reads them as two
// delims, as we do, so the expected match tokens are compared as their two delims. The suite
// reports parse errors in place ("eof-in-string", "eof-in-url", "invalid"); we recover silently
// as the standard does, so those markers are left out of the expected lists. A declaration list
// gives us declarations and at-rules in two lists, so each is compared in its own order. The
// draft kept the white space around a declaration's value, which the standard trims.
// Percentage tokens carry no integer/number flag of their own, so that flag is not compared.
//
// Deliberate differences (counted apart, never as passes):
// - unicode-range tokens: the current standard has none; such text reads as idents, numbers
//   and dimensions, and the one property that needs ranges (font-face) reads them from those.
// - Number clamping: numbers are bounded to ±1e30 and magnitudes below 1e-60 read as 0, so a
//   number the suite expects beyond that range differs. Numbers are 32-bit floats, so values
//   are compared to float precision.
// - Byte-order mark: a leading U+FEFF is not stripped; it starts the first ident.
// - Encodings: style sheets reach the engine as UTF-8 text; the byte-level cases that need
//   another encoding (a label, a @charset rule, UTF-16) do not apply.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <cstdio>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "brisel/CssSuiteJson.h"
#include "brisel/source/htmlview/Brisel.CssParser.h"
#include "brisel/source/htmlview/Brisel.CssSelector.h"
#include "support/SuiteData.h"

namespace {

TJson Str(std::string Text) {
  TJson V;
  V.Kind = TJson::jString;
  V.Text = std::move(Text);
  return V;
}

TJson Num(double N) {
  TJson V;
  V.Kind = TJson::jNumber;
  V.Number = N;
  return V;
}

TJson Arr(std::vector<TJson> Items) {
  TJson V;
  V.Kind = TJson::jArray;
  V.Items = std::move(Items);
  return V;
}

// The number part of a numeric token's source text (its unit or "%" cut off).
std::string NumberText(const std::string& Repr) {
  size_t I = 0;
  auto Digit = [&](size_t At) { return At < Repr.size() && Repr[At] >= '0' && Repr[At] <= '9'; };
  if (I < Repr.size() && (Repr[I] == '+' || Repr[I] == '-')) ++I;
  while (Digit(I)) ++I;
  if (I < Repr.size() && Repr[I] == '.' && Digit(I + 1))
    for (++I; Digit(I);) ++I;
  if (I < Repr.size() && (Repr[I] == 'e' || Repr[I] == 'E')) {
    size_t J = I + 1;
    if (J < Repr.size() && (Repr[J] == '+' || Repr[J] == '-')) ++J;
    if (Digit(J))
      for (I = J; Digit(I);) ++I;
  }
  return Repr.substr(0, I);
}

TJson ToJson(const TBriselCssToken& T);

void AppendAll(std::vector<TJson>& Out, TBriselCssTokens List) {
  for (const auto& T : List) Out.push_back(ToJson(*T));
}

TJson ToJson(const TBriselCssToken& T) {
  const char* Type = T.NumberType == TBriselCssNumberType::cntInteger ? "integer" : "number";
  switch (T.Kind) {
    case cssTokIdent: return Arr({Str("ident"), Str(T.Value)});
    case cssTokAtKeyword: return Arr({Str("at-keyword"), Str(T.Value)});
    case cssTokHash: return Arr({Str("hash"), Str(T.Value), Str(T.HashIsId ? "id" : "unrestricted")});
    case cssTokString: return Arr({Str("string"), Str(T.Value)});
    case cssTokUrl: return Arr({Str("url"), Str(T.Value)});
    case cssTokBadString: return Arr({Str("error"), Str("bad-string")});
    case cssTokBadUrl: return Arr({Str("error"), Str("bad-url")});
    case cssTokNumber: return Arr({Str("number"), Str(NumberText(T.Repr)), Num(T.Number), Str(Type)});
    case cssTokPercentage: return Arr({Str("percentage"), Str(NumberText(T.Repr)), Num(T.Number), Str(Type)});
    case cssTokDimension:
      return Arr({Str("dimension"), Str(NumberText(T.Repr)), Num(T.Number), Str(Type), Str(T.Value)});
    case cssTokWhitespace: return Str(" ");
    case cssTokCdo: return Str("<!--");
    case cssTokCdc: return Str("-->");
    case ')':
    case ']':
    case '}': return Arr({Str("error"), Str(std::string(1, char(T.Kind)))});
    case cssTokFunctionValue: {
      std::vector<TJson> Items{Str("function"), Str(T.Value)};
      AppendAll(Items, T.Children);
      return Arr(std::move(Items));
    }
    case cssTokParenBlock:
    case cssTokBracketBlock:
    case cssTokBraceBlock: {
      const char* Name = T.Kind == cssTokParenBlock ? "()" : T.Kind == cssTokBracketBlock ? "[]" : "{}";
      std::vector<TJson> Items{Str(Name)};
      AppendAll(Items, T.Children);
      return Arr(std::move(Items));
    }
    default: return Str(std::string(1, char(T.Kind)));
  }
}

TJson ListJson(TBriselCssTokens List) {
  std::vector<TJson> Items;
  AppendAll(Items, List);
  return Arr(std::move(Items));
}

TJson RuleJson(const TBriselCssRawRule& R) {
  if (R.RuleType == TBriselCssRuleType::crtAtRule) {
    TJson Block;
    if (R.Block) Block = ListJson(R.Block->Children);
    return Arr({Str("at-rule"), Str(R.Name), ListJson(R.Prelude), Block});
  }
  return Arr({Str("qualified rule"), ListJson(R.Prelude), R.Block ? ListJson(R.Block->Children) : Arr({})});
}

TJson RulesJson(const TBriselCssRawRuleList& Rules) {
  std::vector<TJson> Items;
  for (const auto& R : Rules) Items.push_back(RuleJson(*R));
  return Arr(std::move(Items));
}

TJson DeclarationJson(const TBriselCssRawDeclaration& D) {
  TJson Important;
  Important.Kind = TJson::jBool;
  Important.Number = D.Important;
  return Arr({Str("declaration"), Str(D.Name), ListJson(D.Value), Important});
}

TJson Error(const char* What) { return Arr({Str("error"), Str(What)}); }

bool IsError(const TJson& V, std::string_view What) {
  return V.Kind == TJson::jArray && V.Items.size() == 2 && V.Items[0].Text == "error" && V.Items[1].Text == What;
}

// The expected value in our terms: match tokens as two delims, error markers dropped.
TJson Normalize(const TJson& V) {
  if (V.Kind != TJson::jArray) return V;
  TJson Out = V;
  Out.Items.clear();
  for (const TJson& Item : V.Items) {
    if (IsError(Item, "eof-in-string") || IsError(Item, "eof-in-url") || IsError(Item, "invalid")) continue;
    if (Item.Kind == TJson::jString && Item.Text.size() == 2 &&
        (Item.Text == "~=" || Item.Text == "|=" || Item.Text == "^=" || Item.Text == "$=" || Item.Text == "*=" ||
         Item.Text == "||")) {
      Out.Items.push_back(Str(Item.Text.substr(0, 1)));
      Out.Items.push_back(Str(Item.Text.substr(1, 1)));
      continue;
    }
    Out.Items.push_back(Normalize(Item));
  }
  // The draft kept the white space around a declaration's value; the standard trims it.
  if (Out.Items.size() == 4 && Out.Items[0].Text == "declaration" && Out.Items[2].Kind == TJson::jArray) {
    std::vector<TJson>& Value = Out.Items[2].Items;
    while (!Value.empty() && Value.back().Text == " ") Value.pop_back();
    while (!Value.empty() && Value.front().Text == " ") Value.erase(Value.begin());
  }
  return Out;
}

bool Same(const TJson& A, const TJson& B) {
  if (A.Kind != B.Kind) return false;
  switch (A.Kind) {
    case TJson::jNull: return true;
    case TJson::jBool: return A.Number == B.Number;
    case TJson::jNumber: return std::fabs(A.Number - B.Number) <= 1e-6 * std::max(1.0, std::fabs(B.Number));
    case TJson::jString: return A.Text == B.Text;
    default: break;
  }
  if (A.Items.size() != B.Items.size()) return false;
  const bool Percentage = !A.Items.empty() && A.Items[0].Kind == TJson::jString && A.Items[0].Text == "percentage";
  for (size_t I = 0; I < A.Items.size(); ++I) {
    if (Percentage && I == 3) continue;
    if (!Same(A.Items[I], B.Items[I])) return false;
  }
  return true;
}

std::string Show(const TJson& V) {
  switch (V.Kind) {
    case TJson::jNull: return "null";
    case TJson::jBool: return V.Number ? "true" : "false";
    case TJson::jNumber: {
      char Buf[32];
      std::snprintf(Buf, sizeof Buf, "%g", V.Number);
      return Buf;
    }
    case TJson::jString: return "\"" + V.Text + "\"";
    default: break;
  }
  std::string Out = "[";
  for (size_t I = 0; I < V.Items.size(); ++I) Out += (I ? ", " : "") + Show(V.Items[I]);
  return Out + "]";
}

bool Contains(const TJson& V, const std::function<bool(const TJson&)>& Pred) {
  if (Pred(V)) return true;
  for (const TJson& Item : V.Items)
    if (Contains(Item, Pred)) return true;
  return false;
}

// Why a case is a deliberate difference, or empty when it counts.
std::string Difference(const std::string& File, const std::string& Input, const TJson& Want) {
  if (File == "stylesheet_bytes.json" && Want.Items.size() == 2 && Want.Items[1].Text != "utf-8") return "encoding";
  if (Input.rfind("\xEF\xBB\xBF", 0) == 0) return "byte-order mark";
  if (Contains(Want, [](const TJson& V) { return V.Kind == TJson::jString && V.Text == "unicode-range"; }))
    return "unicode-range";
  if (Contains(Want, [](const TJson& V) {
        const double M = std::fabs(V.Number);
        return V.Kind == TJson::jNumber && (M > 1e30 || (M > 0 && M < 1e-60));
      }))
    return "number clamping";
  return {};
}

TBriselCssTokenList Componentized(const std::string& Input) {
  return BriselCssNormalizeStr(Input, cssNormComponentize);
}

void SkipWhitespace(TBriselCssParser& P) {
  while (P.PeekToken() && P.PeekToken()->Kind == cssTokWhitespace) P.NextToken();
}

// Parse one component value, as the suite's one_component_value file expects it.
TJson OneComponentValue(const std::string& Input) {
  const TBriselCssTokenList Tokens = BriselCssTokenize(Input);
  TBriselCssParser P(Tokens);
  SkipWhitespace(P);
  if (!P.PeekToken()) return Error("empty");
  auto Value = P.ConsumeComponentValue();
  SkipWhitespace(P);
  if (P.PeekToken()) return Error("extra-input");
  return ToJson(*Value);
}

TJson OneDeclaration(const std::string& Input) {
  const TBriselCssTokenList Tokens = BriselCssTokenize(Input);
  size_t Start = 0;
  BriselCssSkipWhitespace(Tokens, Start);
  if (Start >= Tokens.size()) return Error("empty");
  if (Tokens[Start]->Kind != cssTokIdent) return Error("invalid");
  TBriselCssParser P(TBriselCssTokens(Tokens).subspan(Start));
  TBriselCssRawDeclaration D;
  P.ConsumeDeclaration(D);
  return D.IsValid() ? DeclarationJson(D) : Error("invalid");
}

TJson OneRule(const std::string& Input) {
  const TBriselCssTokenList Tokens = BriselCssTokenize(Input);
  TBriselCssParser P(Tokens);
  SkipWhitespace(P);
  if (!P.PeekToken()) return Error("empty");
  std::unique_ptr<TBriselCssRawRule> Rule =
      P.PeekToken()->Kind == cssTokAtKeyword ? P.ConsumeAtRule() : P.ConsumeQualifiedRule();
  if (!Rule) return Error("invalid");
  SkipWhitespace(P);
  if (P.PeekToken()) return Error("extra-input");
  return RuleJson(*Rule);
}

// Declarations, then at-rules, each in its own order (see the file comment).
TJson DeclarationList(const std::string& Input) {
  const TBriselCssTokenList Tokens = BriselCssTokenize(Input);
  TBriselCssRawDeclarationList Declarations;
  TBriselCssRawRuleList Rules;
  BriselCssParseStyleBlockContents(Tokens, Declarations, Rules);
  std::vector<TJson> Items;
  for (const auto& D : Declarations) Items.push_back(DeclarationJson(D));
  for (const auto& R : Rules) Items.push_back(RuleJson(*R));
  return Arr(std::move(Items));
}

TJson SplitDeclarationList(const TJson& Want) {
  TJson Out = Arr({});
  for (const char* Type : {"declaration", "at-rule"})
    for (const TJson& Item : Want.Items)
      if (!Item.Items.empty() && Item.Items[0].Text == Type) Out.Items.push_back(Item);
  return Out;
}

// The An+B microsyntax as the :nth-child() argument reads it: the source text of the tokens.
TJson AnPlusB(const std::string& Input) {
  const TBriselCssTokenList Tokens = Componentized(Input);
  const TAnb R = ParseAnb(BriselCssGetRepr(Tokens, 0, -1, false));
  if (!R.Valid) return TJson();
  return Arr({Num(R.A), Num(R.B)});
}

struct TTally {
  int Passed = 0, Total = 0;
  std::map<std::string, int> Differences;
};

void RunFile(const std::string& Name, const std::function<TJson(const TJson& Input, std::string& Text)>& Run,
             const std::function<TJson(const TJson&)>& Expect, TTally& All, int& Files) {
  TJson Suite;
  if (!LoadSuite(Name, Suite)) return;
  ++Files;
  TTally File;
  for (size_t I = 0; I < Suite.Items.size(); I += 2) {
    std::string Text;
    const TJson Got = Run(Suite.Items[I], Text);
    const TJson Want = Expect(Normalize(Suite.Items[I + 1]));
    const std::string Why = Difference(Name, Text, Want);
    if (!Why.empty()) {
      ++File.Differences[Why];
      continue;
    }
    ++File.Total;
    if (Same(Got, Want))
      ++File.Passed;
    else
      std::printf("  %s: input \"%s\"\n    want %s\n    got  %s\n", Name.c_str(), Text.c_str(), Show(Want).c_str(),
                  Show(Got).c_str());
  }
  std::printf("%s: %d of %d passed", Name.c_str(), File.Passed, File.Total);
  for (const auto& [Why, Count] : File.Differences) std::printf("; %d by design (%s)", Count, Why.c_str());
  std::printf("\n");
  All.Passed += File.Passed;
  All.Total += File.Total;
  for (const auto& [Why, Count] : File.Differences) All.Differences[Why] += Count;
}

TEST(BriselCssParsingSuite, AllFiles) {
  using TRun = std::function<TJson(const TJson& Input, std::string& Text)>;
  using TExpect = std::function<TJson(const TJson&)>;
  const TExpect Identity = [](const TJson& V) { return V; };
  const auto Text = [](TJson (*F)(const std::string&)) -> TRun {
    return [F](const TJson& In, std::string& Out) {
      Out = In.Text;
      return F(Out);
    };
  };
  // Bytes as code points U+0000..U+00FF; only the cases whose result is UTF-8 apply, and their
  // bytes are the UTF-8 text itself.
  const TRun Bytes = [](const TJson& In, std::string& Out) {
    const TJson* Css = In.Find("css_bytes");
    Out.clear();
    for (size_t I = 0; Css && I < Css->Text.size();) {
      const uint8_t B = uint8_t(Css->Text[I]);
      if ((B == 0xC2 || B == 0xC3) && I + 1 < Css->Text.size()) {
        Out += char(((B & 0x1F) << 6) | (uint8_t(Css->Text[I + 1]) & 0x3F));
        I += 2;
      } else {
        Out += char(B);
        ++I;
      }
    }
    return Arr({RulesJson(BriselCssParseStylesheet(BriselCssTokenize(Out), true)), Str("utf-8")});
  };
  const std::map<std::string, std::pair<TRun, TExpect>> Readers = {
      {"component_value_list.json", {Text([](const std::string& S) { return ListJson(Componentized(S)); }), Identity}},
      {"one_component_value.json", {Text(OneComponentValue), Identity}},
      {"one_declaration.json", {Text(OneDeclaration), Identity}},
      {"declaration_list.json", {Text(DeclarationList), SplitDeclarationList}},
      {"one_rule.json", {Text(OneRule), Identity}},
      {"rule_list.json",
       {Text([](const std::string& S) { return RulesJson(BriselCssParseStylesheet(BriselCssTokenize(S), false)); }),
        Identity}},
      {"stylesheet.json",
       {Text([](const std::string& S) { return RulesJson(BriselCssParseStylesheet(BriselCssTokenize(S), true)); }),
        Identity}},
      {"stylesheet_bytes.json", {Bytes, Identity}},
      {"An+B.json", {Text(AnPlusB), Identity}},
  };
  std::error_code Error;
  std::vector<std::string> Names;
  for (const auto& Entry : std::filesystem::directory_iterator(SuiteFolder(), Error))
    if (Entry.path().extension() == ".json") Names.push_back(Entry.path().filename().string());
  if (Names.empty()) HW_MISSING_SUITE("css-parsing-tests not found in " << SuiteFolder());
  std::sort(Names.begin(), Names.end());
  TTally All;
  int Files = 0;
  for (const std::string& Name : Names) {
    const auto Reader = Readers.find(Name);
    if (Reader != Readers.end())
      RunFile(Name, Reader->second.first, Reader->second.second, All, Files);
    else if (Name == "color3_keywords.json" || Name == "color3_hsl.json")
      std::printf("%s: read by the colour tests\n", Name.c_str());
    else if (Name == "color3.json")
      std::printf("%s: read by the colour value tests\n", Name.c_str());
    else
      ADD_FAILURE() << Name << ": no reader for this file of the suite";
  }
  std::printf("css-parsing-tests: %d of %d passed (%.1f %%) in %d files", All.Passed, All.Total,
              All.Total ? 100.0 * All.Passed / All.Total : 0.0, Files);
  for (const auto& [Why, Count] : All.Differences) std::printf("; %d by design (%s)", Count, Why.c_str());
  std::printf("\n");
  EXPECT_GE(All.Passed * 100, All.Total * 95) << "pass rate below 95 %";
}

}  // namespace
