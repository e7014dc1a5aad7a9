// The integer 3D pipeline of the two 3D scenes: trig tables, rotation,
// projection, the back-face test and the depth sort.
#pragma once
#include <cstdint>

// Three signed 16-bit coordinates; angles are bytes, 256 steps a full turn.
struct Point3D {
  int16_t x;
  int16_t y;
  int16_t z;
};

// The fixed-point unit of the tables (1.0 is 128).
extern uint16_t TrigScale;
// The projection distance.
extern uint16_t ViewDistance;

// Negated cosine and sine times TrigScale, so every rotation stage also
// turns by half a turn; three of them cancel out.
extern int16_t CosTable[256];
extern int16_t SinTable[256];

constexpr int kDepthEntries = 101;
// Sort keys and the item numbers carried along, in entries 1..n.
extern int16_t DepthKeys[kDepthEntries];
extern int16_t DepthOrder[kDepthEntries];

// Builds both tables and zeroes DepthKeys and DepthOrder; once at start-up.
void InitTrigTables();

void RotatePoint(int16_t& x, int16_t& y, int16_t& z, uint8_t angle_x, uint8_t angle_y,
                 uint8_t angle_z);
// Position relative to the screen centre; (-1, -1) at z = ViewDistance.
void ProjectPoint(int16_t& sx, int16_t& sy, int16_t x, int16_t y, int16_t z);
// True when the three screen corners run counter-clockwise (y downward).
bool IsBackFace(int16_t x1, int16_t y1, int16_t x2, int16_t y2, int16_t x3, int16_t y3);

void QuickSortRange(int16_t lo, int16_t hi);
// Sorts DepthKeys[1..n] ascending, exchanging DepthOrder along; 1 <= n <= 100.
void SortByDepth(int16_t n);

// Start values: the units back, tables and sort arrays all zero.
void ResetGeometry();
