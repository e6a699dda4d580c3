// Helpers of the cryptography tests: hex conversion, the code paths a test runs on
// (forced through the backend's test-only feature restriction) and a small JSON reader
// for the Wycheproof vector files.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <cstdint>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "varrow/crypto/Varrow.Crypto.Backend.h"
#include "varrow/crypto/Varrow.Crypto.Types.h"

namespace cryptotest {

using Bytes = std::vector<uint8_t>;

// Two digits make one byte, the first being the high half: "a5" gives 10 << 4 | 5 = 165. Digits of
// either case are taken, and any other character that is read, a space included, throws.
inline Bytes Hex(std::string_view Text) {
  Bytes Out;
  auto Nibble = [](char C) -> int {
    if (C >= '0' && C <= '9') return C - '0';
    if (C >= 'a' && C <= 'f') return C - 'a' + 10;
    if (C >= 'A' && C <= 'F') return C - 'A' + 10;
    throw std::invalid_argument("bad hex in test data");
  };
  // The test is I + 1 < size and not I < size - 1, because size - 1 would wrap on empty text.
  // Empty text therefore gives an empty vector.
  for (size_t I = 0; I + 1 < Text.size(); I += 2)
    Out.push_back(static_cast<uint8_t>(Nibble(Text[I]) << 4 | Nibble(Text[I + 1])));
  return Out;
}

// Works on any container that can be walked byte by byte, so vectors and the fixed 32-byte arrays
// share it. The output is lower case, so expected strings compared with it must be lower case too.
template <typename Container>
std::string ToHex(const Container& Data) {
  static constexpr char Digits[] = "0123456789abcdef";
  std::string Out;
  for (uint8_t B : Data) {
    Out += Digits[B >> 4];
    Out += Digits[B & 15];
  }
  return Out;
}

// The Wycheproof folder: $HOSTWATCH_TESTDATA/wycheproof, by default ../shared/testdata beside
// the source tree.
inline std::filesystem::path SuiteFolder() {
  // A variable that is set but empty counts as unset. The null test has to come first, since
  // getenv returns null for an unknown name.
  const char* Env = std::getenv("HOSTWATCH_TESTDATA");
  const std::filesystem::path Root =
      Env != nullptr && *Env != '\0' ? std::filesystem::path(Env) : std::filesystem::path(HW_SOURCE_DIR "/../shared/testdata");
  return Root / "wycheproof";
}

// Every .json file of the folder, sorted by name.
inline std::vector<std::filesystem::path> SuiteFiles(const std::filesystem::path& Folder) {
  std::vector<std::filesystem::path> Files;
  // directory_iterator throws when the folder does not exist, so callers check that first. It
  // lists entries in no fixed order, hence the sort, which keeps the output the same from run to
  // run.
  for (const auto& Entry : std::filesystem::directory_iterator(Folder))
    if (Entry.is_regular_file() && Entry.path().extension() == ".json") Files.push_back(Entry.path());
  std::sort(Files.begin(), Files.end());
  return Files;
}

inline std::string ReadTextFile(const std::filesystem::path& File) {
  // Binary mode keeps the bytes as stored, without newline translation. A file that cannot be
  // opened yields an empty string, not an exception.
  std::ifstream In(File, std::ios::binary);
  std::stringstream Buffer;
  Buffer << In.rdbuf();
  return Buffer.str();
}

inline Bytes Ascii(std::string_view Text) { return Bytes(Text.begin(), Text.end()); }

// The code paths: every native routine off; no AVX2 or AVX-512 (ChaCha20 and Poly1305 take
// their SSE2 back ends; AES, GHASH and SHA routines stay on); no AVX-512 (ChaCha20 takes its
// AVX2 back end); AVX-512 without IFMA (ChaCha20 on AVX-512, Poly1305 on AVX2); everything
// the processor has.
enum class TPath { Portable, Sse2, Avx2, Avx512, Native };

// These names also become part of the generated test names, so they must stay distinct and hold
// only letters, digits and underscores.
inline const char* PathName(TPath P) {
  switch (P) {
    case TPath::Portable: return "portable";
    case TPath::Sse2: return "sse2";
    case TPath::Avx2: return "avx2";
    case TPath::Avx512: return "avx512";
    default: return "native";
  }
}

// Starts from what the backend reports and only clears flags, so a path does not claim an
// instruction set the processor lacks. On a processor without AVX-512, the Avx2, Avx512 and Native
// paths therefore end up with the same set.
inline TVarrowCryptoCpuFeatures PathFeatures(TPath P) {
  TVarrowCryptoCpuFeatures F = VarrowCryptoAllFeatures();
  if (P == TPath::Portable) return TVarrowCryptoCpuFeatures{};
  if (P == TPath::Sse2) F.AVX2 = F.AVX512F = F.AVX512IFMA = false;
  if (P == TPath::Avx2) F.AVX512F = F.AVX512IFMA = false;
  if (P == TPath::Avx512) F.AVX512IFMA = false;
  return F;
}

// Narrows the backend for the scope's lifetime; objects must be created inside it.
class TPathScope {
 public:
  explicit TPathScope(TPath P) { VarrowCryptoRestrictFeatures(PathFeatures(P)); }
  explicit TPathScope(const TVarrowCryptoCpuFeatures& F) { VarrowCryptoRestrictFeatures(F); }
  // Goes back to the full feature set, not to the one in force before the constructor. Scopes must
  // therefore not be nested: the end of an inner one would lift the outer restriction as well.
  ~TPathScope() { VarrowCryptoRestrictFeatures(VarrowCryptoAllFeatures()); }
  // A copy would have its own destructor, which would lift the restriction while the original
  // scope is still open.
  TPathScope(const TPathScope&) = delete;
  TPathScope& operator=(const TPathScope&) = delete;
};

// Deterministic test bytes (xorshift), so failures can be reproduced.
class TRandomBytes {
 public:
  // Xorshift stays at zero forever once its state is zero, so the lowest bit is forced on. An even
  // seed thus gives the same bytes as the odd one after it: 2 and 3 both start from 3.
  explicit TRandomBytes(uint64_t Seed) : FState(Seed | 1) {}
  uint8_t Next() {
    FState ^= FState << 13;
    FState ^= FState >> 7;
    FState ^= FState << 17;
    return static_cast<uint8_t>(FState >> 24);
  }
  // Continues the one stream of the generator. An extra or resized call changes the bytes of all
  // later calls, and with them the inputs of the tests that follow on the same object.
  Bytes Take(size_t N) {
    Bytes Out(N);
    for (auto& B : Out) B = Next();
    return Out;
  }

 private:
  uint64_t FState;
};

// A small JSON reader: enough for the Wycheproof files (objects, arrays, strings without
// escapes beyond \" \\ \/ \n \t and \uXXXX, numbers, true, false, null).
struct TJson {
  // Kind tells which of the members below carries the value; the others keep their defaults.
  enum class TKind { Null, Bool, Number, String, Array, Object } Kind = TKind::Null;
  bool BoolValue = false;
  double Number = 0;
  std::string Text;
  std::vector<TJson> Items;
  std::map<std::string, TJson> Fields;

  // Unlike the map's own operator[], this inserts nothing: an absent key gives a shared Null value
  // with empty text, number 0 and no items. Lookups can be chained, and a loop over a missing
  // array runs zero times. Has tells an absent key from one holding null.
  const TJson& operator[](const std::string& Key) const {
    static const TJson Missing;
    auto It = Fields.find(Key);
    return It == Fields.end() ? Missing : It->second;
  }
  bool Has(const std::string& Key) const { return Fields.count(Key) != 0; }
};

class TJsonReader {
 public:
  // Keeps a view, so the text must outlive the reader. The parsed tree copies its strings and does
  // not depend on the text.
  explicit TJsonReader(std::string_view Text) : FText(Text) {}
  TJson Parse() {
    TJson V = Value(0);
    Skip();
    if (FPos != FText.size()) Fail("trailing data");
    return V;
  }

 private:
  [[noreturn]] void Fail(const char* What) {
    throw std::runtime_error(std::string("JSON: ") + What + " at " + std::to_string(FPos));
  }
  void Skip() {
    while (FPos < FText.size() && (FText[FPos] == ' ' || FText[FPos] == '\n' || FText[FPos] == '\r' || FText[FPos] == '\t'))
      ++FPos;
  }
  // Skips white space and returns the next character without consuming it. On return FPos is
  // inside the text, which is why callers may advance by one without another bounds check.
  char Peek() {
    Skip();
    if (FPos >= FText.size()) Fail("unexpected end");
    return FText[FPos];
  }
  void Expect(char C) {
    if (Peek() != C) Fail("unexpected character");
    ++FPos;
  }
  // White space is skipped before the opening quote only; after it the characters are read
  // directly, as spaces belong to the string.
  std::string String() {
    Expect('"');
    std::string Out;
    while (true) {
      if (FPos >= FText.size()) Fail("unterminated string");
      const char C = FText[FPos++];
      if (C == '"') break;
      if (C != '\\') {
        Out += C;
        continue;
      }
      if (FPos >= FText.size()) Fail("bad escape");
      const char E = FText[FPos++];
      switch (E) {
        case 'n': Out += '\n'; break;
        case 't': Out += '\t'; break;
        case 'r': Out += '\r'; break;
        case 'b': Out += '\b'; break;
        case 'f': Out += '\f'; break;
        case 'u': {
          if (FPos + 4 > FText.size()) Fail("bad escape");
          const unsigned Cp = std::stoul(std::string(FText.substr(FPos, 4)), nullptr, 16);
          FPos += 4;
          if (Cp < 0x80) {
            Out += static_cast<char>(Cp);
          } else if (Cp < 0x800) {
            Out += static_cast<char>(0xC0 | Cp >> 6);
            Out += static_cast<char>(0x80 | (Cp & 0x3F));
          } else {
            Out += static_cast<char>(0xE0 | Cp >> 12);
            Out += static_cast<char>(0x80 | ((Cp >> 6) & 0x3F));
            Out += static_cast<char>(0x80 | (Cp & 0x3F));
          }
          break;
        }
        default: Out += E;
      }
    }
    return Out;
  }
  TJson Value(int Depth) {
    // Each nested array or object is one more recursive call, so the limit bounds the stack use.
    if (Depth > 64) Fail("nesting too deep");
    TJson V;
    const char C = Peek();
    if (C == '{') {
      V.Kind = TJson::TKind::Object;
      ++FPos;
      // The empty object needs its own exit because the loop demands a key. For the same reason a
      // comma before the closing brace fails: after it String expects a quote.
      if (Peek() == '}') {
        ++FPos;
        return V;
      }
      while (true) {
        std::string Key = String();
        Expect(':');
        // When a key occurs twice, the later value replaces the earlier one.
        V.Fields[Key] = Value(Depth + 1);
        if (Peek() == ',') {
          ++FPos;
          continue;
        }
        Expect('}');
        return V;
      }
    }
    if (C == '[') {
      V.Kind = TJson::TKind::Array;
      ++FPos;
      if (Peek() == ']') {
        ++FPos;
        return V;
      }
      while (true) {
        V.Items.push_back(Value(Depth + 1));
        if (Peek() == ',') {
          ++FPos;
          continue;
        }
        Expect(']');
        return V;
      }
    }
    if (C == '"') {
      V.Kind = TJson::TKind::String;
      V.Text = String();
      return V;
    }
    // substr shortens the piece at the end of the text, so a cut-off word such as "tr" compares
    // unequal without reading past the end.
    if (FText.substr(FPos, 4) == "true") {
      FPos += 4;
      V.Kind = TJson::TKind::Bool;
      V.BoolValue = true;
      return V;
    }
    if (FText.substr(FPos, 5) == "false") {
      FPos += 5;
      V.Kind = TJson::TKind::Bool;
      return V;
    }
    if (FText.substr(FPos, 4) == "null") {
      FPos += 4;
      return V;
    }
    const size_t Start = FPos;
    while (FPos < FText.size() && std::string_view("+-0123456789.eE").find(FText[FPos]) != std::string_view::npos) ++FPos;
    // No character was taken, so what stands here starts no JSON value. This also catches a comma
    // before a closing bracket.
    if (Start == FPos) Fail("unexpected character");
    V.Kind = TJson::TKind::Number;
    const char* First = FText.data() + Start;
    // from_chars takes an explicit end, which a view without a terminating zero needs, and ignores
    // the locale. It refuses a leading plus sign and reports values out of range, both of which
    // end as "bad number".
    if (std::from_chars(First, FText.data() + FPos, V.Number).ec != std::errc()) Fail("bad number");
    return V;
  }

  std::string_view FText;
  size_t FPos = 0;
};

}  // namespace cryptotest
