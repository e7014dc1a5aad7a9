// Frame costs of the two 3D scenes without their retrace waits, and the
// per-point cost of rotation plus projection.
#include <benchmark/benchmark.h>

#include <array>

#include "bench/bench_support.h"
#include "geometry/transform.h"
#include "platform/vga.h"
#include "scenes/point_cloud_title.h"
#include "scenes/wireframe_solid.h"
#include "screen/pages.h"

namespace {

// Points, title and page copy; the cloud keeps turning, and starts over
// once its palette has gone black.
void BM_PointCloudFrame(benchmark::State& state) {
  StartBenchMachine();
  SetGraphicsMode();
  InitTrigTables();
  std::array<Point3D, kCloudCapacity> store{};
  CloudPoints = store.data();
  GeneratePointCloud();
  AllocateWorkPage();
  StartPointCloudAnimation();
  for (auto _ : state) {
    DrawPointCloudFrame();
    if (AdvancePointCloud()) StartPointCloudAnimation();
    benchmark::DoNotOptimize(VisibleScreen);
  }
  FreeWorkPage();
  ResetPointCloud();
}
BENCHMARK(BM_PointCloudFrame);

// Caption, 12 corners, the sort, the outlines, page copy and clear.
void BM_WireframeFrame(benchmark::State& state) {
  StartBenchMachine();
  InitTrigTables();
  StartWireframe();
  for (auto _ : state) {
    SortWireframeFaces();
    DrawWireframeFaces();
    benchmark::DoNotOptimize(VisibleScreen);
  }
  FreeWorkPage();
  ResetWireframe();
}
BENCHMARK(BM_WireframeFrame);

void BM_RotateAndProjectPoint(benchmark::State& state) {
  StartBenchMachine();
  InitTrigTables();
  uint8_t angle = 0;
  for (auto _ : state) {
    int16_t x = 29, y = -14, z = 9;
    RotatePoint(x, y, z, angle, static_cast<uint8_t>(angle * 3), static_cast<uint8_t>(angle + 7));
    int16_t sx, sy;
    ProjectPoint(sx, sy, x, y, z);
    benchmark::DoNotOptimize(sx);
    benchmark::DoNotOptimize(sy);
    ++angle;
  }
}
BENCHMARK(BM_RotateAndProjectPoint);

}  // namespace
