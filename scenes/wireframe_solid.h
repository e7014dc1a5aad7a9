// The ten-faced wireframe solid under its caption.
#pragma once
#include <cstdint>

#include "geometry/transform.h"

constexpr int kSolidCorners = 12;
constexpr int kSolidFaces = 10;

// Corners 1..12 at SolidVertices[0..11]: squares of side 40, 80 and 40 at
// y = -30, 0 and 30.
extern const Point3D SolidVertices[kSolidCorners];
// Faces 1..10 at SolidFaces[0..9], four corner numbers (1..12) each, wound
// so that (c2 - c1) x (c3 - c1) points out of the solid.
extern const uint8_t SolidFaces[kSolidFaces][4];

// Working state; corner c at index c - 1. drawn_faces lists the faces the
// last frame outlined, in drawing order.
struct WireframeFrameState {
  int16_t depth[kSolidCorners];
  int16_t screen_x[kSolidCorners];
  int16_t screen_y[kSolidCorners];
  uint8_t angle_x;
  uint8_t angle_y;
  uint8_t angle_z;
  uint16_t frame_counter;
  uint16_t fade_counter;
  uint8_t drawn_faces[kSolidFaces];
  uint8_t drawn_count;
};
extern WireframeFrameState Wireframe;

// WorkPage, start angles, the graphics mode and the outline colour 200.
void StartWireframe();
// Caption, corners rotated and projected, faces sorted far to near.
void SortWireframeFaces();
// Outlines the faces that face the viewer, turns the solid on, shows the
// page and clears it for the next frame.
void DrawWireframeFaces();
// Counts the frame and darkens from frame 175 on; true after the 63rd step.
bool AdvanceWireframe();

// Whole scene; leaves the graphics mode with an all-black palette.
void WireframeSolidScene();

void ResetWireframe();
