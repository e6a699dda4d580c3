/*
 * Screens each URL request of the test program and keeps a list of those it turned down. A filter
 * installed during static initialisation asks IsLoopbackUrl about the address, lets loopback
 * through and appends anything else to the list. RefusedUrls hands out a copy and ClearRefusedUrls
 * empties the list; all three take the same mutex.
 */
#include "NetworkGuard.h"

#include <mutex>

#include "app/Net.UrlClient.h"

namespace HwTestSupport {

namespace {

std::mutex Lock;
// A function-local static is built on first use, so the list exists however early the filter runs.
std::vector<std::string>& Refused() {
  static std::vector<std::string> List;
  return List;
}

// Installed before any test runs.
const bool INSTALLED = [] {
  SetUrlRequestFilter([](std::string_view Url) {
    const std::string Text(Url);
    if (IsLoopbackUrl(Text)) return true;
    const std::lock_guard<std::mutex> Guard(Lock);
    Refused().push_back(Text);
    return false;
  });
  return true;
}();

}  // namespace

bool IsLoopbackUrl(const std::string& Url) {
  const size_t Scheme = Url.find("://");
  if (Scheme == std::string::npos) return false;
  const size_t Start = Scheme + 3;
  const size_t End = Url.find_first_of("/?#", Start);
  std::string Authority = Url.substr(Start, End == std::string::npos ? std::string::npos : End - Start);
  if (Authority.find('@') != std::string::npos) return false;
  std::string Host;
  if (!Authority.empty() && Authority[0] == '[') {
    // Without a closing bracket, find gives npos, npos + 1 wraps to 0 and Host stays empty, so the
    // address is refused.
    Host = Authority.substr(0, Authority.find(']') + 1);
    return Host == "[::1]";
  }
  Host = Authority.substr(0, Authority.find(':'));
  if (Host == "localhost") return true;
  // A dotted IPv4 address in 127.0.0.0/8, digits and dots only.
  if (Host.rfind("127.", 0) != 0) return false;
  int Dots = 0;
  for (char C : Host) {
    if (C == '.') ++Dots;
    else if (C < '0' || C > '9') return false;
  }
  return Dots == 3;
}

std::vector<std::string> RefusedUrls() {
  const std::lock_guard<std::mutex> Guard(Lock);
  return Refused();
}

void ClearRefusedUrls() {
  const std::lock_guard<std::mutex> Guard(Lock);
  Refused().clear();
}

}  // namespace HwTestSupport
