// Byte streams: the TStream base (read, write, seek, position, size, copy), a growable memory
// stream, a read-only stream over a caller's memory block (neither copied nor freed), and a
// file stream. Positions and sizes are 64-bit; every failure is an EStreamError that names
// what failed and why.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "base/Base.Exception.h"

enum class TSeekOrigin : uint8_t { soBeginning, soCurrent, soEnd };

class TStream {
 public:
  TStream() = default;
  virtual ~TStream() = default;
  TStream(const TStream&) = delete;
  TStream& operator=(const TStream&) = delete;

  // Reads at most Count bytes at the position and moves past them; returns how many were read
  // (0 at the end of the stream or for a Count of 0 or less).
  virtual int64_t Read(void* Buffer, int64_t Count) = 0;
  // Writes Count bytes at the position and moves past them; returns how many were written.
  virtual int64_t Write(const void* Buffer, int64_t Count) = 0;
  // Moves the position and returns it. A position before the start raises EStreamError; a
  // position past the end is allowed (reads there give 0 bytes, writes fill the gap).
  virtual int64_t Seek(int64_t Offset, TSeekOrigin Origin) = 0;
  virtual int64_t Size();
  // Streams that cannot change their size raise EStreamError.
  virtual void SetSize(int64_t NewSize);

  int64_t Position() { return Seek(0, TSeekOrigin::soCurrent); }
  void SetPosition(int64_t Value) { Seek(Value, TSeekOrigin::soBeginning); }

  // Read or write exactly Count bytes, or raise EStreamError.
  void ReadBuffer(void* Buffer, int64_t Count);
  void WriteBuffer(const void* Buffer, int64_t Count);
  // Copies Count bytes from Source's position into this stream; a Count of 0 copies all of
  // Source from its start. Returns the number of bytes copied. A short source raises.
  int64_t CopyFrom(TStream& Source, int64_t Count);
};

// A stream over a memory block that it only reads: writes and size changes raise EStreamError.
// TMemoryStream builds on it with storage of its own.
class TCustomMemoryStream : public TStream {
 public:
  int64_t Read(void* Buffer, int64_t Count) override;
  int64_t Write(const void* Buffer, int64_t Count) override;
  int64_t Seek(int64_t Offset, TSeekOrigin Origin) override;
  int64_t Size() override { return FSize; }
  // The bytes of the stream; valid until the stream changes its size.
  const uint8_t* Memory() const { return FMemory; }
  // Writes the whole content (not just from the position) to a stream or a new file.
  void SaveToStream(TStream& Target) const;
  void SaveToFile(const std::string& FileName) const;

 protected:
  TCustomMemoryStream() = default;
  void SetPointer(const uint8_t* Memory, int64_t Size);
  int64_t FPosition = 0;

 private:
  const uint8_t* FMemory = nullptr;
  int64_t FSize = 0;
};

// Reads a memory block owned by the caller, which must outlive the stream.
class TReadOnlyMemoryStream : public TCustomMemoryStream {
 public:
  // A negative Size, or a null Data with a positive Size, raises EStreamError.
  TReadOnlyMemoryStream(const void* Data, int64_t Size);
};

// A growable stream in memory. Writing past the end grows it; a gap left by seeking past the
// end reads as zeros.
class TMemoryStream : public TCustomMemoryStream {
 public:
  TMemoryStream() = default;
  int64_t Write(const void* Buffer, int64_t Count) override;
  void SetSize(int64_t NewSize) override;
  using TCustomMemoryStream::Memory;
  uint8_t* Memory() { return FBuffer.data(); }
  // Empties the stream and sets the position to 0.
  void Clear();
  // Replace the content by all of Source (from its start) or by a file's bytes; position 0.
  void LoadFromStream(TStream& Source);
  void LoadFromFile(const std::string& FileName);

 private:
  void Resize(int64_t NewSize);
  std::vector<uint8_t> FBuffer;
};

enum class TFileMode : uint8_t {
  fmOpenRead,       // an existing file, for reading
  fmOpenWrite,      // an existing file, for writing (its content is kept)
  fmOpenReadWrite,  // an existing file, for both
  fmCreate,         // created, or emptied when it exists; read and write
};

// A stream over an open file. The file is closed when the stream is destroyed.
class TFileStream : public TStream {
 public:
  // Raises EStreamError "cannot open file '<name>': <reason>" (or "cannot create file").
  TFileStream(const std::string& FileName, TFileMode Mode);
  ~TFileStream() override;

  int64_t Read(void* Buffer, int64_t Count) override;
  int64_t Write(const void* Buffer, int64_t Count) override;
  int64_t Seek(int64_t Offset, TSeekOrigin Origin) override;
  int64_t Size() override;
  void SetSize(int64_t NewSize) override;

  const std::string& FileName() const { return FFileName; }
  int Handle() const { return FHandle; }

 private:
  [[noreturn]] void Fail(const char* Action, int Error) const;
  std::string FFileName;
  int FHandle = -1;
};
