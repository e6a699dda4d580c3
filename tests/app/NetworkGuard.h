// The test program's guard for the URL client: before any test runs, requests may go only to
// loopback addresses (127.0.0.0/8, [::1], localhost); every other request fails before any name
// lookup or connection, and its address is recorded, so that a test can show that the update
// check's default address was never asked.
#pragma once

#include <string>
#include <vector>

namespace HwTestSupport {

// The addresses refused since the program started (or since the last clear).
std::vector<std::string> RefusedUrls();
void ClearRefusedUrls();
// Whether Url names a loopback host.
bool IsLoopbackUrl(const std::string& Url);

}  // namespace HwTestSupport
