// The pictures of the data set, each drawn by its own routine.
#pragma once
#include "tools/picture.h"

// 11x11.sci: the strip font in rows 0..10 (ink 18 on 0), a specimen sheet below.
IndexedPicture MakeStripPicture();
// hej.pcx: the greeting, "HEJ!" over copper bars in a bright sky.
IndexedPicture MakeGreetingPicture();
// cop_wl.pcx: the title with two walruses before a copper sun, painted in one brightness ramp.
IndexedPicture MakeTitlePicture();
// slevor.sci: a copper ladle on the transparent colour 0.
IndexedPicture MakeLadlePicture();
// tezt.sci: a night picture whose message is painted in colour 8.
IndexedPicture MakeSpotPicture();
// light.sci: the soft spot, in the ramp that tezt.sci's palette holds (its palette is tezt's).
IndexedPicture MakeLightPicture();

// Colours and indices that the pictures share with the scenes that show them.
constexpr int kStripInk = 18;
constexpr int kSpotMessage = 8;
constexpr int kLightRampFirst = 216;
constexpr int kLightRampLast = 255;
extern const Rgb kSpotMessageGrey;  // what the scene forces colour 8 to
extern const Rgb kLadleBackground;  // what the scene forces colour 0 to
