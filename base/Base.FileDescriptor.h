// TFileDescriptor: the one owner of a POSIX file descriptor (file, socket, folder): closed once
// when the owner goes, on every path.
#pragma once

#include <unistd.h>

#include <utility>

class [[nodiscard]] TFileDescriptor {
 public:
  TFileDescriptor() = default;
  // Takes Fd over; a negative Fd (a failed open) owns nothing.
  explicit TFileDescriptor(int Fd) : FFd(Fd) {}
  // Close once: on EINTR the descriptor is already released and may belong to another thread.
  ~TFileDescriptor() {
    if (FFd >= 0) ::close(FFd);
  }
  TFileDescriptor(TFileDescriptor&& Other) noexcept : FFd(std::exchange(Other.FFd, -1)) {}
  TFileDescriptor& operator=(TFileDescriptor&& Other) noexcept {
    if (this != &Other) {
      if (FFd >= 0) ::close(FFd);
      FFd = std::exchange(Other.FFd, -1);
    }
    return *this;
  }
  TFileDescriptor(const TFileDescriptor&) = delete;
  TFileDescriptor& operator=(const TFileDescriptor&) = delete;

  int Get() const { return FFd; }
  bool Valid() const { return FFd >= 0; }
  // Closes now and returns close's result (0, or -1 with errno set); the owner is empty after.
  int Close() { return FFd >= 0 ? ::close(std::exchange(FFd, -1)) : 0; }
  // Gives the descriptor up without closing it.
  int Release() { return std::exchange(FFd, -1); }

 private:
  int FFd = -1;
};
