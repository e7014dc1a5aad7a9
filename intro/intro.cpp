// The intro's fixed sequence and its end screen.
#include "intro/intro.h"

#include "images/pcx.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "platform/runtime.h"
#include "platform/vga.h"
#include "scenes/point_cloud_title.h"
#include "scenes/smoke_picture.h"
#include "scenes/spot_light.h"
#include "scenes/wireframe_solid.h"
#include "scenes/zoom_word.h"
#include "screen/palette.h"
#include "sound/music.h"
#include "text/strip_font.h"

// Plays the intro as one straight run of blocking calls, from sound set-up through the scenes to
// the text-mode credits, then ends the program. CurrentScene is the only state kept here, set
// before each part starts so an observer sees the right one.
Scene CurrentScene = Scene::kSetUp;

void WriteEndScreen() {
  WriteTextLine("You have witnessed -COPPER WALRUSES!- ");
  WriteTextLine("A fast intro for vornexs Fast intro compo");
  WriteTextLine("Credits;");
  WriteTextLine();
  // Yellow with the blink flag over the start-up background.
  SetTextColor(142);
  // 142 is 128 + 14, so SetTextColor stores 14 with the blink bit; the attribute persists, so the
  // lines below blink too.
  WriteTextLine("Code: Tavik & Numa");
  WriteTextLine("Gfx: Orli & Numa");
  WriteTextLine("Music: Selko");
}

void RunIntro() {
  CurrentScene = Scene::kSetUp;
  SetUpSound();
  CurrentScene = Scene::kTitles;
  SetGraphicsMode();
  TypeStripText("TAVIK  NUMA  SELKO  ORLI", 15, 20, 95);
  TypeStripText("PRESENTS", 107, 40, 75);
  TypeStripText("A FAST INTRO FOR VORNEX", 30, 60, 120);
  TypeStripText("       CALLED", 30, 90, 125);
  DelayMs(1200);
  CurrentScene = Scene::kPointCloud;
  PointCloudTitleScene();
  CurrentScene = Scene::kZoom;
  ZoomWordScene();
  CurrentScene = Scene::kGreeting;
  // Sets graphics mode and the palette itself; if the file fails to decode, the program ends here.
  ShowPicture(1);
  DelayMs(2000);
  FadeRangeToColor(0, 255, 0, 0, 0);
  SetGraphicsMode();
  CurrentScene = Scene::kWireframe;
  WireframeSolidScene();
  CurrentScene = Scene::kSmoke;
  SmokePictureScene();
  CurrentScene = Scene::kSpotLight;
  SpotLightScene();
  CurrentScene = Scene::kCredits;
  // Must precede WriteEndScreen, whose console output goes to the text screen's memory.
  SetTextMode();
  ShutDownSound();
  WriteEndScreen();
  EndProgram(0);
}

void ResetIntro() { CurrentScene = Scene::kSetUp; }
