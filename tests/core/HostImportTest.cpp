// Host import from text files: address cleaning, line splitting and whole files as tables of
// fixtures (header lines, quoting, comments, IPv6, separators, tags, line ends); the import into
// a real database (duplicates, created tags, 10,000 lines in one transaction that a failure
// rolls back whole, hostile lines skipped and counted, no list past 10,000 hosts); the field
// checks; the bounded file reader; the sample hosts through a loopback table.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <string>
#include <vector>

#include "core/Core.Host.h"
#include "core/Core.HostImport.h"
#include "core/Core.HostManager.h"
#include "core/Core.Tag.h"
#include "core/Core.TagManager.h"
#include "core/OSUtil.h"
#include "core/General.SQLiteDB.h"
#include "support/ExceptionText.h"
#include "HostsDbFixture.h"

namespace {

// Cleaning takes wrappers off but rejects nothing: an unfinished "[unclosed" or a port that is no
// number comes back as it was. Nothing usable left gives an empty string, which
// ParseHostImportText then counts as a line without an address. Whether the result is an address
// at all is for CheckHostAddress to say.
TEST(HostImportTest, CleansAddresses) {
  struct TRow {
    const char* Text;
    const char* Want;
    const char* Why;
  };
  const TRow Rows[] = {
      {"  127.0.0.1 ", "127.0.0.1", "trimmed"},
      {"https://www.example.test:8443/a/b?c", "www.example.test", "scheme, port and path"},
      {"http://[::1]:8080/x", "::1", "a bracketed IPv6 address with a port and a path"},
      {"[fe80::1%lo]", "fe80::1%lo", "brackets without a port"},
      {"::1", "::1", "an unbracketed IPv6 address stays whole"},
      {"2001:db8::5", "2001:db8::5", "more than one colon: no port"},
      {"127.0.0.1:80", "127.0.0.1", "an IPv4 address with a port"},
      {"host.test:http", "host.test:http", "a port must be a number"},
      {"host.test:", "host.test:", "an empty port is no port"},
      {"ping 127.0.0.2", "127.0.0.2", "a ping command line"},
      {"PING   127.0.0.2", "127.0.0.2", "the command in any letter case, blanks after it trimmed"},
      {"traceroute host.test", "host.test", "traceroute"},
      {"tracert host.test", "host.test", "tracert"},
      {"pinger.test", "pinger.test", "only the command followed by a blank"},
      {"https:///path", "", "only a scheme and a path"},
      {"[unclosed", "[unclosed", "an opening bracket without its end"},
  };
  for (const TRow& R : Rows) {
    // Why names the row in the message of a failed check; without it a failure inside the loop
    // would not say which row broke.
    SCOPED_TRACE(R.Why);
    EXPECT_EQ(CleanHostAddress(R.Text), R.Want);
  }
}

TEST(HostImportTest, SplitsLinesAtTheSeparatorOutsideQuotes) {
  struct TRow {
    const char* Line;
    // '\0' stands for "no separator", the value FindFieldSeparator gives for a line without one,
    // so its result can be handed straight to SplitDelimitedLine.
    char Separator;
    std::vector<std::string> Fields;
    const char* Why;
  };
  // The third row is the text "say ""hi""",x: the first quote opens the field, each pair of quotes
  // gives one, and of the three quotes in a row the last one closes the field. The comma after it
  // therefore separates again.
  const TRow Rows[] = {
      {"a, b ,c", ',', {"a", "b", "c"}, "fields trimmed"},
      {"\"a,b\",c", ',', {"a,b", "c"}, "a quoted separator stays in its field"},
      {"\"say \"\"hi\"\"\",x", ',', {"say \"hi\"", "x"}, "two quotes inside quotes give one"},
      {"a,,", ',', {"a", "", ""}, "empty fields"},
      {"a\tb", '\t', {"a", "b"}, "tabs"},
      {"a;b", '\0', {"a;b"}, "no separator: one field"},
      {"", ',', {""}, "an empty line gives one empty field"},
  };
  for (const TRow& R : Rows) {
    SCOPED_TRACE(R.Why);
    EXPECT_EQ(SplitDelimitedLine(R.Line, R.Separator), R.Fields);
  }
  EXPECT_EQ(FindFieldSeparator("a\tb,c"), ',') << "a comma wins over a tab";
  EXPECT_EQ(FindFieldSeparator("\"a,b\"\tc"), '\t') << "a quoted comma does not count";
  EXPECT_EQ(FindFieldSeparator("a;b\"\t\""), ';') << "nor a quoted tab";
  // A blank is not a separator, so a name or a command line with blanks stays one field.
  EXPECT_EQ(FindFieldSeparator("a b"), '\0');
}

// The separator is chosen for each line on its own: in the tab row the first line splits at tabs,
// while the second holds a comma too and so keeps its tab inside the address. Such an address is
// let through here and refused later by the field checks.
TEST(HostImportTest, ParsesFiles) {
  using E = THostImportEntry;
  struct TRow {
    std::string Text;
    std::vector<E> Want;
    const char* Why;
    // Rows that leave this out expect no such line. Blank lines, comments and the header do not
    // count; a line such as ",no address", or one whose address cleans to nothing, does.
    int32_t WithoutAddress = 0;  // lines counted as left out for want of an address
  };
  // In the row with many tags, "A" repeats "a" and the gap between two bars is empty, so neither
  // takes one of the eight places: a to h fill them and i is dropped. In the row of mixed line
  // ends, the CR after an LF ends an empty line of its own, which gives no entry.
  const TRow Rows[] = {
      {"Address,Name,Tags\n127.0.0.1,Web,prod|eu\n", {{"127.0.0.1", "Web", {"prod", "eu"}}},
       "a header line is skipped; tags split at bars"},
      {"host name;display\n127.0.0.1;x\n", {{"127.0.0.1", "x", {}}}, "header words ignore letter case"},
      {"127.0.0.1,first\nAddress,Name\n", {{"127.0.0.1", "first", {}}, {"Address", "Name", {}}},
       "only the first non-empty line can be a header"},
      {"Address\n127.0.0.1\n", {{"Address", "", {}}, {"127.0.0.1", "", {}}},
       "a first line without a separator is no header"},
      {"\xEF\xBB\xBFIP,Name\r\n127.0.0.3,A\r\n", {{"127.0.0.3", "A", {}}}, "a byte-order mark before the header"},
      {"# hosts\n; more\n\n   \n127.0.0.1\n", {{"127.0.0.1", "", {}}}, "comment and blank lines"},
      {"# hosts\nTarget;Name\n127.0.0.1;x\n", {{"127.0.0.1", "x", {}}}, "a comment above the header"},
      {"127.0.0.1 # the loopback\n", {{"127.0.0.1", "the loopback", {}}}, "a description after #"},
      {"\"127.0.0.1,x\",y\n", {{"127.0.0.1,x", "y", {}}}, "a quoted comma belongs to the address field"},
      {"::1\n[::1]:80,v6\nhttp://[fe80::2]/\n", {{"::1", "", {}}, {"::1", "v6", {}}, {"fe80::2", "", {}}},
       "IPv6 forms; duplicates are left to the import"},
      {"127.0.0.1\tTab Name\tt1\n127.0.0.2\tx,y\n", {{"127.0.0.1", "Tab Name", {"t1"}}, {"127.0.0.2\tx", "y", {}}},
       "tab-separated; a line with both splits at commas"},
      {"a\rb\r\nc\n\rd", {{"a", "", {}}, {"b", "", {}}, {"c", "", {}}, {"d", "", {}}}, "CR, CR LF, LF line ends"},
      {"ping 127.0.0.9;pinged\n", {{"127.0.0.9", "pinged", {}}}, "semicolon-separated command line"},
      {"h,n, a | A |b||c|d|e|f|g|h|i\n", {{"h", "n", {"a", "b", "c", "d", "e", "f", "g", "h"}}},
       "tags trimmed, empty and repeated names skipped, the first eight kept"},
      {",no address\nhttps:///x,y\n", {}, "lines without an address", 2},
      {"Address,Name\n,nameless\n127.0.0.1\n", {{"127.0.0.1", "", {}}}, "a header is no line without an address", 1},
      {"", {}, "an empty file"},
  };
  const std::vector<std::string> Words = HostImportHeaderWords();
  for (const TRow& R : Rows) {
    SCOPED_TRACE(R.Why);
    // No row expects -1, so a parser that returns without setting the count fails the check below,
    // even where the right count is 0.
    int32_t WithoutAddress = -1;
    EXPECT_EQ(ParseHostImportText(R.Text, Words, &WithoutAddress), R.Want);
    EXPECT_EQ(WithoutAddress, R.WithoutAddress);
  }
}

// The longest lines a host file may hold, made of the characters the reader looks at: each must
// be read once, into no more than the three fields a line uses.
TEST(HostImportTest, ReadsHugeLinesOfSeparatorsQuotesAndBars) {
  using E = THostImportEntry;
  // The largest size a file may have, so the first two rows below are texts of exactly the
  // greatest length the file reader lets through.
  const std::size_t Mib64 = static_cast<std::size_t>(MAX_HOST_IMPORT_FILE_SIZE);
  const std::size_t Mib16 = 16 << 20;
  const std::size_t Million = 1000000;
  // Reserving the full length first keeps the building of these texts to one allocation, however
  // many pieces are added.
  const auto Repeat = [](std::string_view Piece, std::size_t Count) {
    std::string Out;
    Out.reserve(Piece.size() * Count);
    for (std::size_t I = 0; I < Count; ++I) Out += Piece;
    return Out;
  };
  std::string ManyTags = "h,n,";
  // The names run from t0 to t9 and then repeat. The first eight, t0 to t7, fill the places a host
  // has for tags, so the remaining 999,992 pieces must change nothing.
  for (std::size_t I = 0; I < Million; ++I) ManyTags += "t" + std::to_string(I % 10) + "|";
  struct TRow {
    std::string Text;
    std::vector<E> Want;
    const char* Why;
    int32_t WithoutAddress = 0;
  };
  // For the million quotes, the first opens the field and the last closes it; the 999,998 between
  // them are 499,999 pairs, each giving one quote, hence Million / 2 - 1. In the row of hashes the
  // first # only starts the description, so all of the million after it belong to the name.
  const TRow Rows[] = {
      {std::string(Mib64, 'a'), {{std::string(Mib64, 'a'), "", {}}}, "one line of 64 MiB"},
      {"h" + std::string(Mib64 - 1, ','), {{"h", "", {}}}, "a line of 64 MiB of commas"},
      {"h" + std::string(Mib16, '\t') + "t", {{"h", "", {}}}, "a line of 16 MiB of tabs"},
      {std::string(Mib16, ','), {}, "commas only: no address", 1},
      {"h," + std::string(Million, '"'), {{"h", std::string(Million / 2 - 1, '"'), {}}}, "a million quotes"},
      {std::string(Million, '"') + ",n", {{std::string(Million / 2 - 1, '"'), "n", {}}},
       "a million quotes before a comma"},
      {"h,n," + std::string(Million, '|'), {{"h", "n", {}}}, "a million bars"},
      {ManyTags, {{"h", "n", {"t0", "t1", "t2", "t3", "t4", "t5", "t6", "t7"}}}, "a million tags"},
      {"h #" + std::string(Million, '#'), {{"h", std::string(Million, '#'), {}}}, "a million hashes after an address"},
      {Repeat("\r\n", Million), {}, "a million empty lines"},
      {Repeat(",\n", 100000), {}, "100000 lines without an address", 100000},
  };
  const std::vector<std::string> Words = HostImportHeaderWords();
  for (const TRow& R : Rows) {
    SCOPED_TRACE(R.Why);
    int32_t WithoutAddress = -1;
    // Compared inside EXPECT_TRUE, since EXPECT_EQ would print both values when they differ, and
    // here each may hold 64 MiB.
    EXPECT_TRUE(ParseHostImportText(R.Text, Words, &WithoutAddress) == R.Want);
    EXPECT_EQ(WithoutAddress, R.WithoutAddress);
  }
  // The third argument caps the number of fields. What follows the last one is dropped, not joined
  // to it: the third field is "c", not "c,d,e".
  EXPECT_EQ(SplitDelimitedLine("a,b,c,d,e", ',', 3), (std::vector<std::string>{"a", "b", "c"}));
  EXPECT_EQ(SplitDelimitedLine("\"a,b\",c", ',', 1), std::vector<std::string>{"a,b"});
  // Without the cap this line would give 67,108,865 empty strings, one more than it has commas.
  EXPECT_EQ(SplitDelimitedLine(std::string(Mib64, ','), ',', 3).size(), 3u);
}

TEST(HostImportTest, ChecksAddressesAndNames) {
  using P = THostFieldProblem;
  const std::string Label63(63, 'a');
  // 63 + 1 + 63 + 1 + 63 + 1 + 61 = 253 bytes. One more letter makes the last label 62 long, still
  // a valid label, so the row with 254 bytes can only fail for the length of the whole name.
  const std::string Name253 = Label63 + "." + Label63 + "." + Label63 + "." + std::string(61, 'b');
  // The rows keep two kinds of refusal apart: hpInvalidText for a NUL or malformed UTF-8,
  // hpInvalidAddress for sound text that is neither an IP address nor a host name. The NUL row
  // gives its length, 11, because a string made from the bare literal would end at the NUL and
  // pass as 127.0.0.1. Brackets are refused as the check expects an address that is cleaned
  // already.
  const struct {
    std::string Address;
    P Want;
    const char* Why;
  } Addresses[] = {
      {"127.0.0.1", P::hpNone, "IPv4"},
      {"::1", P::hpNone, "IPv6"},
      {"fe80::1%lo", P::hpNone, "IPv6 with an interface as zone"},
      {"fe80::1%2", P::hpNone, "IPv6 with a number as zone"},
      {"fe80::1%", P::hpInvalidAddress, "an empty zone"},
      {"fe80::1%a b", P::hpInvalidAddress, "a blank in the zone"},
      {"www.example.test", P::hpNone, "a host name"},
      {"LOCALHOST", P::hpNone, "one label in capitals"},
      {"a-b_c.9x.test.", P::hpNone, "hyphen, underscore, leading digit, final dot"},
      {Name253, P::hpNone, "253 bytes"},
      {Name253 + "b", P::hpTooLong, "254 bytes"},
      {std::string(62914560, 'a'), P::hpTooLong, "60 MiB"},
      {Label63 + "a.test", P::hpInvalidAddress, "a label of 64 characters"},
      {"-c", P::hpInvalidAddress, "an option"},
      {"host-.test", P::hpInvalidAddress, "a label ending in a hyphen"},
      {"a..b", P::hpInvalidAddress, "an empty label"},
      {".a", P::hpInvalidAddress, "a leading dot"},
      {"a.b..", P::hpInvalidAddress, "two final dots"},
      {"256.1.1.1", P::hpInvalidAddress, "no IPv4 address and no name either"},
      {"1.2.3", P::hpInvalidAddress, "a short dotted number"},
      {"127.0.0.1,x", P::hpInvalidAddress, "a comma"},
      {"127.0.0.2\tx", P::hpInvalidAddress, "a tab"},
      {"[::1]", P::hpInvalidAddress, "brackets"},
      {"h\xC3\xB4te.test", P::hpInvalidAddress, "UTF-8 letters are no host name"},
      {std::string("127.0.0.1\0x", 11), P::hpInvalidText, "a NUL byte"},
      {"bad\xFF.test", P::hpInvalidText, "a byte that is not UTF-8"},
      {"\xC0\xAE.test", P::hpInvalidText, "an overlong form"},
      {"\xED\xA0\x80.test", P::hpInvalidText, "a surrogate"},
      {"a\xC3", P::hpInvalidText, "a cut sequence"},
  };
  for (const auto& R : Addresses) {
    SCOPED_TRACE(R.Why);
    EXPECT_EQ(CheckHostAddress(R.Address), R.Want);
  }
  // The limit for names counts characters, not bytes: 256 characters of three bytes each, 768
  // bytes in all, still pass, while 257 single-byte ones do not. An address is limited to 253
  // bytes.
  const struct {
    std::string Name;
    P Want;
    const char* Why;
  } Names[] = {
      {"", P::hpNone, "empty"},
      {"Caf\xC3\xA9 r\xC3\xA9seau", P::hpNone, "UTF-8"},
      {std::string(256, 'n'), P::hpNone, "256 characters"},
      {std::string(257, 'n'), P::hpTooLong, "257 characters"},
      {[] {
         std::string Text;
         for (int I = 0; I < 256; ++I) Text += "\xE2\x82\xAC";
         return Text;
       }(),
       P::hpNone, "256 characters of 3 bytes each"},
      {std::string(20971520, 'n'), P::hpTooLong, "20 MiB"},
      {std::string("a\0b", 3), P::hpInvalidText, "a NUL byte"},
      {"\xF4\x90\x80\x80", P::hpInvalidText, "past U+10FFFF"},
  };
  for (const auto& R : Names) {
    SCOPED_TRACE(R.Why);
    EXPECT_EQ(CheckHostName(R.Name), R.Want);
  }
}

class HostImportDbTest : public THostsDbTest {
 protected:
  // Gives copies of the addresses in list order, so that a test can compare them after the lock is
  // released. The guard spans the whole loop, as the count and the indexes belong together only
  // while the list cannot change.
  static std::vector<std::string> Addresses() {
    std::vector<std::string> Out;
    THostManager& M = HostManager();
    THostLockGuard Guard(M);
    for (int32_t I = 0; I < M.GetCount(); ++I) Out.push_back(M.GetHost(I)->Address);
    return Out;
  }
};

TEST_F(HostImportDbTest, ImportsNewHostsWithTagsAndSkipsKnownAddresses) {
  // This host takes the first place in the list, which is why the first imported one is expected
  // at sort order 1 below.
  HostManager().Add("127.0.0.1", "existing");
  bool Created = false;
  // Made before the import, so PROD in the file must find this tag and not add to TagsCreated.
  const int32_t Prod = TagManager().FindOrCreateByName("prod", Created)->Id;
  const std::string Text =
      "Address,Name,Tags\n"
      "127.0.0.1,again,x\n"      // monitored already (the tag x is not created for it)
      "127.0.0.2,Web,PROD|eu\n"  // an existing tag in other letter case, a new one
      "LOCALHOST,local,eu\n"
      "localhost,dup,y\n"        // an earlier line of the file counts
      "::1,six\n";
  const THostImportResult R = ImportHosts(HostManager(), TagManager(), ParseHostImportText(Text, HostImportHeaderWords()));
  EXPECT_EQ(R.HostsImported, 3);
  // The tags x and y stand only on lines that are skipped as known, so they are never created.
  EXPECT_EQ(R.TagsCreated, 1) << "only eu";
  EXPECT_EQ(R.AlreadyKnown, 2) << "127.0.0.1 monitored, localhost earlier in the file";
  // The first spelling of an address is the one stored: LOCALHOST keeps its capitals, and the
  // later localhost counts as the same host.
  EXPECT_EQ(Addresses(), (std::vector<std::string>{"127.0.0.1", "127.0.0.2", "LOCALHOST", "::1"}));
  EXPECT_EQ(TagManager().FindByName("x"), nullptr);
  const int32_t Eu = TagManager().FindByName("eu")->Id;
  {
    // The pointer belongs to the manager's list, so it is used only inside this block, while the
    // lock is held.
    THostLockGuard Guard(HostManager());
    const THost* Web = HostManager().FindByAddress("127.0.0.2");
    EXPECT_EQ(Web->DisplayName, "Web");
    EXPECT_EQ(Web->TagIds, (TIntegerList{Prod, Eu}));
    EXPECT_EQ(Web->SortOrder, 1);
  }

  // What was stored reads back the same after a restart.
  Restart();
  TagManager().LoadFromDB();
  HostManager().LoadFromDB();
  EXPECT_EQ(Addresses(), (std::vector<std::string>{"127.0.0.1", "127.0.0.2", "LOCALHOST", "::1"}));
  EXPECT_EQ(HostTagRows().size(), 3u);

  // The same file again brings nothing new.
  const THostImportResult Again =
      ImportHosts(HostManager(), TagManager(), ParseHostImportText(Text, HostImportHeaderWords()));
  EXPECT_EQ(Again.HostsImported, 0);
  EXPECT_EQ(Again.TagsCreated, 0);
  EXPECT_EQ(Again.AlreadyKnown, 5) << "every line";
}

std::string TenThousandLines() {
  std::string Text = "Host,Name,Tags\n";
  for (int I = 0; I < 10000; ++I)
    Text += "10." + std::to_string(I / 256) + "." + std::to_string(I % 256) + ".1,host " + std::to_string(I) +
            ",bulk|group" + std::to_string(I % 4) + "\n";
  return Text;
}

TEST_F(HostImportDbTest, TenThousandLinesGoInOneTransactionThatAFailureRollsBackWhole) {
  const std::vector<THostImportEntry> Entries = ParseHostImportText(TenThousandLines(), HostImportHeaderWords());
  ASSERT_EQ(Entries.size(), 10000u);

  // A row the database refuses half-way: nothing of the import stays, neither rows nor hosts.
  ExecSQL("CREATE TRIGGER REFUSE BEFORE INSERT ON HOST WHEN NEW.ADDRESS = '10.19.136.1' "
          "BEGIN SELECT RAISE(ABORT, 'refused'); END");
  // The trigger refuses the entry numbered 5000, so 5,000 entries come before it in the file; the
  // checks below would find their rows if each were committed by itself.
  EXPECT_THROW(ImportHosts(HostManager(), TagManager(), Entries), ESQLiteException);
  EXPECT_EQ(CountRows("SELECT COUNT(*) FROM HOST"), 0);
  EXPECT_EQ(CountRows("SELECT COUNT(*) FROM HOST_TAG"), 0);
  // The list in memory must be as empty as the table, or the second attempt would take its hosts
  // for known ones.
  EXPECT_TRUE(Addresses().empty());
  ExecSQL("DROP TRIGGER REFUSE");

  const THostImportResult R = ImportHosts(HostManager(), TagManager(), Entries);
  EXPECT_EQ(R.HostsImported, 10000);
  // Tags are stored outside the transaction for the hosts, so the five made by the failed attempt
  // remain and are found again here.
  EXPECT_EQ(R.TagsCreated, 0) << "the tags were made by the failed attempt";
  EXPECT_EQ(CountRows("SELECT COUNT(*) FROM HOST"), 10000);
  EXPECT_EQ(CountRows("SELECT COUNT(*) FROM HOST_TAG"), 20000);
  EXPECT_EQ(CountRows("SELECT COUNT(DISTINCT SORT_ORDER) FROM HOST"), 10000);
  // Held to the end of the test, so the row counts come before it: a thread that holds the host
  // lock may not use the database.
  THostLockGuard Guard(HostManager());
  const THost* Last = HostManager().FindByAddress("10.39.15.1");
  ASSERT_NE(Last, nullptr);
  EXPECT_EQ(Last->DisplayName, "host 9999");
  EXPECT_EQ(HostManager().FindById(Last->Id), Last) << "indexed by id";
}

TEST_F(HostImportDbTest, HostileLinesAreSkippedAndCounted) {
  // About 90 MiB, more than a file may hold; the parser takes it because that bound is kept by
  // ReadHostImportFile, which is not used here. The line with the NUL gives its length, 16, or the
  // literal would end at the NUL.
  const std::string Text = "127.0.0.1,good,ok\n" +
                           std::string(62914560, 'a') + "\n" +                  // a 60 MiB line
                           std::string(10485760, 'b') + ".test,ten MiB\n" +      // a 10 MiB address
                           "127.0.0.2," + std::string(20971520, 'n') + "\n" +   // a 20 MiB name
                           "127.0.0.3,name," + std::string(300, 't') + "\n" +   // a tag too long
                           std::string("127.0.0.4\0x,nul\n", 16) +              // NUL in the address
                           "127.0.0.5,n\xFF\n" +                                // invalid UTF-8 in the name
                           "127.0.0.6,name,t\xC0\xAF\n" +                        // and in a tag
                           "-c,option\n"
                           "ping -c 5 127.0.0.7\n"
                           "256.0.0.1,not an address\n"
                           "host.test,fine\n";
  const THostImportResult R = ImportHosts(HostManager(), TagManager(), ParseHostImportText(Text, HostImportHeaderWords()));
  EXPECT_EQ(R.HostsImported, 2);
  // The line of 60 MiB, the address of 10 MiB, the name of 20 MiB and the tag of 300 characters. A
  // bad tag costs the whole host, not just the tag. With three lines each for text and address and
  // two imported, all twelve lines are accounted for.
  EXPECT_EQ(R.SkippedTooLong, 4);
  EXPECT_EQ(R.SkippedInvalidText, 3);
  EXPECT_EQ(R.SkippedInvalidAddress, 3);
  EXPECT_FALSE(R.HostLimitExceeded);
  EXPECT_EQ(Addresses(), (std::vector<std::string>{"127.0.0.1", "host.test"}));
  EXPECT_EQ(R.TagsCreated, 1) << "only the tag of a stored host";
  EXPECT_EQ(TagManager().FindByName(std::string(300, 't')), nullptr);
}

TEST_F(HostImportDbTest, AnImportPastTheLargestListIsRefusedWhole) {
  const std::vector<THostImportEntry> Entries = ParseHostImportText(TenThousandLines(), HostImportHeaderWords());
  HostManager().Add("127.0.0.1", "already there");
  const THostImportResult Over = ImportHosts(HostManager(), TagManager(), Entries);
  EXPECT_TRUE(Over.HostLimitExceeded) << "10,000 new hosts beside one";
  EXPECT_EQ(Over.HostsImported, 0);
  // The limit is checked before any tag is made, unlike a failure while rows are written, which
  // leaves the new tags behind.
  EXPECT_EQ(Over.TagsCreated, 0);
  EXPECT_EQ(CountRows("SELECT COUNT(*) FROM HOST"), 1);
  EXPECT_EQ(CountRows("SELECT COUNT(*) FROM TAG"), 0) << "no tag is made for a refused import";

  // Known addresses do not count against the limit: up to exactly 10,000 hosts is fine.
  const std::vector<THostImportEntry> Fits(Entries.begin() + 1, Entries.end());
  // Fits lacks the first entry, so its 9,999 new hosts and the one already there make exactly
  // 10,000.
  const THostImportResult Fit = ImportHosts(HostManager(), TagManager(), Fits);
  EXPECT_FALSE(Fit.HostLimitExceeded);
  EXPECT_EQ(Fit.HostsImported, 9999);
  EXPECT_EQ(CountRows("SELECT COUNT(*) FROM HOST"), MAX_HOST_COUNT);
  // Of these 10,000 entries 9,999 are known by now; the one left out of Fits would be host 10,001,
  // and it alone is enough to refuse the import.
  const THostImportResult Again = ImportHosts(HostManager(), TagManager(), Entries);
  EXPECT_TRUE(Again.HostLimitExceeded) << "one more";
  EXPECT_EQ(CountRows("SELECT COUNT(*) FROM HOST"), MAX_HOST_COUNT);
  const THostImportResult Known = ImportHosts(HostManager(), TagManager(), Fits);
  EXPECT_FALSE(Known.HostLimitExceeded) << "nothing new";
  EXPECT_EQ(Known.HostsImported, 0);
}

TEST_F(HostImportDbTest, ReadsOnlyBoundedRegularFiles) {
  const std::string Folder = FHome.Root();
  const std::string Plain = Folder + "/hosts.txt";
  // The temporary stream is closed at the end of this statement, so the text is in the file before
  // the next line reads it.
  std::ofstream(Plain) << "127.0.0.1\n";
  EXPECT_EQ(ReadHostImportFile(Plain), "127.0.0.1\n");

  const std::string Fifo = Folder + "/fifo";
  // Nothing ever writes to this FIFO, so a reader that opened it in the ordinary blocking way
  // would wait forever instead of reporting an error.
  ASSERT_EQ(::mkfifo(Fifo.c_str(), 0600), 0);
  EXPECT_NE(ExceptionText([&] { ReadHostImportFile(Fifo); }).find("is not a regular file"), std::string::npos);
  EXPECT_NE(ExceptionText([&] { ReadHostImportFile(Folder + "/missing.txt"); }).find("cannot open"), std::string::npos);

  const std::string Huge = Folder + "/huge.txt";
  {
    const int Fd = ::open(Huge.c_str(), O_CREAT | O_WRONLY, 0600);
    ASSERT_GE(Fd, 0);
    // One byte past the limit, the smallest size that must be refused.
    ASSERT_EQ(::ftruncate(Fd, MAX_HOST_IMPORT_FILE_SIZE + 1), 0);  // sparse: nothing is written
    ::close(Fd);
  }
  EXPECT_NE(ExceptionText([&] { ReadHostImportFile(Huge); }).find("more than the"), std::string::npos);
}

TEST_F(HostImportDbTest, SampleHostsComeFromAReplaceableTable) {
  EXPECT_EQ(SampleHosts().size(), 10u) << "the built-in table";
  // Static, so that the rows outlive every span that refers to them; a span does not own its
  // table.
  static constexpr TSampleHost Loopback[] = {
      {"127.0.0.1", "Loopback one"}, {"127.0.0.2", "Loopback two"}, {"::1", "Loopback six"}};
  const auto Previous = SetSampleHosts(Loopback);
  // Puts the former table back when the test ends, also when it is left early, so that later tests
  // in the same process do not get the loopback hosts.
  struct TRestore {
    std::span<const TSampleHost> Table;
    ~TRestore() { SetSampleHosts(Table); }
  } Restore{Previous};
  HostManager().Add("127.0.0.2", "mine");
  // Three rows less the known 127.0.0.2. The two new hosts follow it in the order of the table,
  // and the host already there keeps its own name.
  EXPECT_EQ(AddSampleHosts(HostManager()), 2);
  EXPECT_EQ(Addresses(), (std::vector<std::string>{"127.0.0.2", "127.0.0.1", "::1"}));
  EXPECT_EQ(AddSampleHosts(HostManager()), 0) << "every address is known now";
  {
    THostLockGuard Guard(HostManager());
    EXPECT_EQ(HostManager().FindByAddress("127.0.0.2")->DisplayName, "mine");
    EXPECT_EQ(HostManager().FindByAddress("::1")->DisplayName, "Loopback six");
  }
  SetSampleHosts({});
  EXPECT_EQ(SampleHosts().size(), 10u) << "an empty table puts the built-in one back";
}

}  // namespace
