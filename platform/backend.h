// Which back-end runs the display: a window or the headless clock.
#pragma once

enum class BackendKind { kHeadless, kWindow };

BackendKind ActiveBackend();
void SetActiveBackend(BackendKind kind);
