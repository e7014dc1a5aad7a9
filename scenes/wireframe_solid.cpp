// The wireframe solid: corners turned about three axes, faces sorted by
// mean depth, faces turned away skipped, the rest outlined in colour 200.
#include "scenes/wireframe_solid.h"

#include "platform/clock.h"
#include "platform/vga.h"
#include "screen/lines.h"
#include "screen/pages.h"
#include "screen/palette.h"
#include "text/fonts.h"

// Shared by the frame steps: SortWireframeFaces fills the depths and screen corners,
// DrawWireframeFaces reads them and then moves the angles, and AdvanceWireframe keeps the
// counters.
WireframeFrameState Wireframe;

void StartWireframe() {
  AllocateWorkPage();
  // The first frame draws without clearing, so the page has to start empty.
  ClearPage(0, WorkPage);
  for (int c = 0; c < kSolidCorners; ++c) {
    Wireframe.depth[c] = 0;
    Wireframe.screen_x[c] = 0;
    Wireframe.screen_y[c] = 0;
  }
  Wireframe.angle_x = 0;
  Wireframe.angle_y = 128;
  Wireframe.angle_z = 0;
  Wireframe.frame_counter = 0;
  Wireframe.fade_counter = 0;
  Wireframe.drawn_count = 0;
  SetGraphicsMode();
  SetDacColor(200, 50, 40, 50);
}

void SortWireframeFaces() {
  static const PString caption = "Dide. Do not blame us for this";
  WireframeFrameState& w = Wireframe;
  DrawText8x16(PlainFont8x16, 35, 10, caption, 100, WorkPage);
  for (int c = 0; c < kSolidCorners; ++c) {
    int16_t x = SolidVertices[c].x;
    int16_t y = SolidVertices[c].y;
    // Each frame turns the model's own corners by the full angles, so rounding never builds up
    // from frame to frame.
    w.depth[c] = SolidVertices[c].z;
    RotatePoint(x, y, w.depth[c], w.angle_x, w.angle_y, w.angle_z);
    ProjectPoint(w.screen_x[c], w.screen_y[c], x, y, w.depth[c]);
    w.screen_x[c] = static_cast<int16_t>(w.screen_x[c] + 160);
    w.screen_y[c] = static_cast<int16_t>(w.screen_y[c] + 100);
  }
  for (int f = 1; f <= kSolidFaces; ++f) {
    const uint8_t* corners = SolidFaces[f - 1];
    // SolidFaces numbers corners from 1, hence the -1 on each index.
    const int16_t sum = static_cast<int16_t>(w.depth[corners[0] - 1] + w.depth[corners[1] - 1] +
                                             w.depth[corners[2] - 1] + w.depth[corners[3] - 1]);
    // The division drops the fraction towards zero: a sum of -7 gives -1. Keys and order are
    // filled from index 1, matching the face numbers.
    DepthKeys[f] = static_cast<int16_t>(sum / 4);
    DepthOrder[f] = static_cast<int16_t>(f);
  }
  // Far to near, so nearer faces are drawn last.
  SortByDepth(kSolidFaces);
}

void DrawWireframeFaces() {
  WireframeFrameState& w = Wireframe;
  w.drawn_count = 0;
  for (int i = 1; i <= kSolidFaces; ++i) {
    const int f = DepthOrder[i];
    const uint8_t* corners = SolidFaces[f - 1];
    const int c1 = corners[0] - 1, c2 = corners[1] - 1, c3 = corners[2] - 1, c4 = corners[3] - 1;
    if (IsBackFace(w.screen_x[c1], w.screen_y[c1], w.screen_x[c2], w.screen_y[c2], w.screen_x[c3],
                   w.screen_y[c3])) {
      continue;
    }
    DrawQuadOutline(w.screen_x[c1], w.screen_y[c1], w.screen_x[c2], w.screen_y[c2], w.screen_x[c3],
                    w.screen_y[c3], w.screen_x[c4], w.screen_y[c4], 200);
    w.drawn_faces[w.drawn_count++] = static_cast<uint8_t>(f);
  }
  // The new angles take effect at the next SortWireframeFaces. They wrap within a byte, so angle_z
  // goes from 0 to 254.
  w.angle_x = static_cast<uint8_t>(w.angle_x + 1);
  w.angle_y = static_cast<uint8_t>(w.angle_y + 1);
  w.angle_z = static_cast<uint8_t>(w.angle_z - 2);
  CopyPage(WorkPage, VisibleScreen);
  // Cleared only after the copy; the caption goes too, which is why it is drawn again every frame.
  ClearPage(0, WorkPage);
}

bool AdvanceWireframe() {
  WireframeFrameState& w = Wireframe;
  w.frame_counter = static_cast<uint16_t>(w.frame_counter + 1);
  // Darkening starts with the 175th frame and its 63rd step falls on the 237th, which ends the
  // scene.
  if (w.frame_counter >= 175) {
    w.fade_counter = static_cast<uint16_t>(w.fade_counter + 1);
    DarkenRangeStep(0, 255);
  }
  return w.fade_counter == 63;
}

void WireframeSolidScene() {
  StartWireframe();
  do {
    SortWireframeFaces();
    // The frame's only pacing: the faces are drawn just after a retrace.
    WaitRetraceEnd();
    DrawWireframeFaces();
  } while (!AdvanceWireframe());
  FreeWorkPage();
}

// Leaves the work page and the video mode alone; angle_y gets the same 128 as in StartWireframe.
void ResetWireframe() {
  Wireframe = WireframeFrameState{};
  Wireframe.angle_y = 128;
}
