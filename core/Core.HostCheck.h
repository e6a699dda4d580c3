// Core.HostCheck: a host's extra probes besides ICMP (a TCP connect, or an HTTP(S) request with
// an expected status and text). THostCheck is one probe's definition and run-time state,
// THostChecks a host's list with its probe interval and the EXTRA_CHECKS JSON stored in the
// HOST table; TCheckJob and TCheckProbeResult carry due probes to the probe scheduler and its
// outcomes back; TCheckSummary is the one-line state shown by the views and used by alerts.
// Nothing here locks: a host's probes are reached only under the host manager's lock.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

enum class TCheckKind : uint8_t { ckTcp = 0, ckHttp = 1 };  // ckHttp covers HTTP and HTTPS
enum class TCheckScheme : uint8_t { csHttp = 0, csHttps = 1 };
enum class TCheckMethod : uint8_t { cmGet = 0, cmHead = 1 };
// coRefused .. coFailed count as failing.
enum class TCheckOutcome : uint8_t {
  coNone = 0,  // not run yet
  coOk = 1,
  coRefused = 2,
  coTimedOut = 3,
  coBadStatus = 4,
  coContentMismatch = 5,
  coUnresolved = 6,
  coFailed = 7
};

// One due probe, a self-contained copy handed to the scheduler thread.
struct TCheckJob {
  int32_t HostId = 0;
  int32_t CheckId = 0;
  TCheckKind Kind = TCheckKind::ckTcp;
  std::string Address;   // the host's resolved address text: the target of the connection
  std::string HostName;  // the host's address as the user entered it
  int32_t Port = 0;
  TCheckScheme Scheme = TCheckScheme::csHttp;
  std::string Path;
  TCheckMethod Method = TCheckMethod::cmGet;
  int32_t ExpectedStatus = 0;
  std::string ExpectedText;
  int32_t TimeoutMs = 0;  // the probe's whole time budget
};

// One finished probe.
struct TCheckProbeResult {
  int32_t HostId = 0;
  int32_t CheckId = 0;
  TCheckOutcome Outcome = TCheckOutcome::coNone;
  int32_t Value = 0;  // the HTTP status code when a response arrived, else 0
};

// A host's probes at a glance; the FirstFail fields describe the first failing probe in list order.
struct TCheckSummary {
  int32_t Total = 0;
  int32_t OkCount = 0;
  int32_t FailingCount = 0;
  bool AnyAlerting = false;
  TCheckKind FirstFailKind = TCheckKind::ckTcp;
  int32_t FirstFailPort = 0;
  TCheckOutcome FirstFailOutcome = TCheckOutcome::coNone;
  int32_t FirstFailValue = 0;
  bool operator==(const TCheckSummary&) const = default;
};

// "http" for ckHttp, else "tcp".
std::string CheckKindToJSON(TCheckKind Kind);
// "https" for csHttps, else "http".
std::string CheckSchemeToText(TCheckScheme Scheme);
// "HEAD" for cmHead, else "GET".
std::string CheckMethodToText(TCheckMethod Method);
// 443 for csHttps, else 80.
int32_t DefaultPortForScheme(TCheckScheme Scheme);
// The scheme's default port for ckHttp; 443 for ckTcp.
int32_t DefaultPortForCheck(TCheckKind Kind, TCheckScheme Scheme);
// scheme://host[:port]/path: the host bracketed when it contains ":", the port only when above 0
// and not the scheme's default, "/" put in front of a path that lacks it.
std::string BuildCheckURL(std::string_view Host, TCheckScheme Scheme, int32_t Port,
                          std::string_view Path);
// True for a non-empty IPv4 or IPv6 literal (TryStrToIP).
bool IsAddressLiteralText(std::string_view Text);
// "" without probes; "%d/%d OK" or "-" when none fails; else the first failure ("TCP 22 refused").
// Every text but the dash is translated.
std::string FormatCheckSummary(const TCheckSummary& Summary);

class THostCheck {
 public:
  // Configuration (stored).
  int32_t Id = 0;  // unique within the host's list; 0 until assigned
  TCheckKind Kind = TCheckKind::ckTcp;
  int32_t Port = 80;
  TCheckScheme Scheme = TCheckScheme::csHttp;  // HTTP only
  std::string Path = "/";                      // HTTP only; begins with "/" once read from JSON
  TCheckMethod Method = TCheckMethod::cmGet;   // HTTP only
  int32_t ExpectedStatus = 200;                // HTTP only
  std::string ExpectedText;                    // HTTP only; the body must contain it when set

  // Run-time state (never stored).
  TCheckOutcome Outcome = TCheckOutcome::coNone;
  int32_t LastValue = 0;  // HTTP status of the last result; 0 for TCP and without a response
  int32_t ConsecutiveFailures = 0;
  uint64_t NextDue = 0;  // monotonic ms tick at which the probe is due; 0: at once

  // Kind, Port, Scheme, Path, Method, ExpectedStatus, ExpectedText (not Id).
  void AssignConfig(const THostCheck& Source);
  // Outcome, LastValue, ConsecutiveFailures, NextDue.
  void AssignRuntime(const THostCheck& Source);
  // Kind and Port; for HTTP also Scheme, Path, Method, ExpectedStatus and ExpectedText
  // (texts case-sensitively).
  bool ConfigEquals(const THostCheck& Other) const;
  // 10000 (HTTP) or 5000 (TCP), lowered to IntervalSec × 1000 when smaller, at least 1.
  int32_t EffectiveTimeoutMs(int32_t IntervalSec) const;
  bool IsFailing() const;
  // Failing for the second time (or more) in a row.
  bool IsAlerting() const;
  // The URL for HTTP; host:port for TCP (the host bracketed when it contains ":").
  std::string DescribeTarget(std::string_view Host) const;
};

class THostChecks {
 public:
  static constexpr int32_t DEFAULT_INTERVAL = 30;
  static constexpr int32_t MAX_INTERVAL = 86400;
  // Nesting limit of the EXTRA_CHECKS reader: deeper text reads as an empty list.
  static constexpr int32_t JSON_MAX_DEPTH = 8;

  std::vector<std::unique_ptr<THostCheck>> Items;  // in user order
  int32_t Interval = DEFAULT_INTERVAL;             // seconds between runs of each probe, 1..86400
  int32_t NextId = 1;
  // Compact JSON of every stored entry whose "kind" is neither "tcp" nor "http", kept so that
  // a load followed by a save loses nothing.
  std::vector<std::string> UnknownEntries;

  // Empties Items and UnknownEntries and restores Interval and NextId.
  void Clear();
  int32_t GetCount() const { return static_cast<int32_t>(Items.size()); }
  THostCheck* FindById(int32_t Id) const;
  // Appends a probe of Kind with the next id and the default port of its kind (443 for TCP,
  // 80 for HTTP).
  THostCheck* AddNew(TCheckKind Kind);
  // Takes Source's probes, unknown entries, interval and next id; a probe whose id is here with
  // an equal configuration keeps this list's run-time state and schedule.
  void AssignConfigFrom(const THostChecks& Source);
  bool AnyAlerting() const;
  TCheckSummary GetSummary() const;

  // The EXTRA_CHECKS text. Loading never raises: empty, malformed, over-deep or non-object text
  // reads as the empty list with default interval and next id. Saving gives "" when there are
  // neither probes nor unknown entries, else compact JSON.
  void LoadFromJSON(std::string_view Text);
  std::string SaveToJSON() const;
};
