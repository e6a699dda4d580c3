/*
 * Turns a host's TCP and HTTP probes to and from stored JSON, carries their results across an edit
 * of the list and words those results for display. Loading reads the elements into probes or raw
 * unknown entries and then repairs the ids, which the other methods use to match probes; saving
 * writes both kinds back. An edit goes through AssignConfigFrom, which keeps the results of probes
 * whose target did not change. For display, GetSummary condenses the list and FormatCheckSummary
 * turns that into one short text. Nothing here runs a probe or takes a lock: outcomes and failure
 * counts are only read and copied.
 */
#include "core/Core.HostCheck.h"

#include <algorithm>
#include <charconv>
#include <unordered_set>

#include "base/Base.Exception.h"
#include "base/Base.Format.h"
#include "core/Common.Lang.h"
#include "core/NetUtil.h"
#include "core/XmlJson.Common.h"
#include "core/XmlJson.Json.h"

namespace {

// The casts to unsigned char matter: where char is signed, the bytes of a multi-byte UTF-8
// character are negative and would be trimmed as controls. The result is a view into the caller's
// text, not a copy.
std::string_view TrimControlsAndSpace(std::string_view Text) {
  while (!Text.empty() && static_cast<unsigned char>(Text.front()) <= ' ') Text.remove_prefix(1);
  while (!Text.empty() && static_cast<unsigned char>(Text.back()) <= ' ') Text.remove_suffix(1);
  return Text;
}

std::u16string IntegerText(int64_t Value) {
  // The longest 64-bit value, -9223372036854775808, takes 20 characters, so to_chars cannot run
  // out of room and its error code can be ignored. It writes no terminator; End marks the length.
  char Buffer[24];
  auto [End, Ec] = std::to_chars(Buffer, Buffer + sizeof(Buffer), Value);
  (void)Ec;
  return std::u16string(Buffer, End);  // ASCII digits widen one to one
}

// A member of Object of the given kind, or nullptr when it is missing or of another kind.
TJsonNode* FindMember(const TJsonNode& Object, std::u16string_view Name, TJsonNodeKind Kind) {
  TJsonNode* Node = Object.Find(Name);
  return Node != nullptr && Node->Kind() == Kind ? Node : nullptr;
}

// An integer member clamped to Min..Max, Default when missing or not a number. A number with a
// fraction or an exponent (or beyond 64 bits) raises, which makes the whole text invalid.
int32_t ReadInteger(const TJsonNode& Object, std::u16string_view Name, int32_t Default,
                    int32_t Min, int32_t Max) {
  const TJsonNode* Node = FindMember(Object, Name, TJsonNodeKind::jnNumber);
  if (Node == nullptr) return Default;
  // Clamps in 64 bits before narrowing, so a port of 70000 reads as 65535 and a status of 42 as
  // 100, and a number beyond 32 bits ends at a limit instead of wrapping.
  return static_cast<int32_t>(std::clamp<int64_t>(Node->GetInt64Value(), Min, Max));
}

// Leaves Value untouched when it returns false, so a caller that passes a field holding its
// default keeps that default.
bool ReadString(const TJsonNode& Object, std::u16string_view Name, std::string& Value) {
  const TJsonNode* Node = FindMember(Object, Name, TJsonNodeKind::jnString);
  if (Node == nullptr) return false;
  Value = EncodeUTF8(Node->GetStringValue());
  return true;
}

// Reads one element of "checks" into Checks: a probe, an unknown entry, or nothing.
void ReadCheckElement(const TJsonNode& Element, THostChecks& Checks) {
  if (Element.Kind() != TJsonNodeKind::jnObject) return;
  std::string KindText;
  ReadString(Element, u"kind", KindText);
  // The match is exact and case-sensitive, and a missing kind leaves KindText empty, so "HTTP" or
  // no kind at all also counts as unknown. Such an object is kept as JSON text, which lets
  // SaveToJSON write it back instead of losing it.
  if (KindText != "tcp" && KindText != "http") {
    Checks.UnknownEntries.push_back(EncodeUTF8(Element.ToJSON(false)));
    return;
  }
  auto Check = std::make_unique<THostCheck>();
  Check->Kind = KindText == "http" ? TCheckKind::ckHttp : TCheckKind::ckTcp;
  // A missing or negative id becomes 0, which RepairIds later replaces.
  Check->Id = ReadInteger(Element, u"id", 0, 0, INT32_MAX);
  Check->Port = ReadInteger(Element, u"port", 0, 0, 65535);
  if (Check->Kind == TCheckKind::ckHttp) {
    std::string Text;
    // Any other text than exactly "https" reads as http; the method below falls back to GET in the
    // same way.
    Check->Scheme = ReadString(Element, u"scheme", Text) && Text == "https" ? TCheckScheme::csHttps
                                                                             : TCheckScheme::csHttp;
    if (ReadString(Element, u"path", Text))
      Check->Path = !Text.empty() && Text.front() == '/' ? Text : "/" + Text;
    Check->Method = ReadString(Element, u"method", Text) && Text == "HEAD" ? TCheckMethod::cmHead
                                                                            : TCheckMethod::cmGet;
    Check->ExpectedStatus = ReadInteger(Element, u"status", 200, 100, 599);
    ReadString(Element, u"contains", Check->ExpectedText);
  }
  // Has to follow the reading of Scheme: with no port given, an https probe gets 443 and an http
  // one 80. For TCP the scheme is ignored.
  if (Check->Port == 0) Check->Port = DefaultPortForCheck(Check->Kind, Check->Scheme);
  Checks.Items.push_back(std::move(Check));
}

// Gives probes with an id of 0 or less, or one taken by an earlier probe, fresh ids above the
// largest, and keeps NextId above every id. Ids are clamped to INT32_MAX on reading; a probe that
// would need an id beyond it has none left and is dropped rather than overflow.
void RepairIds(THostChecks& Checks) {
  // The largest id is found over the whole list before any is handed out, so a fresh id cannot
  // collide with a later probe's. Ids 3, 0, 3, 7 become 3, 8, 9, 7, and a NextId of 1 rises to 10.
  int32_t Max = 0;
  for (const auto& Check : Checks.Items) Max = std::max(Max, Check->Id);
  std::unordered_set<int32_t> Seen;
  for (auto It = Checks.Items.begin(); It != Checks.Items.end();) {
    THostCheck& Check = **It;
    if (Check.Id <= 0 || Seen.contains(Check.Id)) {
      if (Max == INT32_MAX) {
        It = Checks.Items.erase(It);
        continue;
      }
      Check.Id = ++Max;
    }
    Seen.insert(Check.Id);
    ++It;
  }
  // Only ever raises NextId: a stored value already above the largest id stays, so ids of probes
  // removed earlier are not handed out again.
  if (Max >= Checks.NextId) Checks.NextId = Max == INT32_MAX ? INT32_MAX : Max + 1;
}

// Copies Source's value (recursively; the depth is bounded by the reader's MaxDepth) as the
// last child of Container, named Name when Container is an object.
void CopyJsonValue(const TJsonNode& Source, TJsonNode& Container, std::u16string_view Name) {
  const bool Named = Container.Kind() == TJsonNodeKind::jnObject;
  TJsonNode* Copy = Container.AddChild(Source.Kind(), Name, Named);
  switch (Source.Kind()) {
    case TJsonNodeKind::jnBoolean: Copy->SetBooleanValue(Source.GetBooleanValue()); break;
    // Copies the digits as written rather than a converted value, so fractions, exponents and
    // numbers beyond 64 bits survive.
    case TJsonNodeKind::jnNumber: Copy->SetNumberText(Source.GetNumberText()); break;
    case TJsonNodeKind::jnString: Copy->SetStringValue(Source.GetStringValue()); break;
    case TJsonNodeKind::jnArray:
    case TJsonNodeKind::jnObject:
      for (const TJsonNode* Child = Source.FirstChild(); Child != nullptr; Child = Child->NextSibling())
        CopyJsonValue(*Child, *Copy, Child->Name());
      break;
    case TJsonNodeKind::jnNull: break;
  }
}

}  // namespace

std::string CheckKindToJSON(TCheckKind Kind) { return Kind == TCheckKind::ckHttp ? "http" : "tcp"; }

std::string CheckSchemeToText(TCheckScheme Scheme) {
  return Scheme == TCheckScheme::csHttps ? "https" : "http";
}

std::string CheckMethodToText(TCheckMethod Method) {
  return Method == TCheckMethod::cmHead ? "HEAD" : "GET";
}

int32_t DefaultPortForScheme(TCheckScheme Scheme) { return Scheme == TCheckScheme::csHttps ? 443 : 80; }

int32_t DefaultPortForCheck(TCheckKind Kind, TCheckScheme Scheme) {
  return Kind == TCheckKind::ckHttp ? DefaultPortForScheme(Scheme) : 443;
}

namespace {
// A colon marks an IPv6 literal, whose own colons would otherwise run into the port: "::1" becomes
// "[::1]". Host must come without brackets or a port, since any colon in it adds brackets.
std::string BracketedHost(std::string_view Host) {
  if (Host.find(':') != std::string_view::npos) return "[" + std::string(Host) + "]";
  return std::string(Host);
}
}  // namespace

// Leaves out a port that is 0 or less or the scheme's default, and puts a slash before a path
// without one: https, port 8443 and "status" end in ":8443/status", while port 443 adds no port.
std::string BuildCheckURL(std::string_view Host, TCheckScheme Scheme, int32_t Port,
                          std::string_view Path) {
  std::string Url = CheckSchemeToText(Scheme) + "://" + BracketedHost(Host);
  if (Port > 0 && Port != DefaultPortForScheme(Scheme)) Url += ":" + std::to_string(Port);
  if (Path.empty() || Path.front() != '/') Url += '/';
  Url += Path;
  return Url;
}

bool IsAddressLiteralText(std::string_view Text) {
  TIPAddr Addr;
  return !Text.empty() && TryStrToIP(Text, Addr);
}

std::string FormatCheckSummary(const TCheckSummary& Summary) {
  // No probes give an empty text; probes of which none is OK or failing give "-". One failing
  // probe is enough to replace the count with the first failure, however many others are OK.
  if (Summary.Total == 0) return "";
  if (Summary.FailingCount == 0) {
    if (Summary.OkCount == 0) return "-";
    return Format(T("%d/%d OK"), {Summary.OkCount, Summary.Total});
  }
  if (Summary.FirstFailKind == TCheckKind::ckHttp) {
    switch (Summary.FirstFailOutcome) {
      case TCheckOutcome::coRefused: return T("HTTP refused");
      case TCheckOutcome::coTimedOut: return T("HTTP timed out");
      case TCheckOutcome::coBadStatus: return Format(T("HTTP %d"), {Summary.FirstFailValue});
      case TCheckOutcome::coContentMismatch: return T("Content mismatch");
      case TCheckOutcome::coUnresolved: return T("Unresolved");
      default: return T("HTTP failed");
    }
  }
  switch (Summary.FirstFailOutcome) {
    case TCheckOutcome::coRefused: return Format(T("TCP %d refused"), {Summary.FirstFailPort});
    case TCheckOutcome::coTimedOut: return Format(T("TCP %d timed out"), {Summary.FirstFailPort});
    case TCheckOutcome::coUnresolved: return T("Unresolved");
    default: return Format(T("TCP %d failed"), {Summary.FirstFailPort});
  }
}

// --- THostCheck -------------------------------------------------------------------------------

void THostCheck::AssignConfig(const THostCheck& Source) {
  // Id is left out: it is the probe's identity in its list, and AssignConfigFrom sets it
  // separately.
  Kind = Source.Kind;
  Port = Source.Port;
  Scheme = Source.Scheme;
  Path = Source.Path;
  Method = Source.Method;
  ExpectedStatus = Source.ExpectedStatus;
  ExpectedText = Source.ExpectedText;
}

void THostCheck::AssignRuntime(const THostCheck& Source) {
  Outcome = Source.Outcome;
  LastValue = Source.LastValue;
  ConsecutiveFailures = Source.ConsecutiveFailures;
  NextDue = Source.NextDue;
}

bool THostCheck::ConfigEquals(const THostCheck& Other) const {
  if (Kind != Other.Kind || Port != Other.Port) return false;
  // A TCP probe is defined by its port alone, so differences in its HTTP fields do not count as a
  // change.
  if (Kind != TCheckKind::ckHttp) return true;
  return Scheme == Other.Scheme && Path == Other.Path && Method == Other.Method &&
         ExpectedStatus == Other.ExpectedStatus && ExpectedText == Other.ExpectedText;
}

int32_t THostCheck::EffectiveTimeoutMs(int32_t IntervalSec) const {
  // Caps 10 s for HTTP or 5 s for TCP at the interval, so that a probe does not outlast it: an
  // interval of 3 gives 3000 ms, one of 60 the full cap. The product is taken in 64 bits so a
  // large interval cannot overflow, and an interval of 0 or less gives 1 ms.
  int64_t Timeout = Kind == TCheckKind::ckHttp ? 10000 : 5000;
  Timeout = std::min<int64_t>(Timeout, int64_t{IntervalSec} * 1000);
  return static_cast<int32_t>(std::max<int64_t>(Timeout, 1));
}

bool THostCheck::IsFailing() const {
  // Failure is decided by position in TCheckOutcome, so reordering the enum or adding a value
  // between these two changes what counts as failing.
  return Outcome >= TCheckOutcome::coRefused && Outcome <= TCheckOutcome::coFailed;
}

// A single failure does not alert yet; the second in a row does.
bool THostCheck::IsAlerting() const { return IsFailing() && ConsecutiveFailures > 1; }

std::string THostCheck::DescribeTarget(std::string_view Host) const {
  if (Kind == TCheckKind::ckHttp) return BuildCheckURL(Host, Scheme, Port, Path);
  return BracketedHost(Host) + ":" + std::to_string(Port);
}

// --- THostChecks ------------------------------------------------------------------------------

void THostChecks::Clear() {
  Items.clear();
  UnknownEntries.clear();
  Interval = DEFAULT_INTERVAL;
  NextId = 1;
}

THostCheck* THostChecks::FindById(int32_t Id) const {
  // The probe stays owned by Items. The pointer survives growth of the vector, which moves only
  // the owning pointers, but not the removal of the probe or AssignConfigFrom, which replaces them
  // all.
  for (const auto& Check : Items)
    if (Check->Id == Id) return Check.get();
  return nullptr;
}

THostCheck* THostChecks::AddNew(TCheckKind Kind) {
  auto Check = std::make_unique<THostCheck>();
  Check->Id = NextId;
  if (NextId < INT32_MAX) ++NextId;  // saturates rather than overflow
  Check->Kind = Kind;
  // A new HTTP probe starts at port 80, a TCP one at 443.
  Check->Port = DefaultPortForCheck(Kind, TCheckScheme::csHttp);
  Items.push_back(std::move(Check));
  return Items.back().get();
}

void THostChecks::AssignConfigFrom(const THostChecks& Source) {
  if (&Source == this) return;
  std::vector<std::unique_ptr<THostCheck>> NewItems;
  NewItems.reserve(Source.Items.size());
  for (const auto& From : Source.Items) {
    auto Check = std::make_unique<THostCheck>();
    Check->Id = From->Id;
    Check->AssignConfig(*From);
    const THostCheck* Old = FindById(From->Id);
    // Keeps this list's results only while the probe still tests the same thing. If probe 4 moves
    // from port 80 to 8080, its old outcome and failure count say nothing about the new target, so
    // Source's state is taken instead.
    Check->AssignRuntime(Old != nullptr && Old->ConfigEquals(*From) ? *Old : *From);
    NewItems.push_back(std::move(Check));
  }
  // Replaced only after the loop, because FindById looks up the old probes in Items.
  Items = std::move(NewItems);
  UnknownEntries = Source.UnknownEntries;
  Interval = Source.Interval;
  NextId = Source.NextId;
}

bool THostChecks::AnyAlerting() const {
  return std::any_of(Items.begin(), Items.end(), [](const auto& C) { return C->IsAlerting(); });
}

TCheckSummary THostChecks::GetSummary() const {
  TCheckSummary Summary;
  for (const auto& Check : Items) {
    ++Summary.Total;
    if (Check->Outcome == TCheckOutcome::coOk) ++Summary.OkCount;
    if (Check->IsFailing()) {
      // First means first in list order, not the earliest to fail.
      if (Summary.FailingCount == 0) {
        Summary.FirstFailKind = Check->Kind;
        Summary.FirstFailPort = Check->Port;
        Summary.FirstFailOutcome = Check->Outcome;
        Summary.FirstFailValue = Check->LastValue;
      }
      // A probe that is neither OK nor failing counts in Total alone: two OK probes and one such
      // give "2/3 OK".
      ++Summary.FailingCount;
    }
    if (Check->IsAlerting()) Summary.AnyAlerting = true;
  }
  return Summary;
}

void THostChecks::LoadFromJSON(std::string_view Text) {
  Clear();
  Text = TrimControlsAndSpace(Text);
  if (Text.empty()) return;
  try {
    TJsonDocument Doc;
    // Also bounds the recursion of CopyJsonValue, which later walks the unknown entries kept from
    // this text.
    Doc.MaxDepth = JSON_MAX_DEPTH;
    Doc.LoadFromUTF8(Text);
    const TJsonNode* Root = Doc.Root();
    if (Root == nullptr || Root->Kind() != TJsonNodeKind::jnObject) {
      Clear();
      return;
    }
    if (const TJsonNode* List = FindMember(*Root, u"checks", TJsonNodeKind::jnArray))
      for (const TJsonNode* Element = List->FirstChild(); Element != nullptr;
           Element = Element->NextSibling())
        ReadCheckElement(*Element, *this);
    // Read before RepairIds, which raises it when the ids in the list have already reached it.
    NextId = ReadInteger(*Root, u"nextId", 1, 1, INT32_MAX);
    Interval = ReadInteger(*Root, u"interval", DEFAULT_INTERVAL, 1, MAX_INTERVAL);
    RepairIds(*this);
  } catch (const Exception&) {
    // A damaged value reads as an empty list.
    Clear();
  }
}

std::string THostChecks::SaveToJSON() const {
  // Nothing to store gives an empty text, so Interval and NextId are not kept either; loading it
  // yields their defaults.
  if (Items.empty() && UnknownEntries.empty()) return "";
  TJsonDocument Doc;
  TJsonNode* Root = Doc.CreateRoot(TJsonNodeKind::jnObject);
  Root->AddNumberText(u"v", u"1");
  Root->AddNumberText(u"nextId", IntegerText(NextId));
  Root->AddNumberText(u"interval", IntegerText(Interval));
  TJsonNode* List = Root->AddArray(u"checks");
  for (const auto& Check : Items) {
    TJsonNode* Item = List->AddObject();
    Item->AddNumberText(u"id", IntegerText(Check->Id));
    Item->AddString(u"kind", DecodeUTF8(CheckKindToJSON(Check->Kind), false));
    Item->AddNumberText(u"port", IntegerText(Check->Port));
    // A TCP entry ends here; ReadCheckElement reads the remaining members for HTTP only.
    if (Check->Kind != TCheckKind::ckHttp) continue;
    Item->AddString(u"scheme", DecodeUTF8(CheckSchemeToText(Check->Scheme), false));
    Item->AddString(u"path", DecodeUTF8(Check->Path, false));
    Item->AddString(u"method", DecodeUTF8(CheckMethodToText(Check->Method), false));
    Item->AddNumberText(u"status", IntegerText(Check->ExpectedStatus));
    Item->AddString(u"contains", DecodeUTF8(Check->ExpectedText, false));
  }
  // Unknown entries follow the probes, so they keep their order among themselves but not their
  // former places between probes.
  for (const std::string& Entry : UnknownEntries) {
    TJsonDocument EntryDoc;
    EntryDoc.MaxDepth = JSON_MAX_DEPTH;
    try {
      EntryDoc.LoadFromUTF8(Entry);
    } catch (const Exception&) {
      continue;  // no longer reads as an object: dropped
    }
    if (EntryDoc.Root() == nullptr || EntryDoc.Root()->Kind() != TJsonNodeKind::jnObject) continue;
    // Copied node by node because EntryDoc and its nodes go away at the end of this pass, while
    // List belongs to Doc. The name is empty since array elements have none.
    CopyJsonValue(*EntryDoc.Root(), *List, u"");
  }
  return EncodeUTF8(Doc.ToJSON(false));
}
