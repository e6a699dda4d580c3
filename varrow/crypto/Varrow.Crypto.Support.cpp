/*
 * Builds error texts in a single pass over the format; CreateFmt wraps the result in an exception
 * together with its code.
 */
#include "varrow/crypto/Varrow.Crypto.Support.h"

std::string VarrowCryptoFormat(std::string_view Format, std::initializer_list<std::string> Args) {
  std::string Out;
  auto Next = Args.begin();
  for (size_t I = 0; I < Format.size(); ++I) {
    const char C = Format[I];
    if (C == '%' && I + 1 < Format.size()) {
      const char Spec = Format[I + 1];
      if (Spec == '%') {
        Out += '%';
        ++I;
        continue;
      }
      // Once the arguments run out, a further %s or %d is copied as it stands, and surplus
      // arguments are ignored. Any other letter after the percent sign also falls through, so "%x"
      // stays "%x".
      if ((Spec == 's' || Spec == 'd') && Next != Args.end()) {
        Out += *Next++;
        ++I;
        continue;
      }
    }
    Out += C;
  }
  return Out;
}

EVarrowCryptoError EVarrowCryptoError::CreateFmt(std::string_view Format,
                                                 std::initializer_list<std::string> Args,
                                                 TVarrowCryptoErrorCode Code) {
  return EVarrowCryptoError(VarrowCryptoFormat(Format, Args), Code);
}
