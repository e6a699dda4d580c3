// ExceptionText: runs a call and returns the message of what it raised, or "(nothing raised)",
// so a table of error cases can compare texts in one line.
#pragma once

#include <exception>
#include <functional>
#include <string>

inline std::string ExceptionText(const std::function<void()>& F) {
  try {
    F();
  } catch (const std::exception& E) {
    return E.what();
  }
  return "(nothing raised)";
}
