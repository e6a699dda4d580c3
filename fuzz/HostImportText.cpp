// A host list file the user imports: any bytes must parse without a crash into entries that
// keep the reader's promises (a cleaned, trimmed address; trimmed single-line fields; at most
// MAX_TAGS_PER_HOST distinct, non-empty tags), and the checks the import applies must let only
// bounded, well-formed fields through. The entries the import would take are then written out
// as a quoted CSV file and read back, which must give the same entries.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "base/Base.Ascii.h"
#include "core/Core.HostImport.h"

namespace {

const std::vector<std::string>& HeaderWords() {
  static const std::vector<std::string> Words = {"Address", "Host",       "Hostname", "Host name", "Target",
                                                 "IP",      "IP address", "Name"};
  return Words;
}

bool IsTrimmed(std::string_view Text) { return TrimControl(Text).size() == Text.size(); }

bool HasLineBreak(std::string_view Text) { return Text.find_first_of("\r\n") != std::string_view::npos; }

// A field the check let through: UTF-8 without NUL, at most Limit characters (4 bytes each).
void CheckAcceptedName(std::string_view Name) {
  if (Name.find('\0') != std::string_view::npos) std::abort();
  if (Name.size() > MAX_HOST_NAME_LENGTH * 4) std::abort();
}

bool Accepted(const THostImportEntry& Entry) {
  if (CheckHostAddress(Entry.Address) != THostFieldProblem::hpNone) return false;
  if (CheckHostName(Entry.DisplayName) != THostFieldProblem::hpNone) return false;
  for (const std::string& Tag : Entry.Tags)
    if (CheckHostName(Tag) != THostFieldProblem::hpNone) return false;
  return true;
}

void CheckEntry(const THostImportEntry& Entry) {
  if (Entry.Address.empty() || !IsTrimmed(Entry.Address) || HasLineBreak(Entry.Address)) std::abort();
  if (!IsTrimmed(Entry.DisplayName) || HasLineBreak(Entry.DisplayName)) std::abort();
  if (Entry.Tags.size() > static_cast<std::size_t>(MAX_TAGS_PER_HOST)) std::abort();
  for (std::size_t I = 0; I < Entry.Tags.size(); ++I) {
    const std::string& Tag = Entry.Tags[I];
    if (Tag.empty() || !IsTrimmed(Tag) || HasLineBreak(Tag) || Tag.find('|') != std::string::npos) std::abort();
    for (std::size_t K = 0; K < I; ++K)
      if (AsciiSameText(Tag, Entry.Tags[K])) std::abort();
  }
  if (!Accepted(Entry)) return;
  // An address the import takes is short, well-formed and never reads as an option.
  if (Entry.Address.size() > MAX_HOST_ADDRESS_LENGTH || Entry.Address.front() == '-') std::abort();
  if (Entry.Address.find_first_of(std::string_view(" \",;|/\0", 8)) != std::string::npos) std::abort();
  CheckAcceptedName(Entry.DisplayName);
  for (const std::string& Tag : Entry.Tags) CheckAcceptedName(Tag);
}

std::string Quoted(std::string_view Text) {
  std::string Out = "\"";
  for (char C : Text) {
    if (C == '"') Out.push_back('"');
    Out.push_back(C);
  }
  Out.push_back('"');
  return Out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  const std::string_view Text(reinterpret_cast<const char*>(Data), Size);

  // The line helpers on the whole input as one line.
  const char Separator = FindFieldSeparator(Text);
  if (Separator != ',' && Separator != '\t' && Separator != ';' && Separator != '\0') std::abort();
  const std::vector<std::string> Fields = SplitDelimitedLine(Text, Separator);
  if (Fields.empty()) std::abort();
  for (const std::string& Field : Fields)
    if (!IsTrimmed(Field) || Field.size() > Size) std::abort();
  const std::string Cleaned = CleanHostAddress(Text);
  if (!IsTrimmed(Cleaned) || Cleaned.size() > Size) std::abort();

  int32_t WithoutAddress = -1;
  const std::vector<THostImportEntry> Entries = ParseHostImportText(Text, HeaderWords(), &WithoutAddress);
  if (WithoutAddress < 0) std::abort();
  // Every entry and every line left out for want of an address took a line break at least.
  std::size_t Breaks = 0;
  for (char C : Text) Breaks += C == '\n' || C == '\r';
  if (Entries.size() + static_cast<std::size_t>(WithoutAddress) > Breaks + 1) std::abort();

  std::string Written = "Address,Name,Tags\n";
  std::vector<THostImportEntry> Expected;
  for (const THostImportEntry& Entry : Entries) {
    CheckEntry(Entry);
    if (!Accepted(Entry)) continue;
    std::string Tags;
    for (const std::string& Tag : Entry.Tags) Tags.append(Tags.empty() ? "" : "|").append(Tag);
    Written.append(Entry.Address).append(",").append(Quoted(Entry.DisplayName)).append(",").append(Quoted(Tags));
    Written.append("\r\n");
    Expected.push_back(Entry);
  }
  int32_t Missing = -1;
  if (ParseHostImportText(Written, HeaderWords(), &Missing) != Expected || Missing != 0) std::abort();
  return 0;
}
