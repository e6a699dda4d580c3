/*
 * Checks the probe list of a host: reading it from stored JSON and writing it back, building URLs
 * and timeouts, and judging and summarising results. Most tests are tables whose rows each start
 * from a fresh list, with the row's reason shown on failure. Loading repairs single bad values but
 * drops everything when the text as a whole is invalid; entries of an unknown kind are kept aside
 * and written back. The last test follows a running list and an edited copy, where configuration
 * comes from the copy and the state of unchanged probes stays with the running list.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/Core.HostCheck.h"

namespace {

using enum TCheckKind;
using enum TCheckScheme;
using enum TCheckMethod;
using enum TCheckOutcome;

// The configuration of one probe as the tests compare it.
struct TCheckView {
  int32_t Id;
  TCheckKind Kind;
  int32_t Port;
  TCheckScheme Scheme;
  std::string Path;
  TCheckMethod Method;
  int32_t Status;
  std::string Contains;
  // The defaulted comparison covers every field, so a field added to the view is compared without
  // further work. Outcome, failure count and due time are absent on purpose: loading is judged by
  // configuration alone.
  bool operator==(const TCheckView&) const = default;
};

// List order is kept, so comparing two results also checks the order of the probes.
std::vector<TCheckView> Views(const THostChecks& Checks) {
  std::vector<TCheckView> Out;
  for (const auto& C : Checks.Items)
    Out.push_back({C->Id, C->Kind, C->Port, C->Scheme, C->Path, C->Method, C->ExpectedStatus, C->ExpectedText});
  return Out;
}

// A TCP probe still carries the HTTP fields at their defaults, and the view compares them too.
TCheckView Tcp(int32_t Id, int32_t Port) { return {Id, ckTcp, Port, csHttp, "/", cmGet, 200, ""}; }

TEST(HostCheckJson, LoadReadsDefaultsClampsAndRepairs) {
  struct TRow {
    std::string Text;
    std::vector<TCheckView> Expected;
    // NextId ends one above the largest id in use unless the stored value is higher. Two probes
    // with id 5 become 5 and 6, giving 7. With a stored 9 and one valid id 4, the other two get 5
    // and 6, and 9 stays.
    int32_t NextId, Interval;
    const char* Why;
  } const Rows[] = {
      {R"({"checks":[{"id":1,"kind":"tcp"}]})", {Tcp(1, 443)}, 2, 30, "TCP without port reads 443"},
      {R"({"checks":[{"id":1,"kind":"http","scheme":"https"}]})",
       {{1, ckHttp, 443, csHttps, "/", cmGet, 200, ""}}, 2, 30, "HTTPS without port reads 443"},
      {R"({"checks":[{"id":1,"kind":"http"}]})", {{1, ckHttp, 80, csHttp, "/", cmGet, 200, ""}}, 2, 30,
       "HTTP without port reads 80"},
      {R"({"checks":[{"id":1,"kind":"http","status":42}]})", {{1, ckHttp, 80, csHttp, "/", cmGet, 100, ""}},
       2, 30, "status below 100 clamps"},
      {R"({"checks":[{"id":1,"kind":"http","status":700}]})", {{1, ckHttp, 80, csHttp, "/", cmGet, 599, ""}},
       2, 30, "status above 599 clamps"},
      {R"({"interval":0,"checks":[{"id":1,"kind":"tcp","port":70000}]})", {Tcp(1, 65535)}, 2, 1,
       "interval 0 reads 1, port 70000 reads 65535"},
      {R"({"interval":999999,"nextId":-4,"checks":[]})", {}, 1, 86400, "interval and nextId clamp"},
      {R"({"checks":[{"id":5,"kind":"tcp","port":1},{"id":5,"kind":"tcp","port":2}]})",
       {Tcp(5, 1), Tcp(6, 2)}, 7, 30, "a duplicate id is renumbered above the largest"},
      {R"({"nextId":9,"checks":[{"kind":"tcp","port":1},{"id":-3,"kind":"tcp","port":2},{"id":4,"kind":"tcp","port":3}]})",
       {Tcp(5, 1), Tcp(6, 2), Tcp(4, 3)}, 9, 30, "missing and negative ids get fresh ones; nextId kept"},
      {R"({"checks":[{"id":1,"kind":"http","path":"health","method":"HEAD","contains":"ok","scheme":"ftp"}]})",
       {{1, ckHttp, 80, csHttp, "/health", cmHead, 200, "ok"}}, 2, 30, "path gains its slash; other scheme is http"},
      {R"({"checks":[{"id":"7","kind":"tcp","port":"22"}]})", {Tcp(1, 443)}, 2, 30,
       "members of the wrong type count as missing"},
      {R"({"checks":[{"id":1,"kind":"http","path":"","method":"head"}]})",
       {{1, ckHttp, 80, csHttp, "/", cmGet, 200, ""}}, 2, 30, "empty path is /; method is case-sensitive"},
      {R"({"checks":[{"id":3,"kind":"tcp","port":0}]})", {Tcp(3, 443)}, 4, 30, "port 0 means the default"},
      {R"({"checks":[1,"x",null,{"id":2,"kind":"tcp","port":22}]})", {Tcp(2, 22)}, 3, 30,
       "elements that are not objects are skipped"},
      {" \r\n\t ", {}, 1, 30, "blank text"},
      {"", {}, 1, 30, "empty text"},
  };
  for (const auto& Row : Rows) {
    SCOPED_TRACE(Row.Why);
    THostChecks Checks;
    // Out-of-range numbers move to the nearest bound, so port 70000 becomes 65535. Port 0 is
    // different: it counts as not set and becomes the default for the kind.
    Checks.LoadFromJSON(Row.Text);
    EXPECT_EQ(Views(Checks), Row.Expected);
    EXPECT_EQ(Checks.NextId, Row.NextId);
    EXPECT_EQ(Checks.Interval, Row.Interval);
  }
}

// One bad number spoils the whole document: a fraction in one port also discards the interval and
// the other probes. This differs from a member of the wrong type, which only counts as missing.
TEST(HostCheckJson, DamagedOrOverDeepTextReadsAsEmpty) {
  struct TRow {
    std::string Text;
    const char* Why;
  } const Rows[] = {
      {R"({"checks":[{"id":1,"kind":"tcp","port":22.5}]})", "a fraction makes the whole value invalid"},
      {R"({"checks":[{"id":1,"kind":"tcp","port":2e1}]})", "so does an exponent"},
      {R"({"interval":1.0,"checks":[{"id":1,"kind":"tcp"}]})", "also in a top-level member"},
      {R"({"checks":[{"id":1,"kind":"tcp","port":99999999999999999999}]})", "beyond 64 bits"},
      {R"({"checks":[{"id":1,"kind":"tcp"})", "truncated"},
      {R"([{"id":1,"kind":"tcp"}])", "root is not an object"},
      {"\"text\"", "root is a string"},
      {R"({"checks":[{"id":1,"kind":"tcp"}]} x)", "trailing text"},
      {"{\"checks\":[{\"id\":1,\"kind\":\"tcp\",\"x\":\"\xC3\x28\"}]}", "malformed UTF-8"},
      {R"({"checks":[{"id":1,"kind":"tcp"},{"kind":"icmp","a":[[[[[[1]]]]]]}]})", "nine levels deep"},
      {std::string(100000, '[') + std::string(100000, ']'), "very deep nesting"},
  };
  for (const auto& Row : Rows) {
    SCOPED_TRACE(Row.Why);
    THostChecks Checks;
    // The list is filled with values other than the defaults first, so the checks below show that
    // a failed load clears old content and doesn't just leave a new list empty.
    Checks.AddNew(ckTcp);
    Checks.Interval = 60;
    Checks.UnknownEntries.push_back("{}");
    Checks.LoadFromJSON(Row.Text);
    EXPECT_EQ(Checks.GetCount(), 0);
    EXPECT_TRUE(Checks.UnknownEntries.empty());
    // Interval and NextId go back to their defaults, from the 60 set above and from the 2 that
    // AddNew left.
    EXPECT_EQ(Checks.Interval, 30);
    EXPECT_EQ(Checks.NextId, 1);
  }
  // Eight levels are still read.
  THostChecks Checks;
  // The outer object, the checks array and the entry are three levels, and five nested arrays make
  // eight. The rejected row above has six arrays, which makes nine.
  Checks.LoadFromJSON(R"({"checks":[{"id":1,"kind":"tcp"},{"kind":"icmp","a":[[[[[1]]]]]}]})");
  // Entries of unknown kind don't count as probes; they are held only in UnknownEntries.
  EXPECT_EQ(Checks.GetCount(), 1);
  EXPECT_EQ(Checks.UnknownEntries.size(), 1u);
}

TEST(HostCheckJson, SaveWritesCompactTextThatReadsBackTheSame) {
  struct TRow {
    std::string Stored;
    std::string Saved;
    const char* Why;
  } const Rows[] = {
      {"", "", "no probes, no unknown entries: empty text"},
      {R"({"v":1,"nextId":2,"interval":30,"checks":[{"id":1,"kind":"tcp","port":443}]})",
       R"({"v":1,"nextId":2,"interval":30,"checks":[{"id":1,"kind":"tcp","port":443}]})", "one TCP probe"},
      {R"({"checks":[{"port":443,"kind":"http","id":2,"scheme":"https"}],"nextId":3})",
       R"({"v":1,"nextId":3,"interval":30,"checks":[{"id":2,"kind":"http","port":443,"scheme":"https","path":"/","method":"GET","status":200,"contains":""}]})",
       "HTTPS probe members in the written order"},
      {R"({"checks":[{"kind":"icmp","x":1},{"id":1,"kind":"tcp","port":22}]})",
       R"({"v":1,"nextId":2,"interval":30,"checks":[{"id":1,"kind":"tcp","port":22},{"kind":"icmp","x":1}]})",
       "an unknown kind survives after the known probes"},
      {R"({"checks":[{"kind":"Tcp","nested":{"a":[1,true,null,"s\u00e9"]}}]})",
       R"({"v":1,"nextId":1,"interval":30,"checks":[{"kind":"Tcp","nested":{"a":[1,true,null,"sé"]}}]})",
       "kind is case-sensitive; unknown entries keep their whole content"},
      {R"({"checks":[{"id":1,"kind":"http","path":"/a\"b\\c","contains":"line\nbreak"}]})",
       R"({"v":1,"nextId":2,"interval":30,"checks":[{"id":1,"kind":"http","port":80,"scheme":"http","path":"/a\"b\\c","method":"GET","status":200,"contains":"line\nbreak"}]})",
       "texts are escaped"},
  };
  for (const auto& Row : Rows) {
    SCOPED_TRACE(Row.Why);
    THostChecks Checks;
    Checks.LoadFromJSON(Row.Stored);
    const std::string Saved = Checks.SaveToJSON();
    EXPECT_EQ(Saved, Row.Saved);
    THostChecks Again;
    Again.LoadFromJSON(Saved);
    EXPECT_EQ(Views(Again), Views(Checks));
    EXPECT_EQ(Again.UnknownEntries, Checks.UnknownEntries);
    // The views leave out Interval and NextId, so this comparison covers them. It also shows that
    // saving is stable: text once saved is written again unchanged.
    EXPECT_EQ(Again.SaveToJSON(), Saved);
  }
}

TEST(HostCheckJson, UnknownEntryThatNoLongerReadsIsDropped) {
  THostChecks Checks;
  Checks.AddNew(ckTcp);
  // The first entry is valid JSON but no object, the second doesn't parse, and the third is good.
  // Only the third may reach the output, since either of the others would spoil the saved list.
  Checks.UnknownEntries = {"[1]", "{bad", R"({"kind":"x"})"};
  EXPECT_EQ(Checks.SaveToJSON(),
            R"({"v":1,"nextId":2,"interval":30,"checks":[{"id":1,"kind":"tcp","port":443},{"kind":"x"}]})");
}

TEST(HostCheck, UrlsTargetsPortsAndTimeouts) {
  struct TRow {
    std::string Host;
    TCheckScheme Scheme;
    int32_t Port;
    std::string Path;
    std::string Expected;
  } const Rows[] = {
      {"2001:db8::1", csHttps, 8443, "status", "https://[2001:db8::1]:8443/status"},
      {"192.0.2.7", csHttp, 80, "", "http://192.0.2.7/"},
      {"example.test", csHttps, 443, "/x?y", "https://example.test/x?y"},
      {"example.test", csHttp, 443, "/", "http://example.test:443/"},
      {"example.test", csHttps, 0, "/", "https://example.test/"},
  };
  for (const auto& Row : Rows) {
    SCOPED_TRACE(Row.Expected);
    // The port is left out when it is 0 or the scheme's own default, so 443 is dropped for https
    // but written for http. An IPv6 host gets brackets, and a path without a leading slash gains
    // one.
    EXPECT_EQ(BuildCheckURL(Row.Host, Row.Scheme, Row.Port, Row.Path), Row.Expected);
  }
  THostCheck Tcp;
  Tcp.Port = 22;
  EXPECT_EQ(Tcp.DescribeTarget("::1"), "[::1]:22");
  EXPECT_EQ(Tcp.DescribeTarget("host"), "host:22");
  // The timeout is the interval in milliseconds, held between 1 and a cap for the kind, which is
  // 5000 for TCP. An interval of 30 gives 30000 and is cut to the cap, 2 gives 2000, and 0 is
  // raised to 1.
  EXPECT_EQ(Tcp.EffectiveTimeoutMs(30), 5000);
  EXPECT_EQ(Tcp.EffectiveTimeoutMs(2), 2000);
  EXPECT_EQ(Tcp.EffectiveTimeoutMs(0), 1);
  THostCheck Http;
  Http.Kind = ckHttp;
  // HTTP probes have a higher cap of 10000, so both the usual interval and the longest one end
  // there.
  EXPECT_EQ(Http.EffectiveTimeoutMs(30), 10000);
  EXPECT_EQ(Http.EffectiveTimeoutMs(86400), 10000);
  // For TCP the kind decides: the same csHttp argument gives 80 for an HTTP probe.
  EXPECT_EQ(DefaultPortForCheck(ckTcp, csHttp), 443);
  EXPECT_EQ(DefaultPortForCheck(ckHttp, csHttps), 443);
  EXPECT_EQ(DefaultPortForCheck(ckHttp, csHttp), 80);
  EXPECT_TRUE(IsAddressLiteralText("192.0.2.1"));
  EXPECT_TRUE(IsAddressLiteralText("2001:db8::1"));
  EXPECT_FALSE(IsAddressLiteralText("example.test"));
  EXPECT_FALSE(IsAddressLiteralText(""));
  THostChecks List;
  // AddNew returns a pointer to a probe that the list owns, with the default port set and the next
  // id taken.
  EXPECT_EQ(List.AddNew(ckTcp)->Port, 443);
  EXPECT_EQ(List.AddNew(ckHttp)->Port, 80);
  EXPECT_EQ(List.Items[1]->Id, 2);
  EXPECT_EQ(List.NextId, 3);
}

TEST(HostCheck, ConfigEqualsComparesWhatTheKindUses) {
  THostCheck A;
  THostCheck B;
  B.Path = "/other";  // not used by TCP probes
  EXPECT_TRUE(A.ConfigEquals(B));
  // The paths still differ from the lines above; switching both probes to HTTP is what makes the
  // difference count.
  A.Kind = B.Kind = ckHttp;
  EXPECT_FALSE(A.ConfigEquals(B));
  B.Path = "/";
  EXPECT_TRUE(A.ConfigEquals(B));
  B.ExpectedText = "OK";
  // The expected text is compared with regard to case, so ok and OK are different configurations.
  A.ExpectedText = "ok";
  EXPECT_FALSE(A.ConfigEquals(B));
  A.ExpectedText = "OK";
  B.Outcome = coFailed;
  B.Id = 9;
  EXPECT_TRUE(A.ConfigEquals(B)) << "run-time state and id take no part";
}

TEST(HostCheck, FailingAndAlertingFollowConsecutiveFailures) {
  THostCheck Check;
  EXPECT_FALSE(Check.IsFailing());
  const TCheckOutcome Failing[] = {coRefused, coTimedOut, coBadStatus, coContentMismatch, coUnresolved, coFailed};
  for (TCheckOutcome O : Failing) {
    Check.Outcome = O;
    // Failing depends on the outcome alone, while alerting also needs a second failure in a row.
    Check.ConsecutiveFailures = 1;
    EXPECT_TRUE(Check.IsFailing());
    EXPECT_FALSE(Check.IsAlerting()) << "one failure is not alerting";
    Check.ConsecutiveFailures = 2;
    EXPECT_TRUE(Check.IsAlerting());
  }
  // The failure count is still 2 from the last round of the loop, so a good outcome must be enough
  // by itself to end the alert.
  Check.Outcome = coOk;
  EXPECT_FALSE(Check.IsFailing());
  EXPECT_FALSE(Check.IsAlerting());
}

TEST(HostCheck, SummaryAndItsText) {
  struct TProbe {
    TCheckKind Kind;
    int32_t Port;
    TCheckOutcome Outcome;
    int32_t Value;
    int32_t Failures;
  };
  struct TRow {
    std::vector<TProbe> Probes;
    // With failures, the text describes the first failing probe in list order: the refused TCP 22
    // is named although the 503 after it has failed more often. Without failures it counts good
    // probes against all of them, so two good and one not yet run read 2/3 OK. A dash means that
    // no probe has a result yet.
    std::string Text;
    int32_t Ok, Failing;
    bool Alerting;
  } const Rows[] = {
      {{}, "", 0, 0, false},
      {{{ckTcp, 1, coOk, 0, 0}, {ckTcp, 2, coOk, 0, 0}, {ckTcp, 3, coNone, 0, 0}}, "2/3 OK", 2, 0, false},
      {{{ckTcp, 1, coNone, 0, 0}, {ckTcp, 2, coNone, 0, 0}, {ckTcp, 3, coNone, 0, 0}}, "-", 0, 0, false},
      {{{ckHttp, 80, coOk, 200, 0}, {ckTcp, 22, coRefused, 0, 1}, {ckHttp, 80, coBadStatus, 503, 5}},
       "TCP 22 refused", 1, 2, true},
      {{{ckTcp, 22, coTimedOut, 0, 1}}, "TCP 22 timed out", 0, 1, false},
      {{{ckTcp, 22, coUnresolved, 0, 1}}, "Unresolved", 0, 1, false},
      {{{ckTcp, 25, coBadStatus, 0, 1}}, "TCP 25 failed", 0, 1, false},
      {{{ckHttp, 80, coBadStatus, 503, 2}}, "HTTP 503", 0, 1, true},
      {{{ckHttp, 80, coRefused, 0, 1}}, "HTTP refused", 0, 1, false},
      {{{ckHttp, 80, coTimedOut, 0, 1}}, "HTTP timed out", 0, 1, false},
      {{{ckHttp, 80, coContentMismatch, 200, 1}}, "Content mismatch", 0, 1, false},
      {{{ckHttp, 80, coUnresolved, 0, 1}}, "Unresolved", 0, 1, false},
      {{{ckHttp, 80, coFailed, 0, 1}}, "HTTP failed", 0, 1, false},
  };
  for (const auto& Row : Rows) {
    SCOPED_TRACE(Row.Text);
    THostChecks Checks;
    for (const auto& P : Row.Probes) {
      THostCheck* C = Checks.AddNew(P.Kind);
      // Replaces the default port from AddNew, because TCP texts name the port.
      C->Port = P.Port;
      C->Outcome = P.Outcome;
      // For a bad HTTP status this is the status code, which the text shows as in HTTP 503.
      C->LastValue = P.Value;
      C->ConsecutiveFailures = P.Failures;
    }
    const TCheckSummary S = Checks.GetSummary();
    EXPECT_EQ(S.Total, static_cast<int32_t>(Row.Probes.size()));
    EXPECT_EQ(S.OkCount, Row.Ok);
    EXPECT_EQ(S.FailingCount, Row.Failing);
    EXPECT_EQ(S.AnyAlerting, Row.Alerting);
    // The list's own answer must agree with the flag in the summary.
    EXPECT_EQ(Checks.AnyAlerting(), Row.Alerting);
    EXPECT_EQ(FormatCheckSummary(S), Row.Text);
  }
}

TEST(HostCheck, AssignConfigFromKeepsStateOfUnchangedProbes) {
  THostChecks Live;
  for (int I = 0; I < 3; ++I) {
    THostCheck* C = Live.AddNew(ckHttp);
    C->Outcome = coOk;
    C->LastValue = 200;
    // The due times 1000, 1001 and 1002 differ, so the checks below can tell which probe's state
    // was kept.
    C->NextDue = 1000 + I;
  }
  Live.UnknownEntries = {R"({"kind":"x"})"};

  THostChecks Edited;
  // The target is empty, so no probe matches and all state comes from the source.
  Edited.AssignConfigFrom(Live);
  EXPECT_EQ(Edited.Items[0]->Outcome, coOk) << "a copy takes the source's state";
  Edited.Items[1]->Path = "/changed";
  Edited.Items[1]->Outcome = coNone;
  Edited.Items[1]->NextDue = 0;
  // NextId was copied along with the probes, so the new one gets id 4 and can't clash with the
  // three existing ones.
  Edited.AddNew(ckTcp);
  Edited.Interval = 60;
  Edited.UnknownEntries.clear();

  // Used only for comparing addresses. A pointer to a probe must be fetched again after an
  // assignment, since the list then holds new objects.
  THostCheck* const First = Live.Items[0].get();
  // The edited copy still says coOk here, so finding coTimedOut after the assignment proves that
  // the state came from the live list.
  Live.Items[0]->Outcome = coTimedOut;  // the live probe moved on meanwhile
  Live.AssignConfigFrom(Edited);
  ASSERT_EQ(Live.GetCount(), 4);
  EXPECT_NE(Live.Items[0].get(), First) << "the list is rebuilt";
  EXPECT_EQ(Live.Items[0]->Outcome, coTimedOut) << "unchanged probe keeps its live state";
  EXPECT_EQ(Live.Items[0]->NextDue, 1000u);
  // The new path makes the configurations differ, so the old result no longer applies. The probe
  // takes coNone and due time 0 from the edited copy.
  EXPECT_EQ(Live.Items[1]->Outcome, coNone) << "changed probe takes the source's state";
  EXPECT_EQ(Live.Items[1]->NextDue, 0u);
  EXPECT_EQ(Live.Items[1]->Path, "/changed");
  EXPECT_EQ(Live.Items[2]->NextDue, 1002u);
  EXPECT_EQ(Live.Items[3]->Kind, ckTcp);
  EXPECT_EQ(Live.Items[3]->Id, 4);
  // Interval, NextId and unknown entries come from the source without merging, so a cleared list
  // of unknown entries clears the live one too.
  EXPECT_EQ(Live.Interval, 60);
  EXPECT_EQ(Live.NextId, 5);
  EXPECT_TRUE(Live.UnknownEntries.empty());

  // Source and target are the same list here, so a rebuild must not empty it before reading from
  // it.
  Live.AssignConfigFrom(Live);
  EXPECT_EQ(Live.GetCount(), 4) << "assigning from itself changes nothing";
}

}  // namespace
