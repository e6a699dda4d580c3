// Host import from text files: one host per line with an optional display name and tags, read
// leniently (a header line, comments, quoting, comma, tab or semicolon separators, URLs, ports
// and "ping ..." command lines are understood), and added to the host manager in one
// transaction. Also the fixed table of sample hosts, which tests replace by loopback addresses.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/Core.HostManager.h"

class TTagManager;

// The largest host file read; a larger one is refused before anything is read.
constexpr int64_t MAX_HOST_IMPORT_FILE_SIZE = 64 << 20;
// The most tags one host carries, however they reach it: typed, imported, loaded or added in bulk.
inline constexpr int32_t MAX_TAGS_PER_HOST = 8;
// The largest host list the program is built for: every host has a ping thread of its own.
constexpr int32_t MAX_HOST_COUNT = 10000;
// The longest address, in bytes: the longest name the DNS allows.
constexpr std::size_t MAX_HOST_ADDRESS_LENGTH = 253;
// The longest display name or tag name, in characters.
constexpr std::size_t MAX_HOST_NAME_LENGTH = 256;

// What is wrong with a host's field, the first problem found in this order.
enum class THostFieldProblem : uint8_t {
  hpNone,
  hpInvalidText,     // a NUL byte or bytes that are not UTF-8
  hpTooLong,         // over MAX_HOST_ADDRESS_LENGTH bytes or MAX_HOST_NAME_LENGTH characters
  hpInvalidAddress,  // neither an IP address nor a host name
};

// An address the engine can monitor: an IPv4 address in dotted-quad form, an IPv6 address
// (with an optional zone of letters, digits, '_', '.' or '-', "fe80::1%eth0"), or a host
// name: labels of 1 to 63 letters, digits, '-' or '_' that neither start nor end with '-',
// joined by dots, an optional final dot, the last label not all digits (so a mistyped IPv4
// address is no name). So an address can never read as a command-line option ("-c").
THostFieldProblem CheckHostAddress(std::string_view Address);
// A display name or a tag name: UTF-8 without NUL bytes, at most MAX_HOST_NAME_LENGTH characters.
THostFieldProblem CheckHostName(std::string_view Name);

// The longest start of Text of at most MaxCharacters characters and MaxBytes bytes that holds
// no NUL byte and nothing that is not UTF-8; it never ends inside a character.
std::string_view ValidUtf8Prefix(std::string_view Text, std::size_t MaxCharacters, std::size_t MaxBytes = SIZE_MAX);
// What the limits keep of a stored name or address that nothing checked on its way in (a row of
// the database): the valid start of at most MAX_HOST_NAME_LENGTH characters, of at most
// MAX_HOST_ADDRESS_LENGTH bytes for an address. A field within the limits comes back whole.
std::string LimitHostName(std::string_view Name);
std::string LimitHostAddress(std::string_view Address);

// One host read from a line.
struct THostImportEntry {
  std::string Address;
  std::string DisplayName;
  std::vector<std::string> Tags;  // distinct (ignoring ASCII letter case), at most MAX_TAGS_PER_HOST
  bool operator==(const THostImportEntry&) const = default;
};

// Removes every character up to code 32 from both ends.
std::string_view TrimControl(std::string_view Text);
// The field separator of a line: ',' when it holds a comma outside double quotes, else '\t',
// else ';', else 0 (none).
char FindFieldSeparator(std::string_view Line);
// Splits Line at Separator outside double quotes; a double quote toggles quoting, two inside
// quotes give one literal quote; each field is trimmed. Separator 0 gives the whole line as one
// field. Always at least one field, and at most MaxFields (at least 1): the rest of the line is
// not read, so a line of separators costs no more than the fields its reader uses.
std::vector<std::string> SplitDelimitedLine(std::string_view Line, char Separator,
                                            std::size_t MaxFields = SIZE_MAX);
// The bare host of an address written as a URL, a "ping", "traceroute" or "tracert" command
// line, with a path or a port; a bracketed IPv6 address loses its brackets, an unbracketed one
// stays whole.
std::string CleanHostAddress(std::string_view Text);
// The words a header line's first field may read: the English ones and the translations of
// "Address", "Name" and "Target" in the current interface language.
std::vector<std::string> HostImportHeaderWords();
// Every host line of Text (UTF-8, lines ending in CR, LF or both, a leading byte-order mark
// dropped), in file order; comments, blank lines and lines without an address are left out, and
// so is the first other line when it has a separator and its address field is a header word.
// Duplicates are kept (ImportHosts skips them). WithoutAddress, when given, receives the number
// of other lines left out because no address remained of them.
std::vector<THostImportEntry> ParseHostImportText(std::string_view Text,
                                                  std::span<const std::string> HeaderWords,
                                                  int32_t* WithoutAddress = nullptr);

// Reads a host file whole: a regular file of at most MAX_HOST_IMPORT_FILE_SIZE bytes; anything
// else raises EOSError naming the file.
std::string ReadHostImportFile(const std::string& FileName);

struct THostImportResult {
  int32_t HostsImported = 0;
  int32_t TagsCreated = 0;
  // Entries left out because of a field, by the problem found (CheckHostAddress on the
  // address, CheckHostName on the display name and every tag; the worst problem of the entry's
  // fields in the enumeration's order counts).
  int32_t SkippedInvalidText = 0;
  int32_t SkippedTooLong = 0;
  int32_t SkippedInvalidAddress = 0;
  int32_t AlreadyKnown = 0;  // entries skipped: a host or an earlier entry has the address
  // The new hosts would have taken the list past MAX_HOST_COUNT: nothing was added.
  bool HostLimitExceeded = false;
};

// Adds the valid entries whose address no host has yet (ignoring ASCII letter case; an entry
// earlier in the list counts), with their display names and tags: tags are found by name or
// created (counted), then every new host and its tags are written in one transaction
// (AddHosts). Invalid entries are skipped and counted. When the new hosts would take the list
// past MAX_HOST_COUNT, nothing is added, no tag is created and HostLimitExceeded is set. Main
// thread only (only it adds hosts, so the look-up stays true until the write).
THostImportResult ImportHosts(THostManager& Hosts, TTagManager& Tags,
                              std::span<const THostImportEntry> Entries);

// ImportHosts up to the write, for a window that writes the rows while its loop runs: the
// counts (HostsImported still 0) and the hosts to add (none when HostLimitExceeded), their tags
// found or created, and the list position of the first. Main thread only; the hosts are then
// written and joined to the list with THostManager::WriteNewHosts and JoinNewHosts.
struct THostImportPlan {
  THostImportResult Result;
  std::vector<TNewHost> NewHosts;
  int32_t FirstSortOrder = 0;
};
THostImportPlan PlanHostImport(THostManager& Hosts, TTagManager& Tags, std::span<const THostImportEntry> Entries);

// A sample host: an address and its display name.
struct TSampleHost {
  const char* Address;
  const char* DisplayName;
};
// The table "Add Sample Hosts" adds: the built-in public hosts unless a test has replaced it.
std::span<const TSampleHost> SampleHosts();
// Replaces the table (tests use loopback addresses) and returns the previous one; the entries
// must outlive their use. An empty span puts the built-in table back.
std::span<const TSampleHost> SetSampleHosts(std::span<const TSampleHost> Table);
// Adds, in table order, every sample host whose address no host has yet; returns the count.
int32_t AddSampleHosts(THostManager& Hosts);
