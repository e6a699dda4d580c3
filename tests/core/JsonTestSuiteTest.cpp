// Walks JSONTestSuite's test_parsing folder: every y_ file must parse, every n_ file must be
// refused with a positioned error, and i_ files may go either way; nothing may crash.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "core/XmlJson.Json.h"
#include "support/SuiteData.h"

namespace {

namespace fs = std::filesystem;

fs::path SuiteFolder() {
  const char* Env = std::getenv("HOSTWATCH_TESTDATA");
  const fs::path Root = Env != nullptr && *Env != '\0' ? fs::path(Env) : fs::path(HW_SOURCE_DIR "/../shared/testdata");
  return Root / "JSONTestSuite" / "test_parsing";
}

std::string ReadFile(const fs::path& Path) {
  std::ifstream In(Path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(In), std::istreambuf_iterator<char>());
}

// Deliberate differences: n_ files that hold malformed UTF-8. LoadFromUTF8 decodes the bytes
// strictly before the parser sees any text, so these are refused by the UTF-8 decoder with the
// byte offset of the bad sequence ("Invalid UTF-8 at byte %d") instead of a line and column.
const std::set<std::string> REFUSED_AS_UTF8 = {
    "n_array_a_invalid_utf8.json",
    "n_array_invalid_utf8.json",
    "n_number_invalid-utf-8-in-bigger-int.json",
    "n_number_invalid-utf-8-in-exponent.json",
    "n_number_invalid-utf-8-in-int.json",
    "n_number_real_with_invalid_utf8_after_e.json",
    "n_object_lone_continuation_byte_in_key_and_trailing_comma.json",
    "n_string_invalid-utf-8-in-escape.json",
    "n_string_invalid_utf8_after_escape.json",
    "n_structure_incomplete_UTF8_BOM.json",
    "n_structure_lone-invalid-utf-8.json",
    "n_structure_single_eacute.json",
};

enum class TOutcome { oAccepted, oParseError, oUtf8Error, oOtherError };

struct TResult {
  TOutcome Outcome;
  std::string Detail;
};

TResult Load(const std::string& Bytes) {
  TJsonDocument Doc;
  try {
    Doc.LoadFromUTF8(Bytes);
    // What was accepted must also write and read back unchanged.
    const std::u16string Compact = Doc.ToJSON(false);
    TJsonDocument Again;
    Again.LoadFromJSON(Doc.ToJSON(true));
    if (Again.ToJSON(false) != Compact) return {TOutcome::oOtherError, "round trip changed the document"};
    return {TOutcome::oAccepted, EncodeUTF8(Compact).substr(0, 60)};
  } catch (const EJsonParseError& E) {
    if (E.Line() < 1 || E.Column() < 1 || E.Position() < 1) return {TOutcome::oOtherError, E.what()};
    return {TOutcome::oParseError, E.what()};
  } catch (const EXmlJsonUnicodeError& E) {
    return {TOutcome::oUtf8Error, E.what()};
  } catch (const std::exception& E) {
    return {TOutcome::oOtherError, E.what()};
  }
}

TEST(JsonTestSuite, ParsingCases) {
  const fs::path Folder = SuiteFolder();
  if (!fs::is_directory(Folder)) HW_MISSING_SUITE("JSONTestSuite not found at " << Folder);
  std::vector<fs::path> Files;
  for (const auto& Entry : fs::directory_iterator(Folder))
    if (Entry.is_regular_file()) Files.push_back(Entry.path());
  std::sort(Files.begin(), Files.end());
  ASSERT_FALSE(Files.empty());

  int Total = 0, Passed = 0;
  int Yes = 0, YesPassed = 0, No = 0, NoPassed = 0, Either = 0, EitherAccepted = 0;
  for (const auto& Path : Files) {
    const std::string Name = Path.filename().string();
    SCOPED_TRACE(Name);
    const TResult Result = Load(ReadFile(Path));
    bool Ok = false;
    if (Name.rfind("y_", 0) == 0) {
      ++Yes;
      Ok = Result.Outcome == TOutcome::oAccepted;
      YesPassed += Ok;
    } else if (Name.rfind("n_", 0) == 0) {
      ++No;
      const TOutcome Expected = REFUSED_AS_UTF8.count(Name) ? TOutcome::oUtf8Error : TOutcome::oParseError;
      Ok = Result.Outcome == Expected;
      NoPassed += Ok;
    } else {
      ++Either;
      Ok = Result.Outcome != TOutcome::oOtherError;
      EitherAccepted += Result.Outcome == TOutcome::oAccepted;
    }
    ++Total;
    Passed += Ok;
    EXPECT_TRUE(Ok) << Result.Detail;
    const char* Verdict = Result.Outcome == TOutcome::oAccepted ? "accepted" : "refused";
    std::cout << (Ok ? "pass " : "FAIL ") << Name << ": " << Verdict << " (" << Result.Detail << ")\n";
  }
  std::cout << "JSONTestSuite: " << Passed << "/" << Total << " pass; y_ " << YesPassed << "/" << Yes << " parsed, n_ "
            << NoPassed << "/" << No << " refused (" << REFUSED_AS_UTF8.size() << " by the UTF-8 decoder), i_ "
            << Either << " without crash (" << EitherAccepted << " accepted)\n";
  EXPECT_EQ(Passed, Total);
}

}  // namespace
