// TUrlClient: a small blocking HTTPS client over libcurl for the update check. It speaks https
// only, for the first request and for every redirect; it follows at most MaxRedirects redirects,
// keeps at most MaxBodySize bytes of a body (a longer one fails the request), and leaves
// certificate and host-name checks on, trusting the same roots as the rest of the program (the
// system bundle, or SSL_CERT_FILE / SSL_CERT_DIR). Each request makes and frees its own libcurl
// handle, so a client can run on any thread; one client must not run two requests at once.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

class TUrlClient {
 public:
  TUrlClient();

  // Whole-request time limit in seconds.
  int32_t Timeout = 15;
  // True lets libcurl use the proxy environment variables; False bypasses every proxy.
  bool UseProxy = true;
  bool FollowRedirects = true;
  int32_t MaxRedirects = 5;
  // The largest body a request may bring back, in bytes.
  int64_t MaxBodySize = 1024 * 1024;
  // When not empty, sent as the request header "Content-Type: " followed by the value.
  std::string ContentType;

  // HTTP status of the last request; 0 before any request and after one that did not complete.
  int32_t StatusCode() const { return FStatusCode; }
  // Why the last request did not complete ("" after one that did), such as
  // "https://127.0.0.1:1/: Couldn't connect to server".
  const std::string& ErrorText() const { return FErrorText; }

  // GETs Url into Body. True when the transfer completed, whatever the HTTP status (the caller
  // judges StatusCode); False with an empty body otherwise.
  bool Get(std::string_view Url, std::vector<uint8_t>& Body);
  // Method ("GET", "POST" or another verb) on Url with Data as the request body for POST; as Get.
  bool SafeRequest(std::string_view Method, std::string_view Url, std::string_view Data, std::vector<uint8_t>& Body);

 private:
  bool DoRequest(std::string_view Method, std::string_view Url, std::string_view Data, std::vector<uint8_t>& Body);

  int32_t FStatusCode = 0;
  std::string FErrorText;
};

// Sets up libcurl for the process; the program body calls it once on the main thread before any
// other thread starts. A client that runs first does it too.
void UrlClientInitialize();

// Decides before each request whether its address may be asked at all (a refused request fails
// without any name lookup or connection). Unset, every address may. Tests install one that
// allows loopback addresses only.
using TUrlRequestFilter = std::function<bool(std::string_view Url)>;
void SetUrlRequestFilter(TUrlRequestFilter Filter);
