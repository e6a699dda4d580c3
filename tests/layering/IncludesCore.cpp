// Must not compile: the network library does not depend on the monitoring engine.
#include "core/Core.Host.h"

int LayeringProbeCore() { return THost::STATS_WINDOW; }
