// The reset of a whole run.
#include "run/reset.h"

#include <algorithm>
#include <vector>

#include "geometry/transform.h"
#include "platform/machine.h"
#include "scenes/point_cloud_title.h"
#include "scenes/smoke_picture.h"
#include "scenes/wireframe_solid.h"
#include "screen/pages.h"
#include "sound/menu.h"
#include "sound/music.h"
#include "sound/prompts.h"

namespace {
// Puts the process back to its start state through fixed resets and a list of added ones; the list
// is built on first use, so even another file's static initializer can add to it.
std::vector<void (*)()>& Resets() {
  static std::vector<void (*)()> resets;
  return resets;
}
}  // namespace

void ResetRun() {
  ResetMachine();
  ResetPages();
  ResetMenu();
  ResetPrompts();
  ResetMusic();
  ResetPointCloud();
  ResetWireframe();
  ResetSmokePage();
  ResetGeometry();
  for (void (*reset)() : Resets()) reset();
}

// Must not add a new reset from inside a reset: push_back could move the vector ResetRun is
// looping over.
void AddRunReset(void (*reset)()) {
  std::vector<void (*)()>& resets = Resets();
  if (std::find(resets.begin(), resets.end(), reset) == resets.end()) resets.push_back(reset);
}
