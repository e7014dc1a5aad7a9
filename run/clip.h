// A stretch of the run by time: an output that writes only what the run
// shows and plays from one moment (seconds from the first title picture, or
// a scene's start) to another, exactly as the whole run has it there.
#pragma once
#include <memory>
#include <optional>
#include <string>

#include "intro/intro.h"
#include "run/output.h"

struct ClipPoint {
  bool set = false;
  double seconds = 0;
  std::optional<Scene> scene;
};
// "12.5" (seconds from the first title) or a scene's name ("wireframe");
// false with the reason.
bool ParseClipPoint(const std::string& text, ClipPoint& point, std::string& error);
// Where the point lies on the timeline of a run answered with Enter at
// every prompt, in retraces from the first title.
int64_t ClipPointRetraces(const ClipPoint& point);

// The output given only the stretch: the retraces from the one at `from`
// (the run's start when not set) up to the one at `to` (the end when not
// set, which is then in it: the credits and the time an output holds them),
// and the sound frames from the one the clock puts at `from` to the one it
// puts at `to`. The retraces keep the whole run's numbers.
std::unique_ptr<Output> MakeClipOutput(std::unique_ptr<Output> output, ClipPoint from,
                                       ClipPoint to);
