// The point cloud: a torus of 242 points spun about three axes while it
// drifts from side to side, shaded by depth, the title standing in front.
#include "scenes/point_cloud_title.h"

#include <cmath>
#include <memory>
#include <numbers>

#include "platform/clock.h"
#include "platform/runtime.h"
#include "platform/vga.h"
#include "run/exit_codes.h"
#include "screen/pages.h"
#include "screen/palette.h"
#include "text/fonts.h"

Point3D* CloudPoints = nullptr;
uint16_t CloudPointCount = 0;
PointCloudAnimation CloudAnimation;

namespace {
constexpr std::size_t kCloudStoreBytes = kCloudCapacity * sizeof(Point3D);
static_assert(kCloudStoreBytes == 1500);

std::unique_ptr<uint8_t[]> cloud_store;

bool OnPage(int16_t x, int16_t y) { return x >= 0 && x <= 319 && y >= 0 && y <= 199; }

// std::nearbyint in the default rounding mode takes halves to even.
int16_t RoundHalfEven(double value) { return static_cast<int16_t>(std::nearbyint(value)); }
}  // namespace

void BuildCloudRings(double angle_step) {
  const double pi = std::numbers::pi;
  uint16_t n = 1;
  double u = 2 * pi;
  while (u > 0) {
    double v = pi;
    while (v > 0) {
      const double r = std::nearbyint(std::sin(v) * 30);
      Point3D& point = CloudPoints[n - 1];
      point.x = RoundHalfEven(r * std::cos(u) * std::sin(v));
      point.y = static_cast<int16_t>(-RoundHalfEven(r * 0.9333 * std::cos(v)));
      point.z = static_cast<int16_t>(-RoundHalfEven(r * std::sin(u) * std::sin(v)));
      v = v - angle_step;
      n = n + 1;
      if (n > kCloudCapacity) EndProgram(kExitPointStoreFull);
    }
    u = u - angle_step;
  }
  CloudPointCount = n - 1;
}

void GeneratePointCloud() {
  BuildCloudRings(0.296);
  SetGraphicsMode();
  // Blue-grey ramp; blue runs past 63 from entry 98 on and the register
  // keeps its low six bits. The cloud uses 15..45, the title 55.
  for (int c = 1; c <= 128; ++c) {
    SetDacColor(static_cast<uint8_t>(c), static_cast<uint8_t>(c / 4 + 10),
                static_cast<uint8_t>(c / 4 + 10), static_cast<uint8_t>(c / 2 + 15));
  }
}

void StartPointCloudAnimation() {
  ClearPage(0, WorkPage);
  CloudAnimation.angle_x = 0;
  CloudAnimation.angle_y = 0;
  CloudAnimation.angle_z = 0;
  CloudAnimation.x_offset = 30;
  CloudAnimation.x_step = 2;
  CloudAnimation.frame_counter = 1;
  CloudAnimation.fade_counter = 0;
  CloudAnimation.has_positions = false;
}

void DrawPointCloudFrame() {
  static const PString title = "COPPER WALRUSES!";
  PointCloudAnimation& a = CloudAnimation;
  // The page is never cleared: each point erases its own last pixel just
  // before it is drawn anew, so a later erase can clear an earlier point.
  for (int i = 0; i < CloudPointCount; ++i) {
    if (a.has_positions && OnPage(a.screen_x[i], a.screen_y[i])) {
      PutPixel(a.screen_x[i], a.screen_y[i], 0, WorkPage);
    }
    int16_t x = CloudPoints[i].x, y = CloudPoints[i].y, z = CloudPoints[i].z;
    RotatePoint(x, y, z, a.angle_x, a.angle_y, a.angle_z);
    int16_t sx, sy;
    ProjectPoint(sx, sy, x, y, z);
    a.screen_x[i] = static_cast<int16_t>(sx + a.x_offset);
    a.screen_y[i] = static_cast<int16_t>(sy + 100);
    if (OnPage(a.screen_x[i], a.screen_y[i])) {
      // Nearer points are brighter: z 30 gives 45, z -30 gives 15.
      const uint8_t colour = static_cast<uint8_t>((z >> 1) + 30);
      PutPixel(a.screen_x[i], a.screen_y[i], colour, WorkPage);
    }
  }
  a.has_positions = true;
  DrawText8x16(HeavyFont8x16, 60, 90, title, 55, WorkPage);
  CopyPage(WorkPage, VisibleScreen);
}

bool AdvancePointCloud() {
  PointCloudAnimation& a = CloudAnimation;
  a.x_offset = static_cast<uint16_t>(a.x_offset + a.x_step);
  if (a.x_offset < 30 || a.x_offset > 290) a.x_step = static_cast<int8_t>(-a.x_step);
  a.angle_x = static_cast<uint8_t>(a.angle_x + 5);
  a.angle_y = static_cast<uint8_t>(a.angle_y + 4);
  a.angle_z = static_cast<uint8_t>(a.angle_z + 1);
  a.frame_counter = static_cast<int16_t>(a.frame_counter + 1);
  if (a.frame_counter >= 230) {
    DarkenRangeStep(0, 255);
    a.fade_counter = static_cast<uint16_t>(a.fade_counter + 1);
  }
  return a.fade_counter == 63;
}

void AnimatePointCloud() {
  StartPointCloudAnimation();
  bool done = false;
  while (!done) {
    DrawPointCloudFrame();
    done = AdvancePointCloud();
    // One frame per retrace, shown with its darkening step, so the last
    // shown frame is black.
    WaitVerticalRetrace();
  }
}

void PointCloudTitleScene() {
  cloud_store = AllocateBlock(kCloudStoreBytes);
  CloudPoints = reinterpret_cast<Point3D*>(cloud_store.get());
  GeneratePointCloud();
  AllocateWorkPage();
  AnimatePointCloud();
  FreeWorkPage();
  SetTextMode();
  CloudPoints = nullptr;
  cloud_store.reset();
}

void ResetPointCloud() {
  CloudPoints = nullptr;
  cloud_store.reset();
  CloudPointCount = 0;
  CloudAnimation = PointCloudAnimation{};
  CloudAnimation.x_offset = 30;
  CloudAnimation.x_step = 2;
  CloudAnimation.frame_counter = 1;
}
