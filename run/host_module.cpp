// The headless host, and the host a run has open: its pictures, drawn
// unless late, and the last one held after the end.
#include "run/host_module.h"

#include "platform/clock.h"
#include "platform/runtime.h"
#include "run/seek.h"

namespace {
const HostModule* open_host = nullptr;

// The host's own hook at every retrace, then the picture, unless the clock
// is already past the next retrace.
void PresentRetrace(int64_t retrace) {
  const HostModule& host = *open_host;
  if (host.hooks.present) host.hooks.present(retrace);
  // A late clock skips pictures rather than falling further behind.
  if (host.draw && ClockNowNs() < RetraceStartNs(retrace + 1)) host.draw(retrace);
}

// The host's sleep, which returns early for a seek: the intro's wait is
// then broken off (the intro starts again).
void SleepUntil(int64_t ns) {
  open_host->hooks.sleep_until(ns);
  BreakForSeek();
}
}  // namespace

const HostModule& HeadlessHost() {
  static const HostModule kHeadless{};
  return kHeadless;
}

bool OpenHost(const HostModule& host, const DisplayOptions& options, std::string& error) {
  CloseHost();
  if (host.open && !host.open(options, error)) return false;
  open_host = &host;
  ReinstallHostHooks();
  return true;
}

void ReinstallHostHooks() {
  if (!open_host) return;
  const HostModule& host = *open_host;
  Host hooks = host.hooks;
  if (host.hooks.present || host.draw) hooks.present = PresentRetrace;
  if (host.hooks.sleep_until && host.seeked) hooks.sleep_until = SleepUntil;
  InstallHost(hooks);
}

void HoldLastPicture() {
  if (!open_host || !open_host->hold_until) return;
  const HostModule& host = *open_host;
  for (int64_t retrace = LastShownRetrace() + 1;
       !ProgramEndRequested() && !SeekAsked() && host.hold_until(RetraceStartNs(retrace));
       ++retrace) {
    if (host.draw) host.draw(retrace);
  }
}

void PresentOnHost(int64_t retrace) {
  if (open_host) PresentRetrace(retrace);
}

void CloseHost() {
  if (!open_host) return;
  const HostModule& host = *open_host;
  open_host = nullptr;
  InstallHost(Host{});
  if (host.close) host.close();
}
