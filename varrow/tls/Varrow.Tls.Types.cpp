#include "varrow/tls/Varrow.Tls.Types.h"
