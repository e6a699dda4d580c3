#include "app/Net.UrlClient.h"

#include <curl/curl.h>

#include <exception>
#include <memory>
#include <mutex>
#include <utility>

#include "platform/system/System.TrustStore.h"

namespace {

struct TCurlHandleFree {
  void operator()(CURL* Handle) const { curl_easy_cleanup(Handle); }
};
struct TSlistFree {
  void operator()(curl_slist* List) const { curl_slist_free_all(List); }
};

// The body being received and the most it may grow to.
struct TBodySink {
  std::vector<uint8_t>* Body;
  int64_t Limit;
  bool TooLarge = false;
};

// Appends a piece of the body; a body that would pass the limit stops the transfer (libcurl
// fails it when fewer bytes are reported as taken than were given).
size_t WriteBody(char* Data, size_t Size, size_t Count, void* User) {
  auto* Sink = static_cast<TBodySink*>(User);
  const size_t Bytes = Size * Count;
  if (static_cast<int64_t>(Sink->Body->size()) + static_cast<int64_t>(Bytes) > Sink->Limit) {
    Sink->TooLarge = true;
    return 0;
  }
  Sink->Body->insert(Sink->Body->end(), reinterpret_cast<const uint8_t*>(Data),
                     reinterpret_cast<const uint8_t*>(Data) + Bytes);
  return Bytes;
}

// The roots the TLS code of the program trusts: SSL_CERT_FILE and SSL_CERT_DIR when set, else
// the system bundle. Directories go to libcurl as one colon-separated list.
void SetTrustedRoots(CURL* Handle) {
  const TTrustStoreSources Sources = TrustStoreSourcesFromEnvironment();
  std::string Dirs;
  for (const std::string& Dir : Sources.Directories) Dirs += (Dirs.empty() ? "" : ":") + Dir;
  curl_easy_setopt(Handle, CURLOPT_CAINFO, Sources.File.empty() ? nullptr : Sources.File.c_str());
  curl_easy_setopt(Handle, CURLOPT_CAPATH, Dirs.empty() ? nullptr : Dirs.c_str());
}

std::mutex FilterLock;
TUrlRequestFilter& RequestFilter() {
  static TUrlRequestFilter Filter;
  return Filter;
}

bool RequestAllowed(std::string_view Url) {
  const std::lock_guard<std::mutex> Guard(FilterLock);
  return !RequestFilter() || RequestFilter()(Url);
}

}  // namespace

void SetUrlRequestFilter(TUrlRequestFilter Filter) {
  const std::lock_guard<std::mutex> Guard(FilterLock);
  RequestFilter() = std::move(Filter);
}

void UrlClientInitialize() {
  static std::once_flag Once;
  std::call_once(Once, [] { curl_global_init(CURL_GLOBAL_ALL); });
}

TUrlClient::TUrlClient() { UrlClientInitialize(); }

bool TUrlClient::Get(std::string_view Url, std::vector<uint8_t>& Body) { return SafeRequest("GET", Url, {}, Body); }

bool TUrlClient::SafeRequest(std::string_view Method, std::string_view Url, std::string_view Data,
                             std::vector<uint8_t>& Body) {
  try {
    if (DoRequest(Method, Url, Data, Body)) return true;
  } catch (const std::exception& E) {
    FStatusCode = 0;
    FErrorText = std::string(Url) + ": " + E.what();
  }
  Body.clear();
  return false;
}

bool TUrlClient::DoRequest(std::string_view Method, std::string_view Url, std::string_view Data,
                           std::vector<uint8_t>& Body) {
  FStatusCode = 0;
  FErrorText.clear();
  Body.clear();
  const std::string UrlText(Url);
  if (!RequestAllowed(Url)) {
    FErrorText = UrlText + ": the address is not allowed here";
    return false;
  }
  const std::unique_ptr<CURL, TCurlHandleFree> Handle(curl_easy_init());
  if (Handle == nullptr) {
    FErrorText = UrlText + ": cannot create a libcurl handle";
    return false;
  }
  CURL* H = Handle.get();
  char Error[CURL_ERROR_SIZE] = {};
  TBodySink Sink{&Body, MaxBodySize};
  curl_easy_setopt(H, CURLOPT_ERRORBUFFER, Error);
  curl_easy_setopt(H, CURLOPT_URL, UrlText.c_str());
  // Only https, also where a redirect leads: the version text must come from the server whose
  // certificate was checked.
  curl_easy_setopt(H, CURLOPT_PROTOCOLS_STR, "https");
  curl_easy_setopt(H, CURLOPT_REDIR_PROTOCOLS_STR, "https");
  curl_easy_setopt(H, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(H, CURLOPT_SSL_VERIFYHOST, 2L);
  SetTrustedRoots(H);
  // Time-outs without signals: requests run on worker threads.
  curl_easy_setopt(H, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(H, CURLOPT_TIMEOUT, static_cast<long>(Timeout));
  if (FollowRedirects) {
    curl_easy_setopt(H, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(H, CURLOPT_MAXREDIRS, static_cast<long>(MaxRedirects));
  }
  if (!UseProxy) curl_easy_setopt(H, CURLOPT_NOPROXY, "*");
  // A body announced longer than the limit fails before it is read.
  curl_easy_setopt(H, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(MaxBodySize));
  std::unique_ptr<curl_slist, TSlistFree> Headers;
  if (!ContentType.empty()) {
    Headers.reset(curl_slist_append(nullptr, ("Content-Type: " + ContentType).c_str()));
    curl_easy_setopt(H, CURLOPT_HTTPHEADER, Headers.get());
  }
  const std::string MethodText(Method);
  const std::string DataText(Data);
  if (MethodText == "POST") {
    curl_easy_setopt(H, CURLOPT_POST, 1L);
    curl_easy_setopt(H, CURLOPT_POSTFIELDS, DataText.c_str());
    curl_easy_setopt(H, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(DataText.size()));
  } else if (MethodText != "GET") {
    curl_easy_setopt(H, CURLOPT_CUSTOMREQUEST, MethodText.c_str());
  }
  curl_easy_setopt(H, CURLOPT_WRITEFUNCTION, WriteBody);
  curl_easy_setopt(H, CURLOPT_WRITEDATA, &Sink);

  const CURLcode Result = curl_easy_perform(H);
  if (Result != CURLE_OK) {
    Body.clear();
    if (Sink.TooLarge || Result == CURLE_FILESIZE_EXCEEDED)
      FErrorText = UrlText + ": the answer is larger than " + std::to_string(MaxBodySize) + " bytes";
    else
      FErrorText = UrlText + ": " + (Error[0] != 0 ? std::string(Error) : std::string(curl_easy_strerror(Result)));
    return false;
  }
  long Code = 0;
  curl_easy_getinfo(H, CURLINFO_RESPONSE_CODE, &Code);
  FStatusCode = static_cast<int32_t>(Code);
  return true;
}
