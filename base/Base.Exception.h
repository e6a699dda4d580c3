// Exception: the one base of every library's exception hierarchy (ESQLiteException,
// EVarrowException, EBriselError, ...). Messages are UTF-8 and used as the user sees them.
#pragma once

#include <stdexcept>
#include <string>

class Exception : public std::runtime_error {
 public:
  explicit Exception(const std::string& Message) : std::runtime_error(Message) {}
  const char* Message() const noexcept { return what(); }
};

// A conversion or argument error in base's own helpers (Format, date-time, streams).
class EConvertError : public Exception {
 public:
  using Exception::Exception;
};

// A read or write past a stream's end, or a file that could not be opened.
class EStreamError : public Exception {
 public:
  using Exception::Exception;
};

// An index or value outside the range a property accepts.
class ERangeError : public Exception {
 public:
  using Exception::Exception;
};
