// The trust store reads PEM bundles and hashed folders named by SSL_CERT_FILE / SSL_CERT_DIR
// (or the system bundle), skips what is not a certificate block, drops duplicates, bounds what
// it reads, and reads again only when the environment changes. The blobs need not be real
// certificates: this layer does not interpret them.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/system/System.TrustStore.h"
#include "support/TempHome.h"

namespace {

using Blob = std::vector<uint8_t>;

std::string Pem(const std::string& Base64) {
  return "-----BEGIN CERTIFICATE-----\n" + Base64 + "\n-----END CERTIFICATE-----\n";
}

void Write(const std::string& Path, const std::string& Text) { std::ofstream(Path, std::ios::binary) << Text; }

TEST(TrustStoreTest, ReadsCertificateBlocksOfPemText) {
  std::vector<std::string> Problems;
  const std::string Text = "comment line\n" + Pem("AQID") +                       // 01 02 03
                           "-----BEGIN PRIVATE KEY-----\nAAAA\n-----END PRIVATE KEY-----\n" +
                           Pem("AAEC\r\nAw==") +                                 // 00 01 02 03, CRLF
                           Pem("AQ=") + Pem("A!==") + Pem("") + Pem("AB") +       // malformed
                           Pem("/w==") + "-----BEGIN CERTIFICATE-----\nAQID\n";   // unterminated
  const auto Blobs = ReadPemCertificates(Text, &Problems);
  EXPECT_EQ(Blobs, (std::vector<Blob>{{1, 2, 3}, {0, 1, 2, 3}, {0xFF}}));
  EXPECT_EQ(Problems.size(), 5u);
  EXPECT_EQ(Problems.back(), "unterminated PEM certificate block");
  EXPECT_EQ(Problems.front(), "PEM certificate block is not valid Base64");
}

TEST(TrustStoreTest, RefusesOversizedBlocks) {
  std::vector<std::string> Problems;
  const auto Blobs = ReadPemCertificates(Pem(std::string(400 * 1024, 'A')), &Problems);
  EXPECT_TRUE(Blobs.empty());
  EXPECT_EQ(Problems, std::vector<std::string>{"PEM certificate block is too large"});
}

TEST(TrustStoreTest, HonoursSslCertFileAndSslCertDir) {
  TTempHome Env;
  std::filesystem::create_directories(Env.Path("a"));
  std::filesystem::create_directories(Env.Path("b"));
  Write(Env.Path("bundle.pem"), Pem("AQID") + Pem("BAUG") + Pem("AQID"));  // one duplicate
  Write(Env.Path("a/0123abcd.0"), Pem("BwgJ"));
  Write(Env.Path("a/0123abcd.1"), Pem("BAUG"));  // also in the bundle
  Write(Env.Path("a/notes.pem"), Pem("CgsM"));   // not a hashed name: ignored
  Write(Env.Path("b/ffffffff.0"), Pem("DQ4P"));

  Env.Set("SSL_CERT_FILE", Env.Path("bundle.pem"));
  Env.Set("SSL_CERT_DIR", Env.Path("a") + ":" + Env.Path("b") + ":" + Env.Path("missing"));
  const TTrustStoreSources Sources = TrustStoreSourcesFromEnvironment();
  EXPECT_EQ(Sources.File, Env.Path("bundle.pem"));
  EXPECT_EQ(Sources.Directories, (std::vector<std::string>{Env.Path("a"), Env.Path("b"), Env.Path("missing")}));
  const auto Store = SystemTrustStore();
  EXPECT_EQ(Store->Certificates, (std::vector<Blob>{{1, 2, 3}, {4, 5, 6}, {7, 8, 9}, {13, 14, 15}}));
  ASSERT_EQ(Store->Problems.size(), 1u);
  EXPECT_NE(Store->Problems[0].find("missing"), std::string::npos);

  // Same environment: the same store; changed environment: read again.
  EXPECT_EQ(SystemTrustStore(), Store);
  Env.Set("SSL_CERT_DIR", std::nullopt);
  const auto FileOnly = SystemTrustStore();
  EXPECT_NE(FileOnly, Store);
  EXPECT_EQ(FileOnly->Certificates, (std::vector<Blob>{{1, 2, 3}, {4, 5, 6}}));
  EXPECT_TRUE(FileOnly->Sources.Directories.empty());

  Env.Set("SSL_CERT_FILE", std::nullopt);
  Env.Set("SSL_CERT_DIR", Env.Path("b"));
  EXPECT_EQ(SystemTrustStore()->Certificates, (std::vector<Blob>{{13, 14, 15}}));
  EXPECT_TRUE(SystemTrustStore()->Sources.File.empty());
}

TEST(TrustStoreTest, WithoutEnvironmentUsesTheSystemBundle) {
  TTempHome Env;
  Env.Set("SSL_CERT_FILE", std::nullopt);
  Env.Set("SSL_CERT_DIR", "");
  const TTrustStoreSources Sources = TrustStoreSourcesFromEnvironment();
  if (std::filesystem::exists(DefaultTrustBundle)) {
    EXPECT_EQ(Sources.File, DefaultTrustBundle);
    EXPECT_TRUE(Sources.Directories.empty());
  } else {
    EXPECT_EQ(Sources.Directories, std::vector<std::string>{DefaultTrustDirectory});
  }
}

TEST(TrustStoreTest, UnreadableSourcesAreReportedNotFatal) {
  TTempHome Env;
  std::filesystem::create_directories(Env.Path("folder"));
  TTrustStoreSources Sources;
  Sources.File = Env.Path("folder");  // a folder, not a file
  Sources.Directories = {Env.Path("nothing-here")};
  const TTrustStore Store = LoadTrustStore(Sources);
  EXPECT_TRUE(Store.Certificates.empty());
  ASSERT_EQ(Store.Problems.size(), 2u);
  EXPECT_EQ(Store.Problems[0], "'" + Env.Path("folder") + "' is not a regular file");
}

}  // namespace
