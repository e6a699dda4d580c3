// The URL client against a loopback HTTPS server of the test PKI: bodies byte for byte, HTTP
// errors as completed transfers, redirect chains and their limit, https only (also where a
// redirect leads), the body size limit, the time limit and the certificate check.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "UrlPeers.h"
#include "app/Net.UrlClient.h"
#include "support/TempHome.h"

namespace {

// Runs the URL client against one loopback HTTPS server that all tests of the suite share,
// checking what a request leaves in its three results: the body, the status code and the error
// text. The suite set-up clears the proxy variables, starts the server in the temporary home's
// folder and puts version.txt there, which later tests fetch. When the server cannot start, each
// test skips itself. A completed transfer, even a 404 or 500, returns true with no error text; a
// refused one returns false with status 0.
class UrlClientTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    Home = new TTempHome();
    // Requests go straight to the loopback server, whatever the environment says.
    for (const char* Proxy : {"https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY", "http_proxy"})
      Home->Set(Proxy, std::nullopt);
    Server = new urlpeer::TUrlServer();
    Ready = Server->Start(Home->Root());
    if (Ready) Server->Put("version.txt", "2.0.1\n");
  }
  static void TearDownTestSuite() {
    // The server goes before the home, since its folder lies inside it.
    delete Server;
    delete Home;
  }
  void SetUp() override {
    if (!Ready) GTEST_SKIP() << "python3 or openssl could not start the loopback HTTPS server";
  }

  static inline TTempHome* Home = nullptr;
  static inline urlpeer::TUrlServer* Server = nullptr;
  static inline bool Ready = false;
};

// Built from the iterator range, so zero bytes are kept.
std::string Text(const std::vector<uint8_t>& Bytes) { return std::string(Bytes.begin(), Bytes.end()); }

TEST_F(UrlClientTest, CompletedTransfersBringTheStatusAndTheBodyByteForByte) {
  // /hop/5 answers 302 five times before /hop/0 says "arrived", so it uses up the whole redirect
  // allowance. The binary body is given its length of 6, because a literal starting with a zero
  // byte would otherwise become an empty string.
  struct TCase {
    std::string Path;
    int32_t Status;
    std::string Body;
    const char* Why;
  } Cases[] = {
      {"/files/version.txt", 200, "2.0.1\n", "a plain file"},
      {"/status/404", 404, "status 404", "an HTTP error is a completed transfer, with its body"},
      {"/status/500", 500, "status 500", "a server error likewise"},
      {"/hop/3", 200, "arrived", "a redirect chain is followed to its end; the status is the last one's"},
      {"/hop/5", 200, "arrived", "five redirects are allowed"},
      {"/binary", 200, std::string("\x00\xff\xfe\x80\n\x00", 6), "zero bytes and invalid UTF-8 come back unchanged"},
      {"/big/1048576", 200, std::string(1048576, 'x'), "a body of exactly the limit"},
  };
  for (const TCase& Case : Cases) {
    SCOPED_TRACE(Case.Why);
    // A new client for each case, so no status or error text carries over from the one before.
    TUrlClient Client;
    std::vector<uint8_t> Body;
    ASSERT_TRUE(Client.Get(Server->Url(Case.Path), Body)) << Client.ErrorText();
    EXPECT_EQ(Client.StatusCode(), Case.Status);
    EXPECT_EQ(Text(Body), Case.Body);
    EXPECT_EQ(Client.ErrorText(), "");
  }
}

TEST_F(UrlClientTest, RefusedTransfersFailWithAnEmptyBodyAndSayWhy) {
  struct TCase {
    std::string Url;
    std::string ErrorPart;
    const char* Why;
  } Cases[] = {
      {Server->PlainUrl("/files/version.txt"), "http", "plain http is never spoken, though a server answers there"},
      {Server->Url("/to-plain"), "http", "nor does a redirect lead to plain http"},
      {Server->Url("/hop/6"), "redirect", "more than five redirects"},
      {Server->Url("/big/1048577"), "larger than 1048576 bytes", "a body announced longer than the limit"},
      {Server->Url("/stream/1048577"), "larger than 1048576 bytes", "a body without a length that grows past it"},
      {"ftp://127.0.0.1/version.txt", "ftp", "other protocols neither"},
      {"https://127.0.0.1:1/", "127.0.0.1", "nothing listens"},
  };
  for (const TCase& Case : Cases) {
    SCOPED_TRACE(Case.Why);
    TUrlClient Client;
    // Filled beforehand, so an empty body afterwards proves that a failed request clears it.
    std::vector<uint8_t> Body{'o', 'l', 'd'};
    EXPECT_FALSE(Client.Get(Case.Url, Body));
    // Zero even where the server did answer, as with the 302 of /to-plain.
    EXPECT_EQ(Client.StatusCode(), 0);
    EXPECT_TRUE(Body.empty());
    EXPECT_NE(Client.ErrorText().find(Case.ErrorPart), std::string::npos) << Client.ErrorText();
    // rfind from position 0 is a prefix test: the text must begin with the address asked for, not
    // a redirect's target.
    EXPECT_EQ(Client.ErrorText().rfind(Case.Url, 0), 0u) << "the text names the address: " << Client.ErrorText();
  }
}

TEST_F(UrlClientTest, WithoutFollowingRedirectsTheRedirectItselfIsTheAnswer) {
  TUrlClient Client;
  Client.FollowRedirects = false;
  std::vector<uint8_t> Body;
  // Followed, /hop/1 would lead to /hop/0 and end with 200.
  ASSERT_TRUE(Client.Get(Server->Url("/hop/1"), Body)) << Client.ErrorText();
  EXPECT_EQ(Client.StatusCode(), 302);
}

TEST_F(UrlClientTest, AServerSlowerThanTheTimeLimitFailsTheRequest) {
  TUrlClient Client;
  // Runs out long before /slow answers, which sleeps 20 seconds first.
  Client.Timeout = 1;
  std::vector<uint8_t> Body;
  EXPECT_FALSE(Client.Get(Server->Url("/slow"), Body));
  EXPECT_EQ(Client.StatusCode(), 0);
  // Without its first letter the word matches in either case.
  EXPECT_NE(Client.ErrorText().find("imed out"), std::string::npos) << Client.ErrorText();
}

TEST_F(UrlClientTest, ACertificateFromAnUntrustedRootIsRefused) {
  // A folder of its own, so the version.txt put there does not overwrite the shared server's.
  TTempHome Other;
  urlpeer::TUrlServer Untrusted;
  if (!Untrusted.Start(Other.Root(), "unknownca")) GTEST_SKIP() << "the second server could not start";
  Untrusted.Put("version.txt", "9.9\n");
  TUrlClient Client;
  std::vector<uint8_t> Body;
  EXPECT_FALSE(Client.Get(Untrusted.Url("/files/version.txt"), Body));
  EXPECT_TRUE(Body.empty());
  EXPECT_NE(Client.ErrorText().find("certificate"), std::string::npos) << Client.ErrorText();
  // The same request to the trusted server goes through: the refusal is the certificate's.
  EXPECT_TRUE(Client.Get(Server->Url("/files/version.txt"), Body)) << Client.ErrorText();
}

}  // namespace
