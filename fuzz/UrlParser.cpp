// Arbitrary text through the URL parser and, when it parses, through the authority and the
// request-head builder. Checks that an accepted URL keeps its promises: an http(s) scheme, a
// host, a port of 1-65535, a target beginning with "/", and a head without stray line breaks;
// and that the text error messages show of it hides any password it carries.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "varrow/protocols/Varrow.Http.Protocol.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  const std::string_view Text(reinterpret_cast<const char*>(Data), Size);
  const std::string ForMessage = VarrowUrlForMessage(Text);
  TVarrowUrl Url;
  if (!VarrowParseUrl(Text, Url)) return 0;
  if (!Url.Password.empty() && ForMessage.find("***") == std::string::npos) abort();
  if (Url.Scheme != "http" && Url.Scheme != "https") abort();
  if (Url.Host.empty() || Url.Port == 0 || Url.Target.empty() || Url.Target[0] != '/') abort();
  if (Url.Target.find(' ') != std::string::npos || Url.Target.find('#') != std::string::npos) abort();
  const std::string Authority = VarrowUrlAuthority(Url);
  if (Authority.empty()) abort();

  TVarrowHttpRequest R;
  R.Url = Url;
  R.UserName = Url.UserName;
  R.Password = Url.Password;
  R.Headers.Add(Url.Host, Url.Password);
  const std::string Head = R.Build();
  // Exactly one line break after each line, and the head ends with the empty line.
  if (Head.size() < 4 || Head.compare(Head.size() - 4, 4, "\r\n\r\n") != 0) abort();
  size_t Breaks = 0;
  for (size_t I = 0; I < Head.size(); ++I) {
    if (Head[I] == '\n') {
      if (I == 0 || Head[I - 1] != '\r') abort();
      ++Breaks;
    } else if (Head[I] == '\r' && (I + 1 >= Head.size() || Head[I + 1] != '\n')) {
      abort();
    }
  }
  if (Breaks < 3) abort();
  return 0;
}
