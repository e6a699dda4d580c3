// Varrow.Crypto.Types declares types only; this file keeps the unit's source beside its header.
#include "varrow/crypto/Varrow.Crypto.Types.h"
