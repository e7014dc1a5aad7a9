// The rotating point cloud behind the title "COPPER WALRUSES!".
#pragma once
#include <cstdint>

#include "geometry/transform.h"

constexpr int kCloudCapacity = 250;

// Points 1..250 at CloudPoints[0..249], in a 1500-byte heap block that the
// scene holds while it runs.
extern Point3D* CloudPoints;
extern uint16_t CloudPointCount;

// The frame loop's state. Positions are where each point was drawn in the
// previous frame; before the first frame there are none.
struct PointCloudAnimation {
  uint8_t angle_x;
  uint8_t angle_y;
  uint8_t angle_z;
  uint16_t x_offset;
  int8_t x_step;
  int16_t frame_counter;
  uint16_t fade_counter;
  bool has_positions;
  int16_t screen_x[kCloudCapacity];
  int16_t screen_y[kCloudCapacity];
};
extern PointCloudAnimation CloudAnimation;

// Rings of points on a torus, stepping both ring angles by angle_step;
// the 250th point stored ends the program with exit code 1.
void BuildCloudRings(double angle_step);
// The cloud (rings 0.296 apart), then the graphics mode and the ramp 1..128.
void GeneratePointCloud();

// Clears the WorkPage and puts the animation at its first frame.
void StartPointCloudAnimation();
// Erases and draws the points one by one, the title on top, and shows the
// WorkPage on the VisibleScreen.
void DrawPointCloudFrame();
// Moves the cloud on for the next frame and darkens after frame 229;
// true after the 63rd darkening step.
bool AdvancePointCloud();
// The frame loop: one frame per retrace until the palette is black.
void AnimatePointCloud();

// Whole scene; returns in text mode.
void PointCloudTitleScene();

// Start values: no store, no points, the animation at its first frame.
void ResetPointCloud();
