/*
 * Checks the memory, read-only memory and file streams against one shared set of rules for
 * seeking, reading and size, then the behaviour particular to each. RunSeekTable drives all three
 * through the common TStream interface over the same ten bytes. The later tests cover short reads,
 * growth, copying between streams and file modes. Those that need files put them in a TTempFolder,
 * declared before the streams so that it is removed after they have closed.
 */
#include <gtest/gtest.h>

#include <stdlib.h>

#include <cstring>
#include <filesystem>
#include <string>

#include "base/Base.Streams.h"

namespace {

// A temporary folder removed with everything in it when the test ends.
class TTempFolder {
 public:
  // An empty TMPDIR counts as unset, since it would otherwise put the folder in the root
  // directory.
  TTempFolder() {
    const char* Base = getenv("TMPDIR");
    std::string Templ = std::string(Base && *Base ? Base : "/tmp") + "/hw-streams-XXXXXX";
    // mkdtemp replaces the six X characters in place, so it needs the string's own writable
    // buffer, and FPath may be set only afterwards.
    if (mkdtemp(Templ.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    FPath = Templ;
  }
  ~TTempFolder() {
    // With an error code remove_all reports a failure without throwing, which matters in a
    // destructor.
    std::error_code Ec;
    std::filesystem::remove_all(FPath, Ec);
  }
  std::string File(const std::string& Name) const { return FPath + "/" + Name; }

 private:
  std::string FPath;
};

// Makes a single Read call and cuts the result to the bytes received, so Count may exceed what is
// left.
std::string ReadAll(TStream& S, int64_t Count) {
  std::string Out(static_cast<size_t>(Count), '\0');
  const int64_t N = S.Read(Out.data(), Count);
  Out.resize(static_cast<size_t>(N));
  return Out;
}

// The same sequence of seeks and reads against every kind of stream over "0123456789".
struct TSeekRow {
  int64_t Offset;
  TSeekOrigin Origin;
  // The position after the seek and before the read.
  int64_t WantPosition;
  int64_t ReadCount;
  const char* WantText;
  const char* Why;
};

// The order of the rows matters, because soCurrent starts where the last read stopped. The first
// row ends at 3, so an offset of 2 gives 5; the fifth stays at 14 after reading nothing, so -14
// leads back to 0.
const TSeekRow SEEK_ROWS[] = {
    {0, TSeekOrigin::soBeginning, 0, 3, "012", "from the start"},
    {2, TSeekOrigin::soCurrent, 5, 2, "56", "relative to the position"},
    {-3, TSeekOrigin::soEnd, 7, 10, "789", "a read near the end is short"},
    {0, TSeekOrigin::soCurrent, 10, 5, "", "at the end a read gives nothing"},
    {4, TSeekOrigin::soEnd, 14, 5, "", "past the end is allowed and reads nothing"},
    {-14, TSeekOrigin::soCurrent, 0, 1, "0", "back to the start"},
    {3, TSeekOrigin::soBeginning, 3, 0, "", "a zero count reads nothing"},
    {3, TSeekOrigin::soBeginning, 3, -5, "", "a negative count reads nothing"},
};

void RunSeekTable(TStream& S) {
  for (const TSeekRow& R : SEEK_ROWS) {
    SCOPED_TRACE(R.Why);
    EXPECT_EQ(S.Seek(R.Offset, R.Origin), R.WantPosition);
    // Larger than the biggest count in the table, which is 10.
    std::string Got(16, '\0');
    const int64_t N = S.Read(Got.data(), R.ReadCount);
    Got.resize(static_cast<size_t>(N > 0 ? N : 0));
    EXPECT_EQ(Got, R.WantText);
  }
  S.SetPosition(2);
  // 2 - 3 would be a position before the start, which raises, whereas a position past the end is
  // allowed.
  EXPECT_THROW(S.Seek(-3, TSeekOrigin::soCurrent), EStreamError);
  // Seeking to 14 and reading there must not have made the stream longer.
  EXPECT_EQ(S.Size(), 10);
}

TEST(Streams, SeekAndReadBoundsOnEveryKindOfStream) {
  const char Data[] = "0123456789";
  {
    SCOPED_TRACE("read-only memory stream");
    TReadOnlyMemoryStream S(Data, 10);
    RunSeekTable(S);
  }
  {
    SCOPED_TRACE("memory stream");
    TMemoryStream S;
    S.WriteBuffer(Data, 10);
    RunSeekTable(S);
  }
  {
    SCOPED_TRACE("file stream");
    TTempFolder Dir;
    {
      // The inner block closes the writer before the file is opened again for reading.
      TFileStream W(Dir.File("ten"), TFileMode::fmCreate);
      W.WriteBuffer(Data, 10);
    }
    TFileStream S(Dir.File("ten"), TFileMode::fmOpenRead);
    RunSeekTable(S);
  }
}

TEST(Streams, ReadBufferRaisesWhenTooFewBytesRemain) {
  const char Data[] = "abcdef";
  TReadOnlyMemoryStream S(Data, 6);
  char Buf[8];
  S.SetPosition(4);
  try {
    // ReadBuffer wants the full count, where Read would return the two bytes that are left.
    S.ReadBuffer(Buf, 3);
    FAIL() << "no exception";
  } catch (const EStreamError& E) {
    EXPECT_STREQ(E.what(), "stream read error: 3 bytes wanted, 2 available");
  }
  // The position is set again so that the next read does not depend on where the failed one left
  // it.
  S.SetPosition(4);
  S.ReadBuffer(Buf, 2);
  EXPECT_EQ(std::string(Buf, 2), "ef");
}

TEST(Streams, ReadOnlyMemoryStreamRefusesWritesAndKeepsTheCallersBlock) {
  char Data[] = "hello";
  TReadOnlyMemoryStream S(Data, 5);
  // The stream works on the caller's memory without copying it, so that block has to outlive the
  // stream.
  EXPECT_EQ(static_cast<const void*>(S.Memory()), static_cast<const void*>(Data));
  EXPECT_THROW(S.Write("x", 1), EStreamError);
  EXPECT_THROW(S.SetSize(2), EStreamError);
  EXPECT_STREQ(Data, "hello");
  EXPECT_EQ(S.Size(), 5);
  EXPECT_THROW(TReadOnlyMemoryStream(nullptr, 4), EStreamError);
  EXPECT_THROW(TReadOnlyMemoryStream(Data, -1), EStreamError);
  // A null block is accepted only with size 0.
  TReadOnlyMemoryStream Empty(nullptr, 0);
  EXPECT_EQ(ReadAll(Empty, 4), "");
}

TEST(Streams, MemoryStreamGrowsAndZeroFillsGaps) {
  TMemoryStream S;
  S.WriteBuffer("abc", 3);
  S.Seek(2, TSeekOrigin::soEnd);  // a gap of two bytes
  S.WriteBuffer("xy", 2);
  EXPECT_EQ(S.Size(), 7);
  // The length is given explicitly because the zero bytes of the gap would end a C string early. 3
  // bytes, a gap of 2 and 2 more make 7.
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(S.Memory()), 7), std::string("abc\0\0xy", 7));
  S.SetPosition(1);
  S.WriteBuffer("B", 1);  // overwrite inside
  EXPECT_EQ(S.Size(), 7);
  EXPECT_EQ(S.Memory()[1], 'B');
  S.SetSize(2);
  EXPECT_EQ(S.Size(), 2);
  EXPECT_EQ(S.Position(), 2) << "the position follows a shrink";
  EXPECT_THROW(S.SetSize(-1), EStreamError);
  S.Clear();
  EXPECT_EQ(S.Size(), 0);
  EXPECT_EQ(S.Position(), 0);
}

TEST(Streams, CopyFromAndFileRoundTrip) {
  TTempFolder Dir;
  TMemoryStream Source;
  std::string Payload;
  for (int I = 0; I < 200000; ++I) Payload += static_cast<char>('a' + I % 26);
  Source.WriteBuffer(Payload.data(), static_cast<int64_t>(Payload.size()));
  Source.SetPosition(100);  // CopyFrom with count 0 copies everything regardless
  {
    TFileStream F(Dir.File("copy.bin"), TFileMode::fmCreate);
    // The result is the full 200000 bytes although only 199900 lay after the position.
    EXPECT_EQ(F.CopyFrom(Source, 0), static_cast<int64_t>(Payload.size()));
  }
  TMemoryStream Back;
  Back.LoadFromFile(Dir.File("copy.bin"));
  EXPECT_EQ(Back.Position(), 0);
  ASSERT_EQ(Back.Size(), static_cast<int64_t>(Payload.size()));
  EXPECT_EQ(std::memcmp(Back.Memory(), Payload.data(), Payload.size()), 0);

  // A counted copy from the position; a source that runs short raises.
  TMemoryStream Part;
  Source.SetPosition(10);
  EXPECT_EQ(Part.CopyFrom(Source, 5), 5);
  // The payload repeats the alphabet, so offset 10 is 'k'.
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(Part.Memory()), 5), "klmno");
  Source.Seek(-3, TSeekOrigin::soEnd);
  // Only three bytes remain, and a counted copy does not settle for less.
  EXPECT_THROW(Part.CopyFrom(Source, 4), EStreamError);
}

TEST(Streams, FileStreamModesAndErrors) {
  TTempFolder Dir;
  const std::string Name = Dir.File("f.txt");
  try {
    TFileStream Missing(Name, TFileMode::fmOpenRead);
    FAIL() << "no exception";
  } catch (const EStreamError& E) {
    // The message ends with the system's own text for the error.
    EXPECT_EQ(std::string(E.what()), "cannot open file '" + Name + "': No such file or directory");
  }
  // fmCreate makes the file but not the folders above it.
  EXPECT_THROW(TFileStream(Dir.File("no/such/folder"), TFileMode::fmCreate), EStreamError);
  {
    TFileStream F(Name, TFileMode::fmCreate);
    F.WriteBuffer("0123456789", 10);
  }
  {
    TFileStream F(Name, TFileMode::fmOpenWrite);  // keeps the content
    EXPECT_EQ(F.Size(), 10);
    // Writing starts at position 0, so AB replaces 01 and the other eight bytes stay.
    F.WriteBuffer("AB", 2);
  }
  {
    TFileStream F(Name, TFileMode::fmOpenReadWrite);
    EXPECT_EQ(ReadAll(F, 20), "AB23456789");
    F.SetSize(4);
    EXPECT_EQ(F.Size(), 4);
    // The read left the position at 10; shrinking the file to 4 pulls it back to the new end.
    EXPECT_EQ(F.Position(), 4);
  }
  {
    TFileStream F(Name, TFileMode::fmOpenRead);
    EXPECT_EQ(ReadAll(F, 20), "AB23");
    EXPECT_THROW(F.WriteBuffer("x", 1), EStreamError) << "a read-only file refuses writes";
  }
  {
    TFileStream F(Name, TFileMode::fmCreate);  // empties it
    EXPECT_EQ(F.Size(), 0);
  }
}

}  // namespace
