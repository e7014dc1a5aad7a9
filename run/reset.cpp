// The reset of a whole run.
#include "run/reset.h"

#include "geometry/transform.h"
#include "intro/intro.h"
#include "platform/machine.h"
#include "scenes/point_cloud_title.h"
#include "scenes/smoke_picture.h"
#include "scenes/wireframe_solid.h"
#include "screen/pages.h"
#include "sound/menu.h"
#include "sound/music.h"
#include "sound/prompts.h"

namespace {
// Puts the state of a run back: the machine first, then the intro's modules. Both entry points
// share this list, so a reset added here reaches a fresh run and a seek alike.
void ResetIntroGlobals() {
  ResetIntro();
  ResetPages();
  ResetMenu();
  ResetPrompts();
  ResetMusic();
  ResetPointCloud();
  ResetWireframe();
  ResetSmokePage();
  ResetGeometry();
}
}  // namespace

void ResetRun() {
  ResetMachine();
  ResetIntroGlobals();
}

void RestartRun() {
  RestartMachine();
  ResetIntroGlobals();
}
