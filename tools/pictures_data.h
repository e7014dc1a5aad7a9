// Shape and colour tables of the pictures (pictures_data.cpp).
#pragma once
#include <vector>

#include "tools/picture.h"
#include "tools/pictures.h"

// Centre and radii. The walrus tables give them in pixels from the walrus's own origin, not from
// the picture's corner.
struct EllipseShape {
  int cx, cy, rx, ry;
};
struct PointShape {
  int x, y;
};

// The greeting's colours run to 255, while the ramp stops run only to 63. Rgb itself doesn't say
// which scale it holds.
struct CopperBar {
  int top;
  Rgb edge, body, highlight;
};

// The ends may lie off the picture: the first floe starts at x = -10.
struct FloeShape {
  int x0, x1, top, thickness;
};
struct MessageLine {
  const char* text;
  int cap_height, centre_x, top;
};

// The vectors below are filled during static initialisation, so a static initialiser in another
// source file must not read them.
extern const std::vector<RampStop> kTitleRamp;
extern const std::vector<RampStop> kNightRamp;
extern const std::vector<RampStop> kStarRamp;
extern const std::vector<RampStop> kMoonRamp;
extern const std::vector<RampStop> kIceRamp;
extern const std::vector<RampStop> kLightRamp;
extern const std::vector<MessageLine> kSpotMessageLines;
extern const std::vector<FloeShape> kNightFloes;
extern const std::vector<RampStop> kLadleRamp;
extern const std::vector<Rgb> kGreetingSky;
extern const std::vector<CopperBar> kGreetingBars;
extern const Rgb kGreetingInk;
extern const std::vector<Rgb> kGreetingFace;
extern const std::vector<Rgb> kGreetingExtrusion;
extern const std::vector<Rgb> kGreetingFloor;
extern const std::vector<EllipseShape> kWalrusBody;
extern const std::vector<EllipseShape> kWalrusMuzzle;
extern const std::vector<std::vector<PointShape>> kWalrusFlippers;
extern const std::vector<std::vector<PointShape>> kWalrusTusks;
extern const std::vector<PointShape> kWalrusWhiskers;
extern const PointShape kWalrusEye;
// Each row needs exactly six numbers, which the type doesn't enforce.
extern const std::vector<std::vector<int>> kWalrusFolds;
extern const std::vector<PointShape> kFloe;
