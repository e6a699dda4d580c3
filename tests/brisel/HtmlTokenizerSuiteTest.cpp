// The html5lib tokenizer suite (read in place) against TBriselTokenizer: every case of every
// .test file is tokenized from each of its initial states and our tokens are written in the
// suite's form (adjacent characters merged, tags with their attribute maps, DOCTYPEs with the
// correctness flag = not force-quirks) and compared. Prints the pass count per file and in total.
//
// How our tokens map to the suite's form: parse errors are not reported, so "errors" is not
// compared. A DOCTYPE name or identifier the suite gives as null is compared as empty: our token
// does not tell a missing identifier from an empty one. Files whose cases sit under another key
// than "tests" (xmlViolation: the XML-compatible mode) are not for this tokenizer.
//
// Deliberate differences (counted apart, never as passes):
// - Lone surrogates: the documents reach the tokenizer as UTF-8 text, which cannot hold a lone
//   surrogate code point, so cases whose input holds one do not apply.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "brisel/CssSuiteJson.h"
#include "brisel/source/common/Brisel.Utf8.h"
#include "brisel/source/htmlview/Brisel.HtmlParser.h"
#include "support/SuiteData.h"

namespace {

namespace fs = std::filesystem;

fs::path TokenizerSuiteFolder() { return TestdataFolder() / "html5lib-tests" / "tokenizer"; }

// Undoes the suite's extra "\uXXXX" escaping; false when the text names a lone surrogate.
bool Unescape(const std::string& In, std::string& Out) {
  Out.clear();
  for (size_t I = 0; I < In.size(); ++I) {
    if (In[I] != '\\' || I + 5 >= In.size() + 0 || In[I + 1] != 'u') {
      Out += In[I];
      continue;
    }
    auto Hex = [&](size_t At, uint32_t& V) {
      if (At + 4 > In.size()) return false;
      V = 0;
      for (size_t K = At; K < At + 4; ++K) {
        const char C = In[K];
        const int D = C >= '0' && C <= '9' ? C - '0' : C >= 'a' && C <= 'f' ? C - 'a' + 10 : C >= 'A' && C <= 'F' ? C - 'A' + 10 : -1;
        if (D < 0) return false;
        V = V * 16 + uint32_t(D);
      }
      return true;
    };
    uint32_t Cp = 0;
    if (!Hex(I + 2, Cp)) {
      Out += In[I];
      continue;
    }
    I += 5;
    if (Cp >= 0xD800 && Cp <= 0xDBFF) {
      uint32_t Low = 0;
      if (I + 6 < In.size() + 1 && In.compare(I + 1, 2, "\\u") == 0 && Hex(I + 3, Low) && Low >= 0xDC00 && Low <= 0xDFFF) {
        Cp = 0x10000 + ((Cp - 0xD800) << 10) + (Low - 0xDC00);
        I += 6;
      } else {
        return false;
      }
    } else if (Cp >= 0xDC00 && Cp <= 0xDFFF) {
      return false;
    }
    AppendUtf8Char(Out, Cp);
  }
  return true;
}

// A lone surrogate that the JSON reader wrote as its three-byte form.
bool HoldsSurrogate(const std::string& S) {
  for (size_t I = 0; I + 1 < S.size(); ++I)
    if (uint8_t(S[I]) == 0xED && uint8_t(S[I + 1]) >= 0xA0) return true;
  return false;
}

std::string Quote(std::string_view S) { return "\"" + std::string(S) + "\""; }

// Our tokens in one canonical line per token.
std::vector<std::string> Tokenize(const std::string& Input, TBriselLexState State, const std::string& LastStartTag) {
  TBriselTokenizer Tokenizer(Input);
  Tokenizer.SetState(State);
  if (!LastStartTag.empty()) Tokenizer.SetLastStartTag(LastStartTag);
  std::vector<std::string> Out;
  std::string Text;
  bool InText = false;
  TBriselToken T;
  // Every byte can start at most a handful of tokens; the bound keeps a runaway loop finite.
  for (size_t Guard = 0; Guard < 4 * Input.size() + 16; ++Guard) {
    Tokenizer.NextToken(T);
    if (T.Kind == TBriselTokenKind::tkCharacter) {
      if (T.CodePoint == 0 && T.Data.empty())
        Text += '\0';
      else
        Text += T.Data;
      InText = true;
      continue;
    }
    if (InText) Out.push_back("Character " + Quote(Text));
    Text.clear();
    InText = false;
    switch (T.Kind) {
      case TBriselTokenKind::tkStartTag:
      case TBriselTokenKind::tkEndTag: {
        std::string Line = (T.Kind == TBriselTokenKind::tkStartTag ? "StartTag " : "EndTag ") + Quote(T.Name);
        if (T.Kind == TBriselTokenKind::tkStartTag) {
          std::vector<std::string> Attrs;
          for (const TBriselHtmlAttribute& A : T.Attributes) Attrs.push_back(Quote(A.Name) + "=" + Quote(A.Value));
          std::sort(Attrs.begin(), Attrs.end());
          for (const std::string& A : Attrs) Line += " " + A;
          if (T.SelfClosing) Line += " /";
        }
        Out.push_back(Line);
        break;
      }
      case TBriselTokenKind::tkComment: Out.push_back("Comment " + Quote(T.Data)); break;
      case TBriselTokenKind::tkDoctype:
        Out.push_back("DOCTYPE " + Quote(T.Name) + " " + Quote(T.PublicId) + " " + Quote(T.SystemId) +
                      (T.ForceQuirks ? " quirks" : ""));
        break;
      default: return Out;
    }
  }
  Out.push_back("(no end)");
  return Out;
}

struct TCaseOutcome {
  bool Applies = true;
  std::vector<std::string> Expected;
};

std::string Text(const TJson* V, bool Escaped, bool& Applies) {
  if (!V || V->Kind != TJson::jString) return "";
  if (!Escaped) {
    if (HoldsSurrogate(V->Text)) Applies = false;
    return V->Text;
  }
  std::string Out;
  if (!Unescape(V->Text, Out)) Applies = false;
  return Out;
}

TCaseOutcome Expected(const TJson& Output, bool Escaped) {
  TCaseOutcome R;
  std::string Chars;
  bool InText = false;
  for (const TJson& Tok : Output.Items) {
    if (Tok.Kind != TJson::jArray || Tok.Items.empty()) continue;
    const std::string& Kind = Tok.Items[0].Text;
    auto Item = [&](size_t I) { return I < Tok.Items.size() ? &Tok.Items[I] : nullptr; };
    if (Kind == "Character") {
      Chars += Text(Item(1), Escaped, R.Applies);
      InText = true;
      continue;
    }
    if (InText) R.Expected.push_back("Character " + Quote(Chars));
    Chars.clear();
    InText = false;
    if (Kind == "StartTag" || Kind == "EndTag") {
      std::string Line = Kind + " " + Quote(Text(Item(1), Escaped, R.Applies));
      if (Kind == "StartTag") {
        std::vector<std::string> Attrs;
        if (const TJson* Map = Item(2))
          for (size_t I = 0; I < Map->Keys.size(); ++I) {
            bool Ok = true;
            std::string Name = Map->Keys[I];
            if (Escaped) {
              std::string Tmp;
              if (!Unescape(Name, Tmp)) Ok = false;
              Name = Tmp;
            }
            if (!Ok) R.Applies = false;
            Attrs.push_back(Quote(Name) + "=" + Quote(Text(&Map->Items[I], Escaped, R.Applies)));
          }
        std::sort(Attrs.begin(), Attrs.end());
        for (const std::string& A : Attrs) Line += " " + A;
        if (const TJson* Sc = Item(3); Sc && Sc->Kind == TJson::jBool && Sc->Number != 0) Line += " /";
      }
      R.Expected.push_back(Line);
    } else if (Kind == "Comment") {
      R.Expected.push_back("Comment " + Quote(Text(Item(1), Escaped, R.Applies)));
    } else if (Kind == "DOCTYPE") {
      const TJson* Correct = Item(4);
      R.Expected.push_back("DOCTYPE " + Quote(Text(Item(1), Escaped, R.Applies)) + " " +
                           Quote(Text(Item(2), Escaped, R.Applies)) + " " + Quote(Text(Item(3), Escaped, R.Applies)) +
                           (Correct && Correct->Number != 0 ? "" : " quirks"));
    }
  }
  if (InText) R.Expected.push_back("Character " + Quote(Chars));
  return R;
}

bool StateByName(const std::string& Name, TBriselLexState& State) {
  static const std::map<std::string, TBriselLexState> Names = {
      {"Data state", TBriselLexState::lsData},
      {"PLAINTEXT state", TBriselLexState::lsPlaintext},
      {"RCDATA state", TBriselLexState::lsRcdata},
      {"RAWTEXT state", TBriselLexState::lsRawtext},
      {"Script data state", TBriselLexState::lsScriptData},
      {"CDATA section state", TBriselLexState::lsCdataSection},
  };
  const auto It = Names.find(Name);
  if (It == Names.end()) return false;
  State = It->second;
  return true;
}

}  // namespace

TEST(HtmlTokenizerSuite, Html5libTokenizerCases) {
  std::vector<fs::path> Files;
  std::error_code Error;
  for (const auto& Entry : fs::directory_iterator(TokenizerSuiteFolder(), Error))
    if (Entry.path().extension() == ".test") Files.push_back(Entry.path());
  if (Files.empty()) HW_MISSING_SUITE("html5lib tokenizer tests not found in " << TokenizerSuiteFolder());
  std::sort(Files.begin(), Files.end());
  size_t Total = 0, Passed = 0, Different = 0;
  for (const fs::path& File : Files) {
    TJson Suite;
    ASSERT_TRUE(ReadJsonFile(File, Suite)) << File;
    const TJson* Tests = Suite.Find("tests");
    if (!Tests) {
      std::printf("%-28s no \"tests\" list: not for this tokenizer\n", File.filename().c_str());
      continue;
    }
    size_t FileTotal = 0, FilePassed = 0, FileDifferent = 0;
    for (const TJson& Case : Tests->Items) {
      const TJson* Input = Case.Find("input");
      const TJson* Output = Case.Find("output");
      if (!Input || !Output) continue;
      const TJson* Desc = Case.Find("description");
      const TJson* Dbl = Case.Find("doubleEscaped");
      const bool Escaped = Dbl && Dbl->Number != 0;
      bool Applies = true;
      const std::string InputText = Text(Input, Escaped, Applies);
      TCaseOutcome Want = Expected(*Output, Escaped);
      Applies = Applies && Want.Applies;
      std::string LastStartTag;
      if (const TJson* L = Case.Find("lastStartTag")) LastStartTag = L->Text;
      std::vector<std::string> States = {"Data state"};
      if (const TJson* Init = Case.Find("initialStates")) {
        States.clear();
        for (const TJson& S : Init->Items) States.push_back(S.Text);
      }
      for (const std::string& StateName : States) {
        ++FileTotal;
        TBriselLexState State;
        if (!Applies || !StateByName(StateName, State)) {
          ++FileDifferent;
          continue;
        }
        const std::vector<std::string> Got = Tokenize(InputText, State, LastStartTag);
        if (Got == Want.Expected) {
          ++FilePassed;
          continue;
        }
        std::string Diff;
        for (const std::string& L : Got) Diff += "  got:  " + L + "\n";
        for (const std::string& L : Want.Expected) Diff += "  want: " + L + "\n";
        ADD_FAILURE() << File.filename() << ": " << (Desc ? Desc->Text : "?") << " [" << StateName << "]\n" << Diff;
      }
    }
    std::printf("%-28s %5zu / %5zu passed, %zu deliberate differences\n", File.filename().c_str(), FilePassed,
                FileTotal - FileDifferent, FileDifferent);
    Total += FileTotal;
    Passed += FilePassed;
    Different += FileDifferent;
  }
  std::printf("html5lib tokenizer total: %zu / %zu passed (%.2f %%), %zu deliberate differences\n", Passed,
              Total - Different, Total > Different ? 100.0 * double(Passed) / double(Total - Different) : 0.0,
              Different);
}
