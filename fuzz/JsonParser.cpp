// Fuzzes the JSON parser with arbitrary bytes, read both as UTF-8 (LoadFromUTF8) and as raw
// UTF-16 units (LoadFromJSON). Errors must be the library's own; whatever parses must write
// and read back to the same tree in both forms.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/XmlJson.Json.h"

namespace {

void CheckRoundTrip(const TJsonDocument& Doc) {
  const std::u16string Compact = Doc.ToJSON(false);
  TJsonDocument Again;
  Again.MaxDepth = Doc.MaxDepth;
  Again.LoadFromJSON(Doc.ToJSON(true));
  if (Again.ToJSON(false) != Compact) std::abort();
  Again.LoadFromJSON(Compact);
  if (Again.ToJSON(false) != Compact) std::abort();
  const std::string Utf8 = EncodeUTF8(Compact);
  if (DecodeUTF8(Utf8, false) != Compact) std::abort();
  if (Doc.Root()->Kind() == TJsonNodeKind::jnNumber && !JsonIsValidNumber(Doc.Root()->GetNumberText()))
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  if (Size == 0) return 0;
  // The first byte picks the nesting limit and how the rest is read.
  const uint8_t Mode = Data[0];
  const std::string_view Bytes(reinterpret_cast<const char*>(Data + 1), Size - 1);
  TJsonDocument Doc;
  Doc.MaxDepth = 1 + (Mode & 0x3F) * 8;
  try {
    if (Mode & 0x80) {
      std::u16string Text(Bytes.size() / 2, u'\0');
      std::memcpy(Text.data(), Bytes.data(), Text.size() * 2);
      Doc.LoadFromJSON(Text);
    } else {
      Doc.LoadFromUTF8(Bytes);
    }
  } catch (const EJsonParseError& E) {
    if (E.Line() < 1 || E.Column() < 1 || E.Position() < 1) std::abort();
    return 0;
  } catch (const EXmlJsonUnicodeError&) {
    return 0;
  }
  try {
    CheckRoundTrip(Doc);
  } catch (const EJsonError&) {
    // Only raw UTF-16 input may hold text the writer refuses; never a parsed tree.
    std::abort();
  }
  return 0;
}
