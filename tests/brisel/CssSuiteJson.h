// Reads the public suites in place: their folder ($HOSTWATCH_TESTDATA or ../shared/testdata
// beside the project) and just enough JSON for the css-parsing-tests and html5lib files.
#pragma once

#include <charconv>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

// Finds the test data folder, reads flat number arrays, and parses JSON files into a tree of TJson
// nodes. LoadSuite joins the suite folder and the name, ReadJsonFile takes in the whole file, and
// TJsonReader walks its own copy of the text once by recursive descent. A file that can't be
// opened gives false, while malformed JSON throws std::runtime_error. An unset or empty
// environment variable falls back to the path built from HW_SOURCE_DIR, which must be a string
// literal for the two texts to join.
inline std::filesystem::path TestdataFolder() {
  const char* Env = std::getenv("HOSTWATCH_TESTDATA");
  return Env && *Env ? Env : HW_SOURCE_DIR "/../shared/testdata";
}

// The numbers of a JSON array of integers, such as PngSuite's expected pixels (a scan: the
// general JSON reader is slow on arrays of thousands of numbers under the sanitizers).
inline std::vector<int> ReadNumbers(const std::filesystem::path& Path) {
  // A file that can't be opened reads as empty text, so the caller gets an empty vector and no
  // error.
  std::ifstream In(Path);
  const std::string Text((std::istreambuf_iterator<char>(In)), std::istreambuf_iterator<char>());
  std::vector<int> Out;
  for (size_t I = 0; I < Text.size();) {
    // Whatever isn't a digit only separates numbers, so the input must hold non-negative integers
    // that fit an int.
    if (Text[I] < '0' || Text[I] > '9') {
      ++I;
      continue;
    }
    int V = 0;
    while (I < Text.size() && Text[I] >= '0' && Text[I] <= '9') V = V * 10 + (Text[I++] - '0');
    Out.push_back(V);
  }
  return Out;
}

inline std::filesystem::path SuiteFolder() { return TestdataFolder() / "css-parsing-tests"; }

// Kind tells which of the other fields count. In an object Keys[I] names Items[I], so both grow
// together.
struct TJson {
  enum { jNull, jBool, jNumber, jString, jArray, jObject } Kind = jNull;
  double Number = 0;  // also 1 or 0 for a Boolean
  std::string Text;
  std::vector<TJson> Items;       // array items, or object values
  std::vector<std::string> Keys;  // object keys, beside Items
  // The first of duplicate keys wins. The pointer leads into Items and is good only while that
  // vector is unchanged; a node that is no object has no keys and gives nullptr.
  const TJson* Find(std::string_view Key) const {
    for (size_t I = 0; I < Keys.size(); ++I)
      if (Keys[I] == Key) return &Items[I];
    return nullptr;
  }
};

class TJsonReader {
 public:
  explicit TJsonReader(std::string Text) : FText(std::move(Text)) {}
  // Reads one value at FPos and leaves FPos just behind it, which is what lets the container loop
  // call it again for each item.
  TJson Value() {
    Skip();
    if (FPos >= FText.size()) throw std::runtime_error("unexpected end of JSON");
    const char Ch = FText[FPos];
    TJson V;
    if (Ch == '[' || Ch == '{') {
      const char Close = Ch == '[' ? ']' : '}';
      V.Kind = Ch == '[' ? TJson::jArray : TJson::jObject;
      ++FPos;
      Skip();
      // Empty containers are settled before the loop, which demands a value: in "[]" it would take
      // the ] for a bad number.
      if (Peek() == Close) {
        ++FPos;
        return V;
      }
      for (;;) {
        if (V.Kind == TJson::jObject) {
          Skip();
          V.Keys.push_back(String());
          Skip();
          if (Peek() != ':') throw std::runtime_error("expected : in JSON");
          ++FPos;
        }
        V.Items.push_back(Value());
        Skip();
        // After a comma another item must follow, so "[1,]" ends in the number branch with nothing
        // to read and throws.
        if (Peek() == ',') {
          ++FPos;
          continue;
        }
        if (Peek() != Close) throw std::runtime_error("expected ] or } in JSON");
        ++FPos;
        return V;
      }
    }
    if (Ch == '"') {
      V.Kind = TJson::jString;
      V.Text = String();
      return V;
    }
    for (const char* Word : {"null", "true", "false"}) {
      const size_t Len = std::string_view(Word).size();
      if (FText.compare(FPos, Len, Word) != 0) continue;
      FPos += Len;
      if (Word[0] != 'n') {
        V.Kind = TJson::jBool;
        V.Number = Word[0] == 't';
      }
      return V;
    }
    V.Kind = TJson::jNumber;
    size_t End = FPos;
    while (End < FText.size() && std::string_view("+-0123456789.eE").find(FText[End]) != std::string_view::npos) ++End;
    const auto R = std::from_chars(FText.data() + FPos, FText.data() + End, V.Number);
    // The scan above takes any run of number characters, and this check refuses what from_chars
    // leaves over: "1-2" is scanned whole but converted only up to the 1.
    if (R.ec != std::errc() || R.ptr != FText.data() + End) throw std::runtime_error("bad JSON number");
    FPos = End;
    return V;
  }

 private:
  // The zero byte at the end matches no delimiter, so cut-off input runs into the callers' throws.
  char Peek() const { return FPos < FText.size() ? FText[FPos] : '\0'; }
  void Skip() {
    while (FPos < FText.size() && std::string_view(" \t\r\n").find(FText[FPos]) != std::string_view::npos) ++FPos;
  }
  uint32_t Hex4() {
    if (FPos + 4 > FText.size()) throw std::runtime_error("bad JSON escape");
    uint32_t V = 0;
    const auto R = std::from_chars(FText.data() + FPos, FText.data() + FPos + 4, V, 16);
    if (R.ptr != FText.data() + FPos + 4) throw std::runtime_error("bad JSON escape");
    FPos += 4;
    return V;
  }
  // For example U+00E9 takes the two-byte branch: 0xC0 | 3 gives C3 and 0x80 | 0x29 gives A9.
  static void Utf8(std::string& Out, uint32_t Cp) {
    if (Cp < 0x80) {
      Out += char(Cp);
    } else if (Cp < 0x800) {
      Out += char(0xC0 | Cp >> 6);
      Out += char(0x80 | (Cp & 63));
    } else if (Cp < 0x10000) {
      Out += char(0xE0 | Cp >> 12);
      Out += char(0x80 | (Cp >> 6 & 63));
      Out += char(0x80 | (Cp & 63));
    } else {
      Out += char(0xF0 | Cp >> 18);
      Out += char(0x80 | (Cp >> 12 & 63));
      Out += char(0x80 | (Cp >> 6 & 63));
      Out += char(0x80 | (Cp & 63));
    }
  }
  std::string String() {
    ++FPos;  // opening quote
    std::string Out;
    while (FPos < FText.size() && FText[FPos] != '"') {
      if (FText[FPos] != '\\') {
        Out += FText[FPos++];
        continue;
      }
      ++FPos;
      const char E = Peek();
      ++FPos;
      switch (E) {
        case 'n': Out += '\n'; break;
        case 't': Out += '\t'; break;
        case 'r': Out += '\r'; break;
        case 'f': Out += '\f'; break;
        case 'b': Out += '\b'; break;
        case 'u': {
          uint32_t Cp = Hex4();
          if (Cp >= 0xD800 && Cp <= 0xDBFF && FText.compare(FPos, 2, "\\u") == 0) {
            FPos += 2;
            // Joins a surrogate pair: D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600.
            Cp = 0x10000 + ((Cp - 0xD800) << 10) + (Hex4() - 0xDC00);
          }
          Utf8(Out, Cp);
          break;
        }
        // An escaped quote, backslash or slash stands for itself.
        default: Out += E; break;
      }
    }
    ++FPos;  // closing quote
    return Out;
  }
  std::string FText;
  size_t FPos = 0;
};

inline bool ReadJsonFile(const std::filesystem::path& Path, TJson& Out) {
  std::ifstream In(Path, std::ios::binary);
  if (!In) return false;
  std::stringstream Ss;
  Ss << In.rdbuf();
  // Out is assigned only after the whole parse, so a throw leaves the caller's value as it was.
  Out = TJsonReader(Ss.str()).Value();
  return true;
}

// The file's top-level array of alternating inputs and expected results; false when the file
// is missing or not such an array.
inline bool LoadSuite(const std::string& Name, TJson& Out) {
  if (!ReadJsonFile(SuiteFolder() / Name, Out)) return false;
  return Out.Kind == TJson::jArray && Out.Items.size() % 2 == 0;
}
