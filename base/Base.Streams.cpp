/*
 * Moves bytes between memory, files and other streams. The base class builds exact transfers,
 * copying and a default size query on the virtual Read, Write and Seek, which the memory and file
 * streams supply. Memory streams read through a pointer and size held in the common base, and the
 * growable one must refresh that pair whenever its vector may have moved. File streams keep their
 * position in the descriptor, so it is asked for through lseek and not stored. Failed system calls
 * become EStreamError with the file name and the system's reason.
 */
#include "base/Base.Streams.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <new>

namespace {

// Bounds the buffer of CopyFrom, so memory use does not grow with the amount copied.
constexpr int64_t COPY_CHUNK = 64 * 1024;

// Where a seek lands, or EStreamError for a position before the start or an overflow.
int64_t SeekTarget(int64_t Base, int64_t Offset) {
  int64_t Target = 0;
  // The sum is checked as it is formed, because signed overflow is undefined in C++ and could not
  // be detected afterwards.
  if (__builtin_add_overflow(Base, Offset, &Target))
    throw EStreamError("stream seek overflows: " + std::to_string(Base) + " + " +
                       std::to_string(Offset));
  if (Target < 0)
    throw EStreamError("stream seek before the start: position " + std::to_string(Target));
  return Target;
}

}  // namespace

// ---- TStream ----

int64_t TStream::Size() {
  // Seeking to the end moves the position, so it is noted first and put back before returning.
  // Streams that can tell their size without seeking override this.
  const int64_t Here = Position();
  const int64_t End = Seek(0, TSeekOrigin::soEnd);
  Seek(Here, TSeekOrigin::soBeginning);
  return End;
}

void TStream::SetSize(int64_t) { throw EStreamError("this stream cannot change its size"); }

void TStream::ReadBuffer(void* Buffer, int64_t Count) {
  if (Count < 0) throw EStreamError("stream read of a negative count " + std::to_string(Count));
  int64_t Done = 0;
  // One Read may return fewer bytes than asked, so the loop continues behind those already
  // received. A result of 0 or less ends it, which keeps an exhausted stream from looping forever;
  // the shortfall is then reported with both counts.
  while (Done < Count) {
    const int64_t N = Read(static_cast<uint8_t*>(Buffer) + Done, Count - Done);
    if (N <= 0) break;
    Done += N;
  }
  if (Done != Count)
    throw EStreamError("stream read error: " + std::to_string(Count) + " bytes wanted, " +
                       std::to_string(Done) + " available");
}

void TStream::WriteBuffer(const void* Buffer, int64_t Count) {
  if (Count < 0) throw EStreamError("stream write of a negative count " + std::to_string(Count));
  int64_t Done = 0;
  // Partial writes are continued in the same way as partial reads in ReadBuffer. Bytes written
  // before a shortfall stay in the stream.
  while (Done < Count) {
    const int64_t N = Write(static_cast<const uint8_t*>(Buffer) + Done, Count - Done);
    if (N <= 0) break;
    Done += N;
  }
  if (Done != Count)
    throw EStreamError("stream write error: " + std::to_string(Count) + " bytes to write, " +
                       std::to_string(Done) + " written");
}

int64_t TStream::CopyFrom(TStream& Source, int64_t Count) {
  if (Count < 0) throw EStreamError("stream copy of a negative count " + std::to_string(Count));
  // A count of 0 is the request for everything, so the source is rewound and its full size
  // replaces the count. If the source is empty the count stays 0 and the loop below does not run.
  if (Count == 0) {
    Source.SetPosition(0);
    Count = Source.Size();
  }
  std::vector<uint8_t> Chunk(static_cast<size_t>(std::min(Count, COPY_CHUNK)));
  int64_t Left = Count;
  while (Left > 0) {
    // With 150000 bytes the rounds move 65536, 65536 and 18928 bytes. Both calls transfer exactly
    // N or raise, so Left can be lowered without looking at a result.
    const int64_t N = std::min(Left, COPY_CHUNK);
    Source.ReadBuffer(Chunk.data(), N);
    WriteBuffer(Chunk.data(), N);
    Left -= N;
  }
  return Count;
}

// ---- TCustomMemoryStream ----

void TCustomMemoryStream::SetPointer(const uint8_t* Memory, int64_t Size) {
  FMemory = Memory;
  FSize = Size;
}

int64_t TCustomMemoryStream::Read(void* Buffer, int64_t Count) {
  // This test must precede the subtraction: a position past the end is legal, and FSize -
  // FPosition would then be negative and turn into a huge length for memcpy.
  if (Count <= 0 || FPosition >= FSize) return 0;
  const int64_t N = std::min(Count, FSize - FPosition);
  std::memcpy(Buffer, FMemory + FPosition, static_cast<size_t>(N));
  FPosition += N;
  return N;
}

int64_t TCustomMemoryStream::Write(const void*, int64_t) {
  throw EStreamError("cannot write to a read-only memory stream");
}

int64_t TCustomMemoryStream::Seek(int64_t Offset, TSeekOrigin Origin) {
  const int64_t Base = Origin == TSeekOrigin::soBeginning ? 0
                       : Origin == TSeekOrigin::soCurrent ? FPosition
                                                          : FSize;
  // SeekTarget raises before the assignment, so a refused seek leaves the position where it was.
  FPosition = SeekTarget(Base, Offset);
  return FPosition;
}

void TCustomMemoryStream::SaveToStream(TStream& Target) const {
  if (FSize > 0) Target.WriteBuffer(FMemory, FSize);
}

void TCustomMemoryStream::SaveToFile(const std::string& FileName) const {
  TFileStream F(FileName, TFileMode::fmCreate);
  SaveToStream(F);
}

TReadOnlyMemoryStream::TReadOnlyMemoryStream(const void* Data, int64_t Size) {
  if (Size < 0) throw EStreamError("read-only memory stream of negative size " + std::to_string(Size));
  if (Data == nullptr && Size > 0)
    throw EStreamError("read-only memory stream over no memory with size " + std::to_string(Size));
  SetPointer(static_cast<const uint8_t*>(Data), Size);
}

// ---- TMemoryStream ----

void TMemoryStream::Resize(int64_t NewSize) {
  if (NewSize < 0) throw EStreamError("memory stream size cannot be negative: " + std::to_string(NewSize));
  // Checked beforehand because resize reports a size above max_size as std::length_error, which
  // the bad_alloc handler below would not catch.
  if (static_cast<uint64_t>(NewSize) > FBuffer.max_size())
    throw EStreamError("memory stream cannot grow to " + std::to_string(NewSize) + " bytes");
  try {
    FBuffer.resize(static_cast<size_t>(NewSize));
  } catch (const std::bad_alloc&) {
    throw EStreamError("out of memory growing a memory stream to " + std::to_string(NewSize) +
                       " bytes");
  }
  // Resizing may move the vector's storage, so the base class must be given the new address, or
  // reads would go to freed memory.
  SetPointer(FBuffer.data(), NewSize);
}

int64_t TMemoryStream::Write(const void* Buffer, int64_t Count) {
  if (Count <= 0) return 0;
  int64_t End = 0;
  if (__builtin_add_overflow(FPosition, Count, &End))
    throw EStreamError("memory stream write overflows the position");
  // Resize fills new bytes with zeros, which also covers a gap. With size 3 and position 10,
  // writing 2 bytes gives End 12; bytes 3 to 9 stay zero and the data lands at 10 and 11. A write
  // that ends inside the content overwrites it without changing the size.
  if (End > Size()) Resize(End);
  std::memcpy(FBuffer.data() + FPosition, Buffer, static_cast<size_t>(Count));
  FPosition = End;
  return Count;
}

void TMemoryStream::SetSize(int64_t NewSize) {
  Resize(NewSize);
  // Shrinking pulls the position back to the new end; growing leaves it unchanged.
  if (FPosition > NewSize) FPosition = NewSize;
}

void TMemoryStream::Clear() {
  FBuffer.clear();
  FBuffer.shrink_to_fit();
  SetPointer(FBuffer.data(), 0);
  FPosition = 0;
}

void TMemoryStream::LoadFromStream(TStream& Source) {
  // The stream already holds its own content, so only the rewind remains to be done.
  if (&Source == this) {
    FPosition = 0;
    return;
  }
  Source.SetPosition(0);
  const int64_t N = Source.Size();
  Resize(N);
  FPosition = 0;
  if (N > 0) Source.ReadBuffer(FBuffer.data(), N);
}

void TMemoryStream::LoadFromFile(const std::string& FileName) {
  TFileStream F(FileName, TFileMode::fmOpenRead);
  LoadFromStream(F);
}

// ---- TFileStream ----

TFileStream::TFileStream(const std::string& FileName, TFileMode Mode) : FFileName(FileName) {
  // O_CLOEXEC keeps the descriptor from being inherited by programs this process starts with exec.
  int Flags = O_CLOEXEC;
  switch (Mode) {
    case TFileMode::fmOpenRead: Flags |= O_RDONLY; break;
    case TFileMode::fmOpenWrite: Flags |= O_WRONLY; break;
    case TFileMode::fmOpenReadWrite: Flags |= O_RDWR; break;
    case TFileMode::fmCreate: Flags |= O_RDWR | O_CREAT | O_TRUNC; break;
  }
  do {
    // The mode 0666 matters only when a file is created, and the process umask reduces it.
    FHandle = ::open(FileName.c_str(), Flags, 0666);
  } while (FHandle < 0 && errno == EINTR);
  if (FHandle < 0) {
    // errno is saved at once, since building the message may allocate and change it.
    const int Error = errno;
    throw EStreamError(std::string(Mode == TFileMode::fmCreate ? "cannot create file '"
                                                               : "cannot open file '") +
                       FileName + "': " + std::strerror(Error));
  }
}

TFileStream::~TFileStream() {
  // Close once: on EINTR the descriptor is already released and may belong to another thread.
  if (FHandle >= 0) ::close(FHandle);
}

void TFileStream::Fail(const char* Action, int Error) const {
  throw EStreamError(std::string("cannot ") + Action + " file '" + FFileName + "': " +
                     std::strerror(Error));
}

int64_t TFileStream::Read(void* Buffer, int64_t Count) {
  int64_t Done = 0;
  while (Done < Count) {
    // A single call asks for at most 1 << 30 bytes, so a 3 GiB request needs at least three. The
    // loop stops early only at the end of the file, and a call interrupted by a signal is
    // repeated.
    const ssize_t N = ::read(FHandle, static_cast<uint8_t*>(Buffer) + Done,
                             static_cast<size_t>(std::min<int64_t>(Count - Done, 1 << 30)));
    if (N < 0) {
      if (errno == EINTR) continue;
      Fail("read", errno);
    }
    if (N == 0) break;
    Done += N;
  }
  return Done;
}

int64_t TFileStream::Write(const void* Buffer, int64_t Count) {
  int64_t Done = 0;
  while (Done < Count) {
    const ssize_t N = ::write(FHandle, static_cast<const uint8_t*>(Buffer) + Done,
                              static_cast<size_t>(std::min<int64_t>(Count - Done, 1 << 30)));
    if (N < 0) {
      if (errno == EINTR) continue;
      Fail("write", errno);
    }
    // A write that takes nothing ends the loop, and the smaller total is returned; WriteBuffer
    // turns that into an error.
    if (N == 0) break;
    Done += N;
  }
  return Done;
}

int64_t TFileStream::Seek(int64_t Offset, TSeekOrigin Origin) {
  const int Whence = Origin == TSeekOrigin::soBeginning ? SEEK_SET
                     : Origin == TSeekOrigin::soCurrent ? SEEK_CUR
                                                        : SEEK_END;
  const off_t R = ::lseek(FHandle, static_cast<off_t>(Offset), Whence);
  if (R < 0) {
    // lseek answers EINVAL when the resulting offset would be negative. Other failures, such as
    // seeking on a pipe, go through Fail with the system's text.
    if (errno == EINVAL)
      throw EStreamError("stream seek before the start of file '" + FFileName + "'");
    Fail("seek in", errno);
  }
  return static_cast<int64_t>(R);
}

int64_t TFileStream::Size() {
  // Asks the system directly, so the file position is not disturbed as it would be by the base
  // version's seeks.
  struct stat St {};
  if (::fstat(FHandle, &St) != 0) Fail("examine", errno);
  return static_cast<int64_t>(St.st_size);
}

void TFileStream::SetSize(int64_t NewSize) {
  if (NewSize < 0) throw EStreamError("file size cannot be negative: " + std::to_string(NewSize));
  while (::ftruncate(FHandle, static_cast<off_t>(NewSize)) != 0) {
    if (errno != EINTR) Fail("resize", errno);
  }
  // ftruncate does not move the file position. Cutting a file to 50 bytes with the position at 80
  // brings the position to 50, as the memory stream does.
  if (Position() > NewSize) SetPosition(NewSize);
}
