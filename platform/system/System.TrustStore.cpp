/*
 * Collects trusted certificates as DER blobs from a PEM bundle and from folders of hashed file
 * names. TrustStoreSourcesFromEnvironment chooses the places, LoadTrustStore reads each file under
 * a size limit, and TStoreBuilder passes the text to ReadPemCertificates and drops duplicates. A
 * file or block that fails adds a text to Problems and loading goes on with the next.
 * SystemTrustStore keeps the last result and loads again when the chosen sources differ.
 */
#include "platform/system/System.TrustStore.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <set>

#include "base/Base.Base64.h"
#include "base/Base.Format.h"

namespace {

constexpr int64_t MaxBundleBytes = 32 * 1024 * 1024;
constexpr int64_t MaxDirectoryFileBytes = 1024 * 1024;
constexpr size_t MaxDirectoryFiles = 4096;
constexpr size_t MaxCertificates = 10000;
// Limits the decoded size. ReadPemCertificates first compares the encoded length with 262144 / 3 *
// 4 + 8192 = 357716 characters, where the 8192 leave room for line breaks.
constexpr size_t MaxCertificateBytes = 256 * 1024;

constexpr std::string_view BeginCertificate = "-----BEGIN CERTIFICATE-----";
constexpr std::string_view EndCertificate = "-----END CERTIFICATE-----";

// Base64 with padding; white space between characters is ignored. False for anything else.
bool DecodeBase64(std::string_view Text, std::vector<uint8_t>& Out) {
  Out.clear();
  uint32_t Bits = 0;
  int Count = 0, Padding = 0;
  for (const char C : Text) {
    if (C == ' ' || C == '\t' || C == '\r' || C == '\n') continue;
    if (C == '=') {
      ++Padding;
      continue;
    }
    const int Value = Base64DigitValue(C);
    // Once padding has begun, only more padding or white space may follow.
    if (Value < 0 || Padding > 0) return false;
    Bits = Bits << 6 | static_cast<uint32_t>(Value);
    if (++Count == 4) {
      Out.push_back(static_cast<uint8_t>(Bits >> 16));
      Out.push_back(static_cast<uint8_t>(Bits >> 8));
      Out.push_back(static_cast<uint8_t>(Bits));
      Bits = 0;
      Count = 0;
    }
  }
  // The last group must be complete with its padding: two digits need "==", three need "=", and a
  // single digit holds too few bits for a byte. Padding after a full group is refused as well.
  if (Count == 1 || Padding > 2 || (Count != 0 && Count + Padding != 4) || (Count == 0 && Padding != 0))
    return false;
  if (Count == 2) {
    Out.push_back(static_cast<uint8_t>(Bits >> 4));
  } else if (Count == 3) {
    // Three digits carry 18 bits, the lowest two of them unused. "TWE=" gives the digits 19, 22
    // and 4, so Bits is 79236; shifted by 10 that is 77 ('M'), and shifted by 2 its low byte is 97
    // ('a').
    Out.push_back(static_cast<uint8_t>(Bits >> 10));
    Out.push_back(static_cast<uint8_t>(Bits >> 2));
  }
  return true;
}

// Reads a whole regular file of at most Limit bytes.
bool ReadFileBounded(const std::string& Path, int64_t Limit, std::string& Text, std::string& Problem) {
  const int Fd = ::open(Path.c_str(), O_RDONLY | O_CLOEXEC);
  if (Fd < 0) {
    Problem = Format("cannot open '%s': %s", {Path, std::string(strerror(errno))});
    return false;
  }
  struct stat Info {};
  // Checks the descriptor and not the path, so the file examined is the one that is read.
  bool Ok = ::fstat(Fd, &Info) == 0 && S_ISREG(Info.st_mode);
  if (!Ok) {
    Problem = Format("'%s' is not a regular file", {Path});
  } else if (Info.st_size > Limit) {
    Problem = Format("'%s' is larger than %d bytes", {Path, Limit});
    Ok = false;
  }
  Text.clear();
  if (Ok) {
    // The size may change while reading: never read past the limit.
    char Buffer[65536];
    while (true) {
      const ssize_t Got = ::read(Fd, Buffer, sizeof Buffer);
      if (Got < 0 && errno == EINTR) continue;
      if (Got < 0) {
        Problem = Format("cannot read '%s': %s", {Path, std::string(strerror(errno))});
        Ok = false;
        break;
      }
      if (Got == 0) break;
      // Tested before appending, so Text never grows beyond Limit. After a failure Text may hold
      // part of the file, and callers must not use it.
      if (static_cast<int64_t>(Text.size()) + Got > Limit) {
        Problem = Format("'%s' is larger than %d bytes", {Path, Limit});
        Ok = false;
        break;
      }
      Text.append(Buffer, static_cast<size_t>(Got));
    }
  }
  ::close(Fd);
  return Ok;
}

// "<8 hex digits>.<digits>": the names OpenSSL's c_rehash gives certificate links.
bool IsHashedCertificateName(std::string_view Name) {
  // Ten characters are the shortest match: eight hex digits, the dot and one digit. "0a1b2c3d.0"
  // passes, while "0a1b2c3d.r0", the form used for revocation lists, fails at the 'r'.
  if (Name.size() < 10 || Name[8] != '.') return false;
  for (size_t I = 0; I < 8; ++I)
    if (!std::isxdigit(static_cast<unsigned char>(Name[I]))) return false;
  for (size_t I = 9; I < Name.size(); ++I)
    if (Name[I] < '0' || Name[I] > '9') return false;
  return true;
}

// Adds certificates to a store it does not own, which must outlive it. One builder serves a whole
// load, so duplicates and the total limit are tracked across files.
class TStoreBuilder {
 public:
  explicit TStoreBuilder(TTrustStore& Store) : FStore(Store) {}

  void AddPem(std::string_view Text) {
    for (auto& Der : ReadPemCertificates(Text, &FStore.Problems)) {
      if (FStore.Certificates.size() >= MaxCertificates) {
        // FFull keeps this text to one per load, although AddPem is called again for the files
        // that follow.
        if (!FFull) FStore.Problems.push_back(Format("more than %d certificates; the rest is ignored", {MaxCertificates}));
        FFull = true;
        return;
      }
      // The set takes a copy, so the original can then be moved into the list; the list keeps the
      // order in which certificates were first seen.
      if (FSeen.insert(Der).second) FStore.Certificates.push_back(std::move(Der));
    }
  }

 private:
  TTrustStore& FStore;
  std::set<std::vector<uint8_t>> FSeen;
  bool FFull = false;
};

std::string Environment(const char* Name) {
  const char* Value = std::getenv(Name);
  return Value == nullptr ? std::string() : std::string(Value);
}

}  // namespace

std::vector<std::vector<uint8_t>> ReadPemCertificates(std::string_view Text, std::vector<std::string>* Problems) {
  std::vector<std::vector<uint8_t>> Result;
  size_t At = 0;
  while (true) {
    const size_t Begin = Text.find(BeginCertificate, At);
    if (Begin == std::string_view::npos) break;
    const size_t BodyStart = Begin + BeginCertificate.size();
    const size_t End = Text.find(EndCertificate, BodyStart);
    // Without an end marker the extent of the block is unknown, so scanning stops; blocks found
    // earlier are kept.
    if (End == std::string_view::npos) {
      if (Problems != nullptr) Problems->push_back("unterminated PEM certificate block");
      break;
    }
    // Moves past the block before it is checked, so that a rejected block is skipped and not found
    // again.
    At = End + EndCertificate.size();
    const std::string_view Body = Text.substr(BodyStart, End - BodyStart);
    // Base64 grows data by 4/3; anything longer cannot decode to an acceptable size.
    if (Body.size() > MaxCertificateBytes / 3 * 4 + MaxCertificateBytes / 32) {
      if (Problems != nullptr) Problems->push_back("PEM certificate block is too large");
      continue;
    }
    std::vector<uint8_t> Der;
    if (!DecodeBase64(Body, Der) || Der.empty() || Der.size() > MaxCertificateBytes) {
      if (Problems != nullptr) Problems->push_back("PEM certificate block is not valid Base64");
      continue;
    }
    Result.push_back(std::move(Der));
  }
  return Result;
}

TTrustStoreSources TrustStoreSourcesFromEnvironment() {
  TTrustStoreSources Sources;
  const std::string File = Environment("SSL_CERT_FILE");
  const std::string Dirs = Environment("SSL_CERT_DIR");
  // Setting either variable replaces the defaults entirely: with only SSL_CERT_FILE set, no folder
  // is searched.
  if (!File.empty() || !Dirs.empty()) {
    Sources.File = File;
    size_t Start = 0;
    while (Start <= Dirs.size()) {
      // The end of the text counts as a final colon, and empty parts are skipped. "/a::/b" yields
      // "/a" at 0, nothing at 3 and "/b" at 4; Start then becomes 7, past the size of 6, and the
      // loop ends.
      const size_t Colon = std::min(Dirs.find(':', Start), Dirs.size());
      if (Colon > Start) Sources.Directories.push_back(Dirs.substr(Start, Colon - Start));
      Start = Colon + 1;
    }
    return Sources;
  }
  // Tests existence only. A bundle that exists but cannot be read is still chosen, and
  // LoadTrustStore then reports it in Problems.
  if (::access(DefaultTrustBundle, F_OK) == 0) {
    Sources.File = DefaultTrustBundle;
  } else {
    Sources.Directories.push_back(DefaultTrustDirectory);
  }
  return Sources;
}

TTrustStore LoadTrustStore(const TTrustStoreSources& Sources) {
  TTrustStore Store;
  Store.Sources = Sources;
  TStoreBuilder Builder(Store);
  std::string Text, Problem;
  if (!Sources.File.empty()) {
    if (ReadFileBounded(Sources.File, MaxBundleBytes, Text, Problem)) {
      Builder.AddPem(Text);
    } else {
      Store.Problems.push_back(Problem);
    }
  }
  for (const std::string& Directory : Sources.Directories) {
    DIR* Handle = ::opendir(Directory.c_str());
    if (Handle == nullptr) {
      Store.Problems.push_back(Format("cannot open folder '%s': %s", {Directory, std::string(strerror(errno))}));
      continue;
    }
    std::vector<std::string> Names;
    while (const dirent* Entry = ::readdir(Handle)) {
      // Passes over entries with other names without a problem text, which includes "." and "..".
      if (!IsHashedCertificateName(Entry->d_name)) continue;
      if (Names.size() >= MaxDirectoryFiles) {
        Store.Problems.push_back(Format("more than %d files in '%s'; the rest is ignored", {MaxDirectoryFiles, Directory}));
        break;
      }
      Names.emplace_back(Entry->d_name);
    }
    ::closedir(Handle);
    // Reading order should not depend on the file system.
    std::sort(Names.begin(), Names.end());
    for (const std::string& Name : Names) {
      if (ReadFileBounded(Directory + "/" + Name, MaxDirectoryFileBytes, Text, Problem)) {
        Builder.AddPem(Text);
      } else {
        Store.Problems.push_back(Problem);
      }
    }
  }
  return Store;
}

std::shared_ptr<const TTrustStore> SystemTrustStore() {
  static std::mutex Lock;  // guards Cached
  static std::shared_ptr<const TTrustStore> Cached;
  const TTrustStoreSources Sources = TrustStoreSourcesFromEnvironment();
  // Held during loading too, so threads that arrive together share one load instead of each
  // reading the files.
  const std::lock_guard<std::mutex> Guard(Lock);
  // Compares the chosen paths, not the files' contents: a bundle rewritten in place is not
  // noticed. Replacing Cached leaves stores already handed out untouched, as their holders share
  // ownership.
  if (!Cached || !(Cached->Sources == Sources))
    Cached = std::make_shared<const TTrustStore>(LoadTrustStore(Sources));
  return Cached;
}
