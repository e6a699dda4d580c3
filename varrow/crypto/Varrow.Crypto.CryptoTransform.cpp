// Varrow.Crypto.CryptoTransform declares interfaces only.
#include "varrow/crypto/Varrow.Crypto.CryptoTransform.h"
