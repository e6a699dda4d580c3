/*
 * Turns host-list text into checked entries and hands the ones not monitored yet to the host
 * manager, and also offers a table of sample hosts. Parsing and judging are separate:
 * ParseHostImportText only splits and tidies lines, and PlanHostImport applies the field checks,
 * drops duplicates, tests the host limit and turns tag names into ids. ImportHosts runs the plan
 * and then writes all new hosts with one AddHosts call. The host lock covers just the reading of
 * existing addresses and is released before the tag manager or AddHosts is used. The current
 * sample table is the one piece of state kept between calls.
 */
#include "core/Core.HostImport.h"

#include <sys/stat.h>
#include <unistd.h>

#include <arpa/inet.h>

#include <algorithm>
#include <cerrno>
#include <unordered_map>
#include <unordered_set>

#include "base/Base.Ascii.h"
#include "base/Base.FileDescriptor.h"
#include "core/Common.Lang.h"
#include "core/Core.HostManager.h"
#include "core/Core.Tag.h"
#include "core/Core.TagManager.h"
#include "core/OSUtil.h"

namespace {

// The UTF-8 byte order mark. Its bytes are above 32, so TrimControl would leave them stuck to the
// first address if the parser did not remove them first.
constexpr std::string_view BYTE_ORDER_MARK = "\xEF\xBB\xBF";

// Several of these, such as "Host" or "Target", are valid host names, so without the header test a
// title line would be imported as a host.
constexpr const char* ENGLISH_HEADER_WORDS[] = {"Address", "Host",       "Hostname", "Host name",
                                                "Target",  "IP",         "IP address"};

// Three public DNS resolvers by address and seven public web sites of different countries.
constexpr TSampleHost BUILT_IN_SAMPLE_HOSTS[] = {
    {"1.1.1.1", "Cloudflare DNS (United States)"},
    {"8.8.8.8", "Google Public DNS (United States)"},
    {"9.9.9.9", "Quad9 DNS (Switzerland)"},
    {"www.bbc.co.uk", "BBC (United Kingdom)"},
    {"www.spiegel.de", "Der Spiegel (Germany)"},
    {"www.lemonde.fr", "Le Monde (France)"},
    {"www.nhk.or.jp", "NHK (Japan)"},
    {"www.abc.net.au", "ABC (Australia)"},
    {"www.cbc.ca", "CBC (Canada)"},
    {"www.elpais.com", "El País (Spain)"},
};

// Returns a reference so that SetSampleHosts can replace the span in place. The span does not own
// its elements: a table set from outside must stay alive as long as it is in use.
std::span<const TSampleHost>& SampleTable() {
  static std::span<const TSampleHost> Table{BUILT_IN_SAMPLE_HOSTS};
  return Table;
}

// Makes the hash keys for addresses and tag names in PlanHostImport, so that spellings differing
// in ASCII case fall together.
std::string AsciiLower(std::string_view Text) {
  std::string Out(Text);
  for (char& C : Out) C = AsciiToLower(C);
  return Out;
}

bool StartsWithNoCase(std::string_view Text, std::string_view Prefix) {
  return Text.size() >= Prefix.size() && AsciiSameText(Text.substr(0, Prefix.size()), Prefix);
}

// An empty text is no number, so CleanHostAddress leaves the colon of "host:" in place and the
// address check then refuses it.
bool IsWholeNumber(std::string_view Text) {
  if (Text.empty()) return false;
  for (char C : Text)
    if (C < '0' || C > '9') return false;
  return true;
}

// Names separated by "|", trimmed, empty ones skipped, the first MAX_TAGS_PER_HOST distinct ones.
std::vector<std::string> SplitTagNames(std::string_view Field) {
  std::vector<std::string> Names;
  // The limit counts names kept, not names read: "a| A ||b" uses up two places, for "a" and "b".
  while (Names.size() < static_cast<std::size_t>(MAX_TAGS_PER_HOST)) {
    const std::size_t Bar = Field.find('|');
    const std::string_view Name = TrimControl(Field.substr(0, Bar));
    // Starting as known when empty lets one test skip both blank and repeated names.
    bool Known = Name.empty();
    for (const std::string& Have : Names) Known = Known || AsciiSameText(Have, Name);
    if (!Known) Names.emplace_back(Name);
    if (Bar == std::string_view::npos) break;
    Field.remove_prefix(Bar + 1);
  }
  return Names;
}

// The first character of Text, when it is one a name may hold: its length in bytes; 0 for a NUL
// byte and for bytes that are not UTF-8 (overlong forms, surrogates and values past U+10FFFF
// included). Text is not empty.
std::size_t ValidCharacterLength(std::string_view Text) {
  // Reads bytes as unsigned; a plain char may be signed, and bytes from 0x80 up would then compare
  // and shift as negative numbers.
  const auto Byte = [&](std::size_t At) { return static_cast<unsigned char>(Text[At]); };
  const unsigned char Lead = Byte(0);
  if (Lead == 0) return 0;
  if (Lead < 0x80) return 1;
  std::size_t Length;
  // Min is the smallest value that needs the given length. The bytes C0 80 decode to 0, below the
  // 0x80 of a two-byte form, and are refused as overlong.
  uint32_t Min, Value;
  if ((Lead & 0xE0) == 0xC0) {
    Length = 2, Min = 0x80, Value = Lead & 0x1Fu;
  } else if ((Lead & 0xF0) == 0xE0) {
    Length = 3, Min = 0x800, Value = Lead & 0x0Fu;
  } else if ((Lead & 0xF8) == 0xF0) {
    Length = 4, Min = 0x10000, Value = Lead & 0x07u;
  } else {
    return 0;
  }
  // A sequence cut off by the end of the text is refused before its missing bytes are read.
  if (Length > Text.size()) return 0;
  for (std::size_t K = 1; K < Length; ++K) {
    if ((Byte(K) & 0xC0) != 0x80) return 0;
    // Each continuation byte adds six bits: E2 82 AC gives 0x2, then 0x82, then 0x20AC.
    Value = Value << 6 | (Byte(K) & 0x3Fu);
  }
  if (Value < Min || Value > 0x10FFFF || (Value >= 0xD800 && Value <= 0xDFFF)) return 0;
  return Length;
}

// The number of characters of Text, or -1 when it holds a NUL byte or is not UTF-8.
int64_t CountUtf8Characters(std::string_view Text) {
  int64_t Count = 0;
  for (std::size_t I = 0; I < Text.size(); ++Count) {
    const std::size_t Length = ValidCharacterLength(Text.substr(I));
    if (Length == 0) return -1;
    I += Length;
  }
  return Count;
}

// Underscore is accepted although strict host name rules lack it. IsIpAddress uses the same set,
// plus the dot, for zone names.
bool IsNameCharacter(char C) {
  return (C >= 'a' && C <= 'z') || (C >= 'A' && C <= 'Z') || (C >= '0' && C <= '9') || C == '-' || C == '_';
}

// Accepts dot-separated labels of 1 to 63 characters that neither begin nor end with a hyphen. One
// final dot, the mark of a fully qualified name, is allowed and dropped first.
bool IsHostName(std::string_view Name) {
  if (!Name.empty() && Name.back() == '.') Name.remove_suffix(1);
  if (Name.empty()) return false;
  std::string_view Last;
  while (!Name.empty()) {
    const std::size_t Dot = Name.find('.');
    const std::string_view Label = Name.substr(0, Dot);
    if (Label.empty() || Label.size() > 63 || Label.front() == '-' || Label.back() == '-') return false;
    if (!std::all_of(Label.begin(), Label.end(), IsNameCharacter)) return false;
    Last = Label;
    if (Dot == std::string_view::npos) break;
    Name.remove_prefix(Dot + 1);
    if (Name.empty()) return false;  // two dots in a row at the end
  }
  return !IsWholeNumber(Last);
}

// inet_pton reads up to the first NUL, so the text must hold none; CheckHostAddress makes sure of
// that before calling.
bool IsIpAddress(const std::string& Address) {
  unsigned char Bytes[16];
  if (::inet_pton(AF_INET, Address.c_str(), Bytes) == 1) return true;
  const std::size_t Percent = Address.find('%');
  if (Percent != std::string::npos) {
    const std::string_view Zone = std::string_view(Address).substr(Percent + 1);
    // An interface name or number: at most 15 characters, as the kernel's names are.
    if (Zone.empty() || Zone.size() > 15) return false;
    for (char C : Zone)
      if (!IsNameCharacter(C) && C != '.') return false;
  }
  return ::inet_pton(AF_INET6, Address.substr(0, Percent).c_str(), Bytes) == 1;
}

// The first problem in the enumeration's order among the entry's fields.
THostFieldProblem CheckImportEntry(const THostImportEntry& Entry) {
  THostFieldProblem First = THostFieldProblem::hpNone;
  const auto Take = [&](THostFieldProblem Problem) {
    // The lowest enumerator wins whatever field it came from, so reordering the enumeration
    // changes which skip counter PlanHostImport raises for an entry with several problems.
    if (Problem != THostFieldProblem::hpNone && (First == THostFieldProblem::hpNone || Problem < First)) First = Problem;
  };
  Take(CheckHostAddress(Entry.Address));
  Take(CheckHostName(Entry.DisplayName));
  for (const std::string& Tag : Entry.Tags) Take(CheckHostName(Tag));
  return First;
}

bool IsHeaderWord(std::string_view Address, std::span<const std::string> Words) {
  for (const std::string& Word : Words)
    if (AsciiSameText(Address, Word)) return true;
  return false;
}

}  // namespace

// The text check comes first because the IP check works on a C string and would stop at an
// embedded NUL. The length limit is in bytes, unlike the one for names. An empty address gives
// hpInvalidAddress.
THostFieldProblem CheckHostAddress(std::string_view Address) {
  if (CountUtf8Characters(Address) < 0) return THostFieldProblem::hpInvalidText;
  if (Address.size() > MAX_HOST_ADDRESS_LENGTH) return THostFieldProblem::hpTooLong;
  if (IsIpAddress(std::string(Address)) || IsHostName(Address)) return THostFieldProblem::hpNone;
  return THostFieldProblem::hpInvalidAddress;
}

// Used for display names and tag names alike. An empty name passes, and the limit counts
// characters, so accented letters cost no more than plain ones.
THostFieldProblem CheckHostName(std::string_view Name) {
  const int64_t Characters = CountUtf8Characters(Name);
  if (Characters < 0) return THostFieldProblem::hpInvalidText;
  if (static_cast<uint64_t>(Characters) > MAX_HOST_NAME_LENGTH) return THostFieldProblem::hpTooLong;
  return THostFieldProblem::hpNone;
}

// Keeps whole characters and stops at the first invalid one, so the cut cannot split a sequence.
// With MaxBytes 4, a text of characters 1, 2 and 3 bytes long yields 3 bytes. The result is a view
// into Text.
std::string_view ValidUtf8Prefix(std::string_view Text, std::size_t MaxCharacters, std::size_t MaxBytes) {
  std::size_t End = 0;
  for (std::size_t Characters = 0; End < Text.size() && Characters < MaxCharacters; ++Characters) {
    const std::size_t Length = ValidCharacterLength(Text.substr(End));
    // End never exceeds MaxBytes, so the unsigned subtraction cannot wrap.
    if (Length == 0 || Length > MaxBytes - End) break;
    End += Length;
  }
  return Text.substr(0, End);
}

std::string LimitHostName(std::string_view Name) {
  return std::string(ValidUtf8Prefix(Name, MAX_HOST_NAME_LENGTH));
}

// Limits bytes and leaves the character count open, matching the unit CheckHostAddress uses. It
// does not check that the result has the form of an address.
std::string LimitHostAddress(std::string_view Address) {
  return std::string(ValidUtf8Prefix(Address, SIZE_MAX, MAX_HOST_ADDRESS_LENGTH));
}

// Removes spaces and control characters at both ends. The unsigned cast keeps UTF-8 bytes,
// negative where char is signed, from counting as below 32. The result points into the caller's
// text.
std::string_view TrimControl(std::string_view Text) {
  while (!Text.empty() && static_cast<unsigned char>(Text.front()) <= 32) Text.remove_prefix(1);
  while (!Text.empty() && static_cast<unsigned char>(Text.back()) <= 32) Text.remove_suffix(1);
  return Text;
}

// The first comma outside quotes decides at once; otherwise a tab beats a semicolon, and NUL means
// no separator. The line "Smith, Jr";x with its first field quoted gives ";" because the comma is
// hidden. An unclosed quote hides everything after it.
char FindFieldSeparator(std::string_view Line) {
  bool Quoted = false, Tab = false, Semicolon = false;
  for (char C : Line) {
    if (C == '"') Quoted = !Quoted;
    if (Quoted) continue;
    if (C == ',') return ',';
    Tab = Tab || C == '\t';
    Semicolon = Semicolon || C == ';';
  }
  return Tab ? '\t' : Semicolon ? ';' : '\0';
}

// Returns at least one field, so callers may index the first without a test. A NUL separator means
// no splitting, just unquoting and trimming.
std::vector<std::string> SplitDelimitedLine(std::string_view Line, char Separator, std::size_t MaxFields) {
  std::vector<std::string> Fields;
  if (MaxFields == 0) MaxFields = 1;
  std::string Field;
  bool Quoted = false;
  for (std::size_t I = 0; I < Line.size(); ++I) {
    const char C = Line[I];
    if (C == '"') {
      // Inside quotes a doubled quote stands for one literal quote; any other quote toggles the
      // quoted state and is dropped.
      if (Quoted && I + 1 < Line.size() && Line[I + 1] == '"') {
        Field += '"';
        ++I;
      } else {
        Quoted = !Quoted;
      }
    } else if (C == Separator && Separator != '\0' && !Quoted) {
      Fields.emplace_back(TrimControl(Field));
      Field.clear();
      // Whatever follows the last wanted field is discarded, not joined to it.
      if (Fields.size() == MaxFields) return Fields;
    } else {
      Field += C;
    }
  }
  Fields.emplace_back(TrimControl(Field));
  return Fields;
}

std::string CleanHostAddress(std::string_view Text) {
  Text = TrimControl(Text);
  if (const std::size_t Scheme = Text.find("://"); Scheme != std::string_view::npos)
    Text.remove_prefix(Scheme + 3);
  // The space in each word protects hosts whose own name starts that way, such as "ping.example".
  for (std::string_view Command : {"ping ", "traceroute ", "tracert "})
    if (StartsWithNoCase(Text, Command)) {
      Text.remove_prefix(Command.size());
      break;
    }
  Text = TrimControl(Text);
  if (const std::size_t Slash = Text.find('/'); Slash != std::string_view::npos) Text = Text.substr(0, Slash);
  // Brackets settle where an IPv6 address ends. Without them a port is removed only when the text
  // has a single colon followed by digits; an IPv6 literal has at least two colons and stays
  // whole.
  if (!Text.empty() && Text.front() == '[' && Text.find(']') != std::string_view::npos) {
    Text = Text.substr(1, Text.find(']') - 1);
  } else if (const std::size_t Colon = Text.find(':');
             Colon != std::string_view::npos && Text.find(':', Colon + 1) == std::string_view::npos &&
             IsWholeNumber(Text.substr(Colon + 1))) {
    Text = Text.substr(0, Colon);
  }
  return std::string(TrimControl(Text));
}

std::vector<std::string> HostImportHeaderWords() {
  std::vector<std::string> Words(std::begin(ENGLISH_HEADER_WORDS), std::end(ENGLISH_HEADER_WORDS));
  for (const char* Word : {"Address", "Name", "Target"}) Words.push_back(Lang().GetItemName(Word));
  return Words;
}

// Takes three line shapes: separated fields, "address # description", or an address alone.
// Addresses are tidied but not validated, so entries still need the checks in PlanHostImport.
// WithoutAddress may be null; otherwise it is reset and then counts lines whose address came out
// empty.
std::vector<THostImportEntry> ParseHostImportText(std::string_view Text,
                                                  std::span<const std::string> HeaderWords,
                                                  int32_t* WithoutAddress) {
  if (WithoutAddress != nullptr) *WithoutAddress = 0;
  if (Text.starts_with(BYTE_ORDER_MARK)) Text.remove_prefix(BYTE_ORDER_MARK.size());
  std::vector<THostImportEntry> Entries;
  bool SeenHostLine = false;
  while (!Text.empty()) {
    const std::size_t End = Text.find_first_of("\r\n");
    std::string_view Line = Text.substr(0, End);
    if (End == std::string_view::npos) {
      Text = {};
    } else {
      // CR LF ends one line; a lone CR or LF ends one too.
      const std::size_t Next = Text[End] == '\r' && End + 1 < Text.size() && Text[End + 1] == '\n' ? End + 2 : End + 1;
      Text.remove_prefix(Next);
    }
    Line = TrimControl(Line);
    // A line starting with ";" is a comment, so one with an empty first semicolon field is skipped
    // here and not counted in WithoutAddress.
    if (Line.empty() || Line.front() == ';' || Line.front() == '#') continue;
    // Comment lines above a header do not hide it.
    const bool FirstLine = !SeenHostLine;
    // Set before the address is looked at, so even a first line without an address ends the search
    // for a header.
    SeenHostLine = true;

    THostImportEntry Entry;
    const char Separator = FindFieldSeparator(Line);
    // Tested before "#", which is therefore ordinary text in separated lines: "host,Room #4" keeps
    // the name "Room #4".
    if (Separator != '\0') {
      // Address, display name and tags: further fields are ignored.
      std::vector<std::string> Fields = SplitDelimitedLine(Line, Separator, 3);
      Entry.Address = CleanHostAddress(Fields[0]);
      if (Fields.size() > 1) Entry.DisplayName = std::move(Fields[1]);
      if (Fields.size() > 2) Entry.Tags = SplitTagNames(Fields[2]);
    } else if (const std::size_t Hash = Line.find('#'); Hash != std::string_view::npos) {
      // An address followed by a description comment.
      Entry.Address = CleanHostAddress(SplitDelimitedLine(Line.substr(0, Hash), '\0')[0]);
      Entry.DisplayName = SplitDelimitedLine(Line.substr(Hash + 1), '\0')[0];
    } else {
      Entry.Address = CleanHostAddress(SplitDelimitedLine(Line, '\0')[0]);
    }
    if (Entry.Address.empty()) {
      if (WithoutAddress != nullptr) ++*WithoutAddress;
      continue;
    }
    // A header needs a separator; a lone "Target" on the first line is taken as a host.
    if (FirstLine && Separator != '\0' && IsHeaderWord(Entry.Address, HeaderWords)) continue;
    Entries.push_back(std::move(Entry));
  }
  return Entries;
}

std::string ReadHostImportFile(const std::string& FileName) {
  TFileDescriptor File(OpenRegularFileForReading(FileName));
  struct stat St {};
  // Asks the open descriptor rather than the path, so the size belongs to the file that is read.
  // The limit is tested before the buffer is allocated.
  if (::fstat(File.Get(), &St) != 0) RaiseOSError(errno, "cannot read '" + FileName + "'");
  if (St.st_size > MAX_HOST_IMPORT_FILE_SIZE)
    throw EOSError(EFBIG, "cannot import '" + FileName + "': the file has " + std::to_string(St.st_size) +
                              " bytes, more than the " + std::to_string(MAX_HOST_IMPORT_FILE_SIZE) +
                              " a host list may have");
  std::string Text;
  Text.resize(static_cast<std::size_t>(St.st_size));
  std::size_t Have = 0;
  // The size is read once; a file that grows meanwhile is read up to that size.
  while (Have < Text.size()) {
    const ssize_t N = ::read(File.Get(), Text.data() + Have, Text.size() - Have);
    if (N < 0 && errno == EINTR) continue;
    if (N < 0) RaiseOSError(errno, "cannot read '" + FileName + "'");
    // The file became shorter after its size was taken; the resize below removes the unfilled zero
    // bytes.
    if (N == 0) break;
    Have += static_cast<std::size_t>(N);
  }
  Text.resize(Have);
  return Text;
}

// Adds no hosts but does create missing tags. Both early returns come before that step, so an
// import with nothing new or with too many hosts leaves no tags behind.
THostImportPlan PlanHostImport(THostManager& Hosts, TTagManager& Tags, std::span<const THostImportEntry> Entries) {
  THostImportPlan Plan;
  THostImportResult& Result = Plan.Result;
  // The addresses already monitored, and those taken by earlier entries.
  std::unordered_set<std::string> Known;
  // Points into Entries, which must stay unchanged until the plan is built.
  std::vector<const THostImportEntry*> Fresh;
  int32_t Monitored = 0;
  {
    THostLockGuard Guard(Hosts);
    Monitored = Hosts.GetCount();
    Known.reserve(static_cast<std::size_t>(Monitored) + Entries.size());
    for (int32_t I = 0; I < Monitored; ++I) Known.insert(AsciiLower(Hosts.GetHost(I)->Address));
  }
  for (const THostImportEntry& Entry : Entries) {
    const THostFieldProblem Problem = CheckImportEntry(Entry);
    if (Problem != THostFieldProblem::hpNone) {
      // The conditional yields a reference to one of three counters. Any problem other than
      // invalid text or excess length counts as an invalid address.
      ++(Problem == THostFieldProblem::hpInvalidText ? Result.SkippedInvalidText
         : Problem == THostFieldProblem::hpTooLong   ? Result.SkippedTooLong
                                                     : Result.SkippedInvalidAddress);
      continue;
    }
    // The insert both tests and records the address, so a repeat within the import counts as
    // AlreadyKnown just like a host monitored before.
    if (Known.insert(AsciiLower(Entry.Address)).second)
      Fresh.push_back(&Entry);
    else
      ++Result.AlreadyKnown;
  }
  if (Fresh.empty()) return Plan;
  // Adds in 64 bits so that the sum cannot overflow. The limit is all or nothing: no part of the
  // list is taken.
  if (static_cast<int64_t>(Monitored) + static_cast<int64_t>(Fresh.size()) > MAX_HOST_COUNT) {
    Result.HostLimitExceeded = true;
    return Plan;
  }

  // Tags first (the tag manager's lock is never held with the host lock), each name once.
  std::unordered_map<std::string, int32_t> TagIds;
  std::vector<TNewHost>& New = Plan.NewHosts;
  New.reserve(Fresh.size());
  for (const THostImportEntry* Entry : Fresh) {
    TNewHost Host{Entry->Address, Entry->DisplayName, {}};
    for (const std::string& Name : Entry->Tags) {
      // Caches the id per lower-cased name, so a tag shared by many entries is looked up once. Id
      // 0 records a failed lookup, which is not retried; the host is then added without that tag.
      auto [It, Inserted] = TagIds.try_emplace(AsciiLower(Name), 0);
      if (Inserted) {
        bool Created = false;
        const TTag* Tag = Tags.FindOrCreateByName(Name, Created);
        It->second = Tag != nullptr ? Tag->Id : 0;
        if (Created) ++Result.TagsCreated;
      }
      // Different names might yield the same id, so ids are compared as well as names.
      if (It->second > 0 && std::find(Host.TagIds.begin(), Host.TagIds.end(), It->second) == Host.TagIds.end())
        Host.TagIds.push_back(It->second);
    }
    New.push_back(std::move(Host));
  }
  // The new hosts follow the existing ones: with 12 monitored, the first gets 12. The count dates
  // from the lock block above, so it holds only if no host is added or removed before the plan is
  // written.
  Plan.FirstSortOrder = Monitored;
  return Plan;
}

// When the plan stopped early, NewHosts is empty and AddHosts gets an empty list; the counters in
// the result tell why.
THostImportResult ImportHosts(THostManager& Hosts, TTagManager& Tags, std::span<const THostImportEntry> Entries) {
  THostImportPlan Plan = PlanHostImport(Hosts, Tags, Entries);
  Plan.Result.HostsImported = Hosts.AddHosts(Plan.NewHosts);
  return Plan.Result;
}

std::span<const TSampleHost> SampleHosts() { return SampleTable(); }

// Returns the previous table so that a caller can put it back later. An empty table selects the
// built-in one, so the sample list cannot be emptied this way.
std::span<const TSampleHost> SetSampleHosts(std::span<const TSampleHost> Table) {
  const std::span<const TSampleHost> Previous = SampleTable();
  SampleTable() = Table.empty() ? std::span<const TSampleHost>(BUILT_IN_SAMPLE_HOSTS) : Table;
  return Previous;
}

int32_t AddSampleHosts(THostManager& Hosts) {
  std::vector<TNewHost> New;
  {
    THostLockGuard Guard(Hosts);
    for (const TSampleHost& Sample : SampleHosts()) {
      // The second test catches an address repeated within the sample table, which the host
      // manager does not hold yet.
      const bool Taken = Hosts.FindByAddress(Sample.Address) != nullptr ||
                         std::any_of(New.begin(), New.end(),
                                     [&](const TNewHost& H) { return AsciiSameText(H.Address, Sample.Address); });
      if (!Taken) New.push_back(TNewHost{Sample.Address, Sample.DisplayName, {}});
    }
  }
  // Written after releasing the lock (only this thread adds hosts, so none can slip in between).
  return Hosts.AddHosts(New);
}
