// Shape and colour tables of the pictures.
#include "tools/pictures_data.h"

const Rgb kSpotMessageGrey{38, 38, 38};
const Rgb kLadleBackground{35, 0, 29};

// Black through deep red, copper, orange and yellow to white: every channel rises with the
// index, so brightness does too.
const std::vector<RampStop> kTitleRamp = {
    {0, Rgb{0, 0, 0}},     {40, Rgb{20, 1, 1}},    {90, Rgb{42, 10, 3}},   {130, Rgb{52, 22, 6}},
    {170, Rgb{60, 36, 8}}, {210, Rgb{63, 50, 18}}, {235, Rgb{63, 59, 38}}, {255, Rgb{63, 63, 63}},
};

// A walrus resting on the ice with its chest raised, facing right, in pixels from its own
// origin (hind flippers at x = -14, the ice at y = 57).
const std::vector<EllipseShape> kWalrusBody = {
    {34, 43, 34, 14},  // hind body, low and long
    {64, 34, 26, 23},  // the great chest
    {83, 17, 15, 13},  // head
};
const std::vector<EllipseShape> kWalrusMuzzle = {
    {96, 23, 9, 8},
    {89, 26, 9, 8},
};
const std::vector<std::vector<PointShape>> kWalrusFlippers = {
    {{66, 44}, {84, 49}, {95, 57}, {62, 57}},  // front flipper, flat on the ice
    {{8, 45}, {-6, 40}, {-17, 42}, {-11, 49}, {-17, 56}, {10, 57}},  // hind flippers, fanned
};
const std::vector<std::vector<PointShape>> kWalrusTusks = {
    {{86, 29}, {91, 29}, {90, 55}, {88, 57}},
    {{94, 28}, {98, 28}, {97, 52}, {95, 54}},
};
const std::vector<PointShape> kWalrusWhiskers = {
    {90, 23}, {93, 21}, {97, 20}, {100, 23}, {92, 26}, {96, 25}, {99, 27}, {88, 28},
};
const PointShape kWalrusEye{81, 12};
// Folds of skin round the neck, as arcs: centre, radii, start and end degrees.
const std::vector<std::vector<int>> kWalrusFolds = {
    {70, 18, 16, 16, 100, 160},
    {66, 22, 20, 20, 95, 150},
};
// The floe's outline, left to right along its top, then back along its foot.
const std::vector<PointShape> kFloe = {
    {8, 160},   {36, 156},  {80, 157},  {132, 155}, {188, 156}, {240, 155}, {284, 156},
    {312, 160}, {302, 169}, {250, 172}, {160, 170}, {72, 173},  {18, 169},
};

// The greeting's sky, top to bottom, and its copper bars: edge, body and highlight colours.
const std::vector<Rgb> kGreetingSky = {{24, 70, 200}, {70, 150, 245}, {190, 225, 255}};
const std::vector<CopperBar> kGreetingBars = {
    {14, {70, 20, 8}, {205, 95, 40}, {255, 225, 170}},    // copper
    {40, {80, 50, 0}, {230, 175, 30}, {255, 250, 200}},   // gold
    {66, {70, 10, 40}, {225, 70, 130}, {255, 210, 230}},  // rose
    {92, {40, 16, 90}, {140, 80, 230}, {230, 210, 255}},  // violet
    {118, {0, 50, 70}, {40, 175, 205}, {210, 250, 255}},  // teal
};
const Rgb kGreetingInk{18, 14, 56};
const std::vector<Rgb> kGreetingFace = {{255, 255, 238}, {255, 222, 70}, {250, 130, 30}};
const std::vector<Rgb> kGreetingExtrusion = {{120, 40, 110}, {50, 16, 70}};
// Floor tiles, light and dark, and the haze they fade into at the horizon.
const std::vector<Rgb> kGreetingFloor = {{250, 160, 215}, {110, 30, 140}, {255, 215, 240}};

// Copper from its deepest shadow to a white-hot sheen, for the ladle.
const std::vector<RampStop> kLadleRamp = {
    {32, Rgb{8, 2, 1}},    {44, Rgb{26, 8, 3}},   {60, Rgb{44, 18, 7}},
    {74, Rgb{56, 30, 12}}, {86, Rgb{62, 46, 26}}, {95, Rgb{63, 62, 54}},
};

// The last picture's night: sky from its zenith down to the horizon, stars, moon and ice.
const std::vector<RampStop> kNightRamp = {
    {16, Rgb{0, 0, 4}},
    {48, Rgb{3, 2, 11}},
    {79, Rgb{10, 4, 18}},
};
const std::vector<RampStop> kStarRamp = {{80, Rgb{14, 14, 22}}, {87, Rgb{44, 46, 58}}};
const std::vector<RampStop> kMoonRamp = {{96, Rgb{16, 17, 26}}, {111, Rgb{40, 42, 52}}};
const std::vector<RampStop> kIceRamp = {{112, Rgb{3, 3, 9}}, {127, Rgb{12, 13, 24}}};
// Floes along the night's horizon: left and right end, top row, thickness.
const std::vector<FloeShape> kNightFloes = {
    {-10, 70, 182, 6}, {60, 170, 178, 5}, {150, 260, 184, 7}, {230, 330, 179, 5}};
// The light's ramp: from the grey of the unlit message up to a warm white.
const std::vector<RampStop> kLightRamp = {
    {kLightRampFirst, Rgb{39, 38, 37}},
    {236, Rgb{57, 50, 30}},
    {kLightRampLast, Rgb{63, 63, 50}},
};
// The message, one line at a time: text, cap height, centre column and top row. Each line
// sits on the path that the light's bright middle takes across the picture.
const std::vector<MessageLine> kSpotMessageLines = {
    {"THE", 28, 82, 44},
    {"END", 28, 154, 110},
};
