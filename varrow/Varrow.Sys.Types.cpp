#include "varrow/Varrow.Sys.Types.h"

#include <cstring>

std::string VarrowSystemErrorText(int32_t Code) {
  char Buffer[256];
  // GNU strerror_r: returns a pointer that may or may not be Buffer.
  const char* Text = strerror_r(Code, Buffer, sizeof Buffer);
  return Text ? std::string(Text) : std::string();
}

namespace {

std::string ComposeErrorMessage(const std::string& Message, int32_t Code) {
  if (Code == 0) return Message;
  return Message + " [" + std::to_string(Code) + "]: " + VarrowSystemErrorText(Code);
}

}  // namespace

EVarrowException::EVarrowException(const std::string& Message, int32_t Code)
    : Exception(ComposeErrorMessage(Message, Code)), FErrorCode(Code) {}
