// The installed host.
#include "platform/host.h"

namespace {
// One process-wide host, held by value; its members stay null until InstallHost replaces them.
Host installed;
}

void InstallHost(const Host& host) { installed = host; }
const Host& InstalledHost() { return installed; }
