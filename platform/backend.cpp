// Which back-end the host chose at start.
#include "platform/backend.h"

namespace {
BackendKind active = BackendKind::kHeadless;
}

BackendKind ActiveBackend() { return active; }
void SetActiveBackend(BackendKind kind) { active = kind; }
