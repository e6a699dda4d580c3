/*
 * Converts IP and hardware addresses to and from text, classifies and compares them, looks up
 * neighbours, and forms the common front of ping and host lookups. An IPv4 address is held as a
 * uint32_t whose bytes in memory are in network order, so numeric comparisons swap it first. Echo
 * calls run from SendEcho through SendEchoEx to the DoSendEcho method of the address family, which
 * the platform class supplies. CreateInstance prefers a factory set through SetFactory to the
 * platform class; the two factories are the shared state here, and one mutex guards both.
 */
#include "core/NetUtil.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cmath>
#include <cstring>
#include <mutex>

const THWAddr THWAddr::EMPTY{};
const THWAddr THWAddr::BROADCAST{{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}};

namespace {

bool IsBlank(char C) { return C == ' ' || C == '\t' || C == '\n' || C == '\r' || C == '\v' || C == '\f'; }

std::string WithoutBlanks(std::string_view Text) {
  std::string Result;
  Result.reserve(Text.size());
  for (char C : Text)
    if (!IsBlank(C)) Result += C;
  return Result;
}

int HexDigit(char C) {
  if (C >= '0' && C <= '9') return C - '0';
  if (C >= 'a' && C <= 'f') return C - 'a' + 10;
  if (C >= 'A' && C <= 'F') return C - 'A' + 10;
  return -1;
}

// The general string-to-integer conversion: an optional sign, then decimal digits, or "$" or
// "0x" followed by hexadecimal digits. Values beyond 32 bits fail.
bool ConvertInteger(std::string_view Text, int64_t& Value) {
  size_t Pos = 0;
  bool Negative = false;
  if (Pos < Text.size() && (Text[Pos] == '+' || Text[Pos] == '-')) {
    Negative = Text[Pos] == '-';
    ++Pos;
  }
  int Base = 10;
  if (Pos < Text.size() && Text[Pos] == '$') {
    Base = 16;
    ++Pos;
  } else if (Pos + 1 < Text.size() && Text[Pos] == '0' && (Text[Pos + 1] == 'x' || Text[Pos + 1] == 'X')) {
    Base = 16;
    Pos += 2;
  }
  // Nothing is left after the sign or prefix, so "", "-" and "0x" fail.
  if (Pos >= Text.size()) return false;
  int64_t Result = 0;
  for (; Pos < Text.size(); ++Pos) {
    const int Digit = HexDigit(Text[Pos]);
    if (Digit < 0 || Digit >= Base) return false;
    Result = Result * Base + Digit;
    // Checked after each digit, so Result stays far below the 64-bit limit however long the text
    // is.
    if (Result > 0xFFFFFFFFll) return false;
  }
  Value = Negative ? -Result : Result;
  return true;
}

// Keeps empty parts: "1::8" split at ':' gives "1", "" and "8", and an empty text gives one empty
// part. The parts are views into Text, which must outlive them.
std::vector<std::string_view> SplitAt(std::string_view Text, char Separator) {
  std::vector<std::string_view> Parts;
  size_t Start = 0;
  for (;;) {
    const size_t Pos = Text.find(Separator, Start);
    if (Pos == std::string_view::npos) {
      Parts.push_back(Text.substr(Start));
      return Parts;
    }
    Parts.push_back(Text.substr(Start, Pos - Start));
    Start = Pos + 1;
  }
}

bool ParseHexGroup(std::string_view Part, uint16_t& Group) {
  if (Part.empty() || Part.size() > 4) return false;
  unsigned Value = 0;
  for (char C : Part) {
    const int Digit = HexDigit(C);
    if (Digit < 0) return false;
    Value = Value * 16 + static_cast<unsigned>(Digit);
  }
  Group = static_cast<uint16_t>(Value);
  return true;
}

// The lock and the factories are function-local statics, built on first use, so they also work
// when called while another file's static objects are being initialised.
std::mutex& FactoryLock() {
  static std::mutex Lock;
  return Lock;
}
TPing::TFactory& PingFactory() {
  static TPing::TFactory Factory;
  return Factory;
}
THostInfo::TFactory& HostInfoFactory() {
  static THostInfo::TFactory Factory;
  return Factory;
}

}  // namespace

// Defined in NetUtil.Linux.cpp: the platform classes behind CreateInstance.
std::unique_ptr<TPing> CreatePlatformPing();
std::unique_ptr<THostInfo> CreatePlatformHostInfo();

uint32_t SwapLong(uint32_t Value) { return ntohl(Value); }
uint16_t SwapWord(uint16_t Value) { return ntohs(Value); }

int ADDRFAMILY(TAddrType AddrType) { return AddrType == TAddrType::atIPv6 ? AF_INET6 : AF_INET; }

// Puts the first byte on top, so that comparing the numbers orders the addresses.
unsigned __int128 SwapIPv6(const TIn6_addr& V6) {
  unsigned __int128 Result = 0;
  for (uint8_t B : V6.Bytes) Result = (Result << 8) | B;
  return Result;
}

// --- TIPAddr ----------------------------------------------------------------------------------

TIPAddr TIPAddr::Create(uint32_t V4) {
  TIPAddr A;
  A.AddrType = TAddrType::atIPv4;
  A.V4 = V4;
  return A;
}

TIPAddr TIPAddr::Create(const TIn6_addr& V6) {
  TIPAddr A;
  A.AddrType = TAddrType::atIPv6;
  A.V6 = V6;
  return A;
}

bool TIPAddr::GetIsZero() const {
  return AddrType == TAddrType::atIPv4 ? V4 == IPV4ZEROADDR : V6 == IPV6ZEROADDR;
}

bool TIPAddr::GetIsLoopback() const {
  if (AddrType == TAddrType::atIPv4) return SwapLong(V4) == 0x7F000001u;
  return SwapIPv6(V6) == 1;
}

bool TIPAddr::GetIsLinkLocal() const {
  if (AddrType == TAddrType::atIPv4) {
    const uint32_t H = SwapLong(V4);
    return H >= 0xA9FE0100u && H <= 0xA9FEFEFFu;
  }
  // The prefix fe80::/10 fixes only the top two bits of the second byte, so fe80 to febf match.
  return V6.Bytes[0] == 0xFE && (V6.Bytes[1] & 0xC0) == 0x80;
}

bool TIPAddr::GetIsBroadcast() const {
  if (AddrType == TAddrType::atIPv4) return (SwapLong(V4) & 0xFF) == 0xFF;
  return V6.Bytes[0] == 0xFF && V6.Bytes[1] == 0x02 && V6.Bytes[15] == 0x01;
}

bool TIPAddr::GetIsMulticast() const {
  if (AddrType == TAddrType::atIPv4) {
    const uint32_t First = SwapLong(V4) >> 24;
    return First >= 224 && First <= 239;
  }
  return V6.Bytes[0] == 0xFF;
}

bool TIPAddr::InRange(const TIPAddr& Lo, const TIPAddr& Hi) const {
  if (Lo.AddrType != AddrType || Hi.AddrType != AddrType) return false;
  if (AddrType == TAddrType::atIPv4) {
    const uint32_t Self = SwapLong(V4);
    return SwapLong(Lo.V4) <= Self && Self <= SwapLong(Hi.V4);
  }
  const unsigned __int128 Self = SwapIPv6(V6);
  return SwapIPv6(Lo.V6) <= Self && Self <= SwapIPv6(Hi.V6);
}

std::string TIPAddr::GetAsString() const {
  if (AddrType == TAddrType::atIPv4) return IPv4ToStr(V4);
  std::string Text = IPv6ToStr(V6);
  if (Scope != 0) Text += "%" + GetZoneString();
  return Text;
}

std::string TIPAddr::GetZoneString() const {
  if (Scope == 0) return {};
  std::string Name = TIfItem::IndexToName(Scope);
  // An index that no longer has a name is shown as a number; TryStrToIP reads either form.
  return Name.empty() ? std::to_string(Scope) : Name;
}

// The scope is part of the identity: the same link-local address on two interfaces is not equal.
bool TIPAddr::operator==(const TIPAddr& Other) const {
  if (AddrType != Other.AddrType || Scope != Other.Scope) return false;
  return AddrType == TAddrType::atIPv4 ? V4 == Other.V4 : V6 == Other.V6;
}

// --- THWAddr ----------------------------------------------------------------------------------

bool THWAddr::GetIsEmpty() const { return GetAsLongLong() == 0; }

// The first byte ends up highest and the result fits in 48 bits.
uint64_t THWAddr::GetAsLongLong() const {
  uint64_t Value = 0;
  for (uint8_t B : Bytes) Value = (Value << 8) | B;
  return Value;
}

std::string THWAddr::GetAsString() const {
  static constexpr char Hex[] = "0123456789abcdef";
  std::string Text;
  for (int I = 0; I < 6; ++I) {
    if (I > 0) Text += ':';
    Text += Hex[Bytes[I] >> 4];
    Text += Hex[Bytes[I] & 15];
  }
  return Text;
}

// --- Text forms -------------------------------------------------------------------------------

std::string IPv4ToStr(uint32_t V4) {
  uint8_t B[4];
  std::memcpy(B, &V4, 4);
  return std::to_string(B[0]) + "." + std::to_string(B[1]) + "." + std::to_string(B[2]) + "." +
         std::to_string(B[3]);
}

std::string IPv6ToStr(const TIn6_addr& V6) {
  int RunStart = -1, RunLength = 0;
  for (int I = 0; I < 8;) {
    if (V6.Group(I) != 0) {
      ++I;
      continue;
    }
    int J = I;
    while (J < 8 && V6.Group(J) == 0) ++J;
    // Strictly longer, so of two equal runs of zero groups the first is shortened.
    if (J - I > RunLength) {
      RunStart = I;
      RunLength = J - I;
    }
    I = J;
  }
  static constexpr char Hex[] = "0123456789abcdef";
  std::string Text;
  for (int I = 0; I < 8;) {
    if (I == RunStart) {
      // The group before the run has already written one colon. For 1:0:0:0:0:0:0:8 the text is
      // "1:", the run adds ":" and jumps to group 7, giving "1::8"; a run at the start has to
      // write both.
      Text += I == 0 ? "::" : ":";
      I += RunLength;
      continue;
    }
    const uint16_t G = V6.Group(I);
    bool Started = false;
    for (int Shift = 12; Shift >= 0; Shift -= 4) {
      const int Digit = (G >> Shift) & 15;
      // Skips leading zeros, but the last digit is written in any case, so a zero group outside
      // the run still shows as "0".
      if (Digit != 0 || Started || Shift == 0) {
        Text += Hex[Digit];
        Started = true;
      }
    }
    if (I != 7) Text += ':';
    ++I;
  }
  return Text;
}

// Each part may be decimal or hexadecimal: "$7F.0.0.0x1" is 127.0.0.1. A leading zero does not
// mean octal, so "010" is 10. V4 is untouched on failure.
bool TryStrToIPv4(std::string_view Text, uint32_t& V4) {
  const std::string Clean = WithoutBlanks(Text);
  const std::vector<std::string_view> Parts = SplitAt(Clean, '.');
  if (Parts.size() != 4) return false;
  uint8_t Octets[4];
  for (int I = 0; I < 4; ++I) {
    int64_t Value = 0;
    if (!ConvertInteger(Parts[I], Value)) return false;
    // Taken as unsigned: any negative value is far above 255.
    if (static_cast<uint64_t>(Value) > 255) return false;
    Octets[I] = static_cast<uint8_t>(Value);
  }
  std::memcpy(&V4, Octets, 4);
  return true;
}

bool TryStrToIPv6(std::string_view Text, TIn6_addr& V6) {
  const std::string Clean = WithoutBlanks(Text);
  const size_t N = Clean.size();
  // Three colons in a row are refused here, so the later search for a second "::" can start one
  // character after the first.
  if (N < 2 || Clean.find(':') == std::string::npos || Clean.find(":::") != std::string::npos) return false;
  if (Clean[0] == ':' && Clean[1] != ':') return false;
  if (Clean[N - 1] == ':' && Clean[N - 2] != ':') return false;
  const size_t DoubleColon = Clean.find("::");
  const bool HasDoubleColon = DoubleColon != std::string::npos;
  if (HasDoubleColon && Clean.find("::", DoubleColon + 1) != std::string::npos) return false;

  const std::vector<std::string_view> Parts = SplitAt(Clean, ':');
  const size_t Count = Parts.size();
  if (!HasDoubleColon && Count != 8) return false;
  // Nine parts are possible: "1:2:3:4:5:6:7::" has seven groups and two empty parts after them.
  if (HasDoubleColon && (Count < 1 || Count > 9)) return false;

  TIn6_addr Result{};
  size_t Front = 0;
  int Group = 0;
  for (; Front < Count; ++Front) {
    // The first empty part marks the "::"; what follows it is placed from the other end.
    if (Parts[Front].empty()) break;
    if (Group > 7) return false;
    uint16_t Value;
    if (!ParseHexGroup(Parts[Front], Value)) return false;
    Result.SetGroup(Group++, Value);
  }
  if (Front < Count) {
    if (!HasDoubleColon) return false;
    int BackGroup = 7;
    // Fills from group 7 downwards until the next empty part. For "1::8" the front loop sets group
    // 0 and stops at part 1, then part 2 goes to group 7; the groups between stay zero.
    for (size_t Back = Count - 1; Back > Front; --Back) {
      if (Parts[Back].empty()) break;
      // Groups from the back must not run into those filled from the front.
      if (BackGroup < Group) return false;
      uint16_t Value;
      if (!ParseHexGroup(Parts[Back], Value)) return false;
      Result.SetGroup(BackGroup--, Value);
    }
  }
  V6 = Result;
  return true;
}

// IPv4 is tried first, then IPv6 with an optional zone after '%'. On failure Addr is left as a
// default TIPAddr, never half filled.
bool TryStrToIP(std::string_view Text, TIPAddr& Addr) {
  Addr = TIPAddr();
  const std::string Clean = WithoutBlanks(Text);
  uint32_t V4;
  if (TryStrToIPv4(Clean, V4)) {
    Addr = TIPAddr::Create(V4);
    return true;
  }
  if (Clean.find(':') == std::string::npos) return false;
  std::string_view AddrText = Clean;
  uint32_t Scope = 0;
  const size_t Percent = Clean.find('%');
  if (Percent != std::string::npos) {
    AddrText = std::string_view(Clean).substr(0, Percent);
    const std::string_view Zone = std::string_view(Clean).substr(Percent + 1);
    if (Zone.empty()) return false;
    bool AllDigits = true;
    for (char C : Zone)
      if (C < '0' || C > '9') AllDigits = false;
    // A zone of digits only is taken as an interface index, without checking that such an
    // interface exists; other zones must name one.
    if (AllDigits) {
      uint64_t Value = 0;
      for (char C : Zone) {
        Value = Value * 10 + static_cast<uint64_t>(C - '0');
        if (Value > 0xFFFFFFFFull) return false;
      }
      Scope = static_cast<uint32_t>(Value);
    } else {
      Scope = TIfItem::NameToIndex(Zone);
      if (Scope == 0) return false;
    }
  }
  TIn6_addr V6;
  if (!TryStrToIPv6(AddrText, V6)) return false;
  Addr = TIPAddr::Create(V6);
  Addr.Scope = Scope;
  return true;
}

// Clamps to 0..0xFFFFFFFE, so 0xFFFFFFFF never comes out as an age.
uint32_t NeighbourAgeMs(int64_t Ms) {
  if (Ms < 0) return 0;
  if (Ms > 0xFFFFFFFEll) return 0xFFFFFFFEu;
  return static_cast<uint32_t>(Ms);
}

// --- TSockInfo --------------------------------------------------------------------------------

TSockInfo::TSockInfo(const TIPAddr& Addr, uint16_t Port) {
  if (Addr.AddrType == TAddrType::atIPv4) {
    auto* Sin = reinterpret_cast<sockaddr_in*>(&FStorage);
    Sin->sin_family = AF_INET;
    Sin->sin_port = htons(Port);
    Sin->sin_addr.s_addr = Addr.V4;
    FLen = sizeof(sockaddr_in);
  } else {
    auto* Sin6 = reinterpret_cast<sockaddr_in6*>(&FStorage);
    Sin6->sin6_family = AF_INET6;
    Sin6->sin6_port = htons(Port);
    std::memcpy(Sin6->sin6_addr.s6_addr, Addr.V6.Bytes, 16);
    Sin6->sin6_scope_id = Addr.Scope;
    FLen = sizeof(sockaddr_in6);
  }
}

// --- TPhysMap ---------------------------------------------------------------------------------

void TPhysMap::Update() {
  FItems.clear();
  GetMap();
}

void TPhysMap::AddItem(const TIPAddr& Addr, const THWAddr& HWAddr, uint32_t IfIndex, uint32_t AgeMs) {
  // Entries without an address or a hardware address are dropped, so they never reach Lookup.
  if (Addr.GetIsZero() || HWAddr.GetIsEmpty()) return;
  FItems.push_back(TPhysMapItem{Addr, HWAddr, IfIndex, AgeMs});
}

// Finds an address that maps to a single answer. IfIndex 0 searches all interfaces, but an IPv6
// scope narrows the search to its own interface and contradicts a different IfIndex. HWAddr is
// empty whenever the result is false.
bool TPhysMap::Lookup(const TIPAddr& Addr, uint32_t IfIndex, THWAddr& HWAddr) const {
  HWAddr = THWAddr::EMPTY;
  uint32_t Restrict = IfIndex;
  if (Addr.AddrType == TAddrType::atIPv6 && Addr.Scope != 0) {
    if (IfIndex != 0 && IfIndex != Addr.Scope) return false;
    Restrict = Addr.Scope;
  }
  const TPhysMapItem* Found = nullptr;
  for (const TPhysMapItem& Item : FItems) {
    if (Item.Addr.AddrType != Addr.AddrType) continue;
    // A set lowest bit in the first byte marks a group address, which cannot belong to one
    // station.
    if (Item.HWAddr.GetIsEmpty() || (Item.HWAddr.Bytes[0] & 1) != 0) continue;
    const bool SameAddress =
        Addr.AddrType == TAddrType::atIPv4 ? Item.Addr.V4 == Addr.V4 : Item.Addr.V6 == Addr.V6;
    if (!SameAddress) continue;
    if (Restrict != 0 && Item.IfIndex != Restrict) continue;
    if (Found == nullptr) {
      Found = &Item;
    } else if (Found->IfIndex != Item.IfIndex || Found->HWAddr != Item.HWAddr) {
      // Two entries that differ in interface or hardware address make the answer ambiguous, so
      // none is given. Exact duplicates are harmless.
      return false;
    }
  }
  if (Found == nullptr) return false;
  HWAddr = Found->HWAddr;
  return true;
}

// --- TPing ------------------------------------------------------------------------------------

std::unique_ptr<TPing> TPing::CreateInstance() {
  {
    std::lock_guard<std::mutex> Guard(FactoryLock());
    // The factory runs with the lock held. The mutex is not recursive and serves both classes, so
    // a factory must not call CreateInstance or SetFactory of TPing or THostInfo.
    if (PingFactory()) return PingFactory()();
  }
  return CreatePlatformPing();
}

// Returns the previous factory, so a caller can put it back later. An empty one brings the
// platform class back.
TPing::TFactory TPing::SetFactory(TFactory Factory) {
  std::lock_guard<std::mutex> Guard(FactoryLock());
  std::swap(PingFactory(), Factory);
  return Factory;
}

bool TPing::SendEchoEx(const TIPAddr& Addr, uint32_t Timeout, TEchoReply& Reply) {
  // Reset first, so a reused Reply carries nothing over from an earlier echo.
  Reply = TEchoReply();
  switch (Addr.AddrType) {
    case TAddrType::atIPv4:
      DoSendEchoV4(Addr.V4, Timeout, Reply);
      break;
    case TAddrType::atIPv6:
      DoSendEchoV6(Addr.V6, Addr.Scope, Timeout, Reply);
      break;
    default:
      return false;
  }
  return Reply.Status == TEchoStatus::esSuccess;
}

bool TPing::SendEcho(const TIPAddr& Addr, uint32_t Timeout, uint32_t& RTT, uint32_t& TTL) {
  TEchoReply Reply;
  const bool Result = SendEchoEx(Addr, Timeout, Reply);
  const double Rounded = std::nearbyint(Reply.RTT);
  // Limits the rounded time to the range of uint32_t before the cast, which would be undefined
  // outside it.
  RTT = Rounded <= 0 ? 0u : Rounded >= 4294967295.0 ? 0xFFFFFFFFu : static_cast<uint32_t>(Rounded);
  TTL = Reply.TTL;
  // Thrown only after RTT and TTL are set. Other failures are reported through the result;
  // SendEchoEx itself does not turn a denied socket into an exception.
  if (Reply.Status == TEchoStatus::esDenied && Reply.ErrorText != nullptr) throw ENetUtilError(Reply.ErrorText);
  return Result;
}

// Makes the kernel do the resolution: a datagram to the address forces it to look for the
// neighbour, and the neighbour table is then polled until the entry appears. No answer to the
// datagram is awaited.
bool TPing::DoResolveUncached(const TIPAddr& Addr, uint32_t IfIndex, THWAddr& HWAddr) {
  HWAddr = THWAddr::EMPTY;
  {
    const int Fd = socket(ADDRFAMILY(Addr.AddrType), SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_UDP);
    if (Fd < 0) return false;
    const TSockInfo Target(Addr, 9);  // the discard service
    const uint8_t Zero = 0;
    const ssize_t Sent = sendto(Fd, &Zero, 1, 0, Target.Addr(), Target.Len());
    // Closed before the result is judged, so the failing path leaks no descriptor.
    close(Fd);
    if (Sent != 1) return false;
  }
  std::unique_ptr<TPhysMap> Map = TPhysMap::CreateInstance();
  Map->AddrType = Addr.AddrType;
  int Slept = 0;
  // Pauses 5 ms first for a quick answer, then 50 ms each time: 5, 55, 105 and so on to 1005, at
  // most 21 passes. Slept adds up the pauses alone, so the time spent in Update comes on top.
  for (int Pass = 0; Slept < 1000; ++Pass) {
    const int Pause = Pass == 0 ? 5 : 50;
    // With no descriptors, poll serves as a plain sleep.
    poll(nullptr, 0, Pause);
    Slept += Pause;
    Map->Update();
    if (Map->Lookup(Addr, IfIndex, HWAddr)) return true;
  }
  return false;
}

// --- TTraceroute, THostInfo, TIfItem ----------------------------------------------------------

std::unique_ptr<THostInfo> THostInfo::CreateInstance() {
  {
    // The guard covers only this block, so the platform class below is created without the lock.
    std::lock_guard<std::mutex> Guard(FactoryLock());
    if (HostInfoFactory()) return HostInfoFactory()();
  }
  return CreatePlatformHostInfo();
}

THostInfo::TFactory THostInfo::SetFactory(TFactory Factory) {
  std::lock_guard<std::mutex> Guard(FactoryLock());
  std::swap(HostInfoFactory(), Factory);
  return Factory;
}

std::string TIfItem::ToString() const {
  // The network name is asked for only when it is to be shown; an empty one leaves the description
  // without an arrow.
  const std::string Network = ShowNetworkName ? GetNetworkSSID() : std::string();
  if (Network.empty()) return GetDesc();
  return GetDesc() + " \u2192 " + Network;
}

std::string TIfItem::GetNetworkSSID() const { return {}; }
