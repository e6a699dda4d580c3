#include "core/Common.Lang.h"

TLanguage& Lang() {
  static TLanguage Instance;
  return Instance;
}
