// The wireframe solid: corner positions, depth keys, face order and the
// faces drawn, the darkening, and the scene run on the virtual clock.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "geometry/transform.h"
#include "platform/clock.h"
#include "platform/vga.h"
#include "scenes/wireframe_solid.h"
#include "screen/lines.h"
#include "screen/pages.h"
#include "tests/test_support.h"
#include "text/fonts.h"

namespace {

using Faces = std::vector<int>;

// Copies only the first drawn_count entries, so leftovers further along the array are ignored and
// a comparison checks both the number of faces and their order.
Faces DrawnFaces() {
  return Faces(Wireframe.drawn_faces, Wireframe.drawn_faces + Wireframe.drawn_count);
}

// Builds the page the solid is drawn around. With an advance of 8 the first character starts at
// column 35 + 8 = 43 and the thirtieth at 275, in rows 10 to 25.
std::vector<uint8_t> CaptionOnly() {
  std::vector<uint8_t> page(64000, 0);
  DrawText8x16(PlainFont8x16, 35, 10, PString("Dide. Do not blame us for this"), 100, page.data());
  return page;
}

class WireframeTest : public ::testing::Test {
 protected:
  // The solid, the depth tables and the screen are globals, so they are set up again before each
  // test instead of carrying over the last one's angles and colours.
  void SetUp() override {
    StartCleanMachine();
    ResetGeometry();
    ResetWireframe();
    InitTrigTables();
    SetGraphicsMode();
  }
};

TEST_F(WireframeTest, FirstFrameCornersKeysAndOrder) {
  StartWireframe();
  SortWireframeFaces();
  // The corners mirror each other through the screen centre (160, 100): corner 1 at (142, 127)
  // faces corner 5 at (178, 73).
  const std::vector<std::pair<int, int>> corners = {{142, 127}, {178, 127}, {193, 100}, {127, 100},
                                                    {178, 73},  {142, 73},  {138, 133}, {182, 133},
                                                    {210, 100}, {110, 100}, {182, 67},  {138, 67}};
  for (int c = 0; c < kSolidCorners; ++c) {
    EXPECT_EQ(Wireframe.screen_x[c], corners[c].first) << "corner " << c + 1;
    EXPECT_EQ(Wireframe.screen_y[c], corners[c].second) << "corner " << c + 1;
  }
  // Keys are listed by face number, while order lists the face at each place from the lowest key
  // up. Place 1 holds face 2, so its key is face_keys[1] = -30. Six faces share key 0, and their
  // order among themselves is checked too.
  const std::vector<int16_t> face_keys = {-30, -30, 0, 0, 30, 30, 0, 0, 0, 0};
  const std::vector<int16_t> order = {2, 1, 9, 7, 8, 3, 4, 10, 5, 6};
  for (int i = 1; i <= kSolidFaces; ++i) {
    EXPECT_EQ(DepthOrder[i], order[i - 1]) << "place " << i;
    EXPECT_EQ(DepthKeys[i], face_keys[DepthOrder[i] - 1]) << "place " << i;
  }
  DrawWireframeFaces();
  EXPECT_EQ(DrawnFaces(), (Faces{5, 6}));

  // The shown frame is the caption and the two outlines, nothing else; the
  // WorkPage is clear for the next frame.
  std::vector<uint8_t> expected = CaptionOnly();
  // SolidFaces holds corner numbers counted from 1, hence the second - 1 when looking up corners.
  for (int f : {5, 6}) {
    int16_t x[4], y[4];
    for (int k = 0; k < 4; ++k) {
      x[k] = static_cast<int16_t>(corners[SolidFaces[f - 1][k] - 1].first);
      y[k] = static_cast<int16_t>(corners[SolidFaces[f - 1][k] - 1].second);
    }
    // The index (k + 1) % 4 joins the last corner back to the first and closes the outline.
    for (int k = 0; k < 4; ++k) {
      DrawLine(x[k], y[k], x[(k + 1) % 4], y[(k + 1) % 4], 200, expected.data());
    }
  }
  EXPECT_EQ(std::memcmp(VisibleScreen, expected.data(), 64000), 0);
  // ASSERT stops at the first stray pixel instead of reporting up to 64000 of them.
  for (int offset = 0; offset < 64000; ++offset) ASSERT_EQ(WorkPage[offset], 0) << offset;
  // The angles are already those of frame 2, though AdvanceWireframe has not been called.
  EXPECT_EQ(Wireframe.angle_x, 1);
  EXPECT_EQ(Wireframe.angle_y, 129);
  EXPECT_EQ(Wireframe.angle_z, 254);
}

TEST_F(WireframeTest, SecondFrameKeysTruncateNegativeMeansTowardZero) {
  StartWireframe();
  SortWireframeFaces();
  DrawWireframeFaces();
  AdvanceWireframe();
  // Frame 2 (angles 1, 129, 254): the rotated depths of corners 1..12 give
  // face sums -115, -117, -2, -4, 117, 115, 4, 2, 2, -2, and -115 div 4 is
  // -28 where a shift would give -29.
  SortWireframeFaces();
  const std::vector<int16_t> depths = {-18, -19, -40, -38, -20, -19, 20, 19, 38, 40, 18, 19};
  for (int c = 0; c < kSolidCorners; ++c) EXPECT_EQ(Wireframe.depth[c], depths[c]) << c + 1;
  // Truncation also turns the sums of -2 for faces 3 and 10 into 0. A shift would give -1, the key
  // of face 4, and so a tie that could change the order.
  const std::vector<int16_t> face_keys = {-28, -29, 0, -1, 29, 28, 1, 0, 0, 0};
  const std::vector<int16_t> order = {2, 1, 4, 8, 9, 10, 3, 7, 6, 5};
  for (int i = 1; i <= kSolidFaces; ++i) {
    EXPECT_EQ(DepthOrder[i], order[i - 1]) << "place " << i;
    EXPECT_EQ(DepthKeys[i], face_keys[DepthOrder[i] - 1]) << "place " << i;
  }
  DrawWireframeFaces();
  EXPECT_EQ(DrawnFaces(), (Faces{6, 5}));
}

TEST_F(WireframeTest, FacesDrawnOverTheWholeScene) {
  StartWireframe();
  // Exact face lists for a few frames; the others are only held to between two and five faces.
  const std::vector<std::pair<int, Faces>> expected = {
      {1, {5, 6}}, {2, {6, 5}}, {10, {9, 7, 6, 5}}, {64, {4, 6, 8, 2, 10}}};
  const uint8_t outline[3] = {50, 40, 50};
  int frame = 1;
  for (;; ++frame) {
    // The loop has no condition of its own, so this stops a scene that never reports its end.
    ASSERT_LE(frame, 237);
    SortWireframeFaces();
    // These bounds keep the solid within the 320x200 page and below the caption, whose glyphs end
    // at row 25.
    for (int c = 0; c < kSolidCorners; ++c) {
      EXPECT_GE(Wireframe.screen_x[c], 110);
      EXPECT_LE(Wireframe.screen_x[c], 211);
      EXPECT_GE(Wireframe.screen_y[c], 43);
      EXPECT_LE(Wireframe.screen_y[c], 153);
    }
    DrawWireframeFaces();
    EXPECT_GE(Wireframe.drawn_count, 2) << "frame " << frame;
    EXPECT_LE(Wireframe.drawn_count, 5) << "frame " << frame;
    for (const auto& [f, faces] : expected) {
      if (f == frame) {
        EXPECT_EQ(DrawnFaces(), faces) << "frame " << f;
      }
    }
    const bool done = AdvanceWireframe();
    // Entry 200 is still the outline colour after frame 174, one step
    // darker after frame 175.
    const uint8_t* entry = DacRegisters() + 3 * 200;
    if (frame == 174) {
      EXPECT_EQ(std::memcmp(entry, outline, 3), 0);
    }
    if (frame == 175) {
      EXPECT_EQ(entry[0], 49);
      EXPECT_EQ(entry[1], 39);
      EXPECT_EQ(entry[2], 49);
    }
    if (done) break;
  }
  // The break skips the increment, so frame is still the number of the last frame drawn. Frames
  // 175 to 237 are 63 darkening steps, just enough to bring a 6-bit channel from 63 to 0.
  EXPECT_EQ(frame, 237);
  for (int i = 0; i < 768; ++i) EXPECT_EQ(DacRegisters()[i], 0) << i;
}

std::vector<std::string> shown;
// Joins the 64000 pixels and the 768 palette bytes into one string, so a single comparison covers
// both.
void RecordShown(int64_t) {
  std::string picture(reinterpret_cast<const char*>(VisibleScreen), 64000);
  picture.append(reinterpret_cast<const char*>(DacRegisters()), 768);
  shown.push_back(std::move(picture));
}

// Steps through the frames by hand to get reference pictures, then runs the real scene from a
// fresh start and compares what each retrace shows.
TEST_F(WireframeTest, SceneShowsEveryFrameButTheLastThenStaysInGraphicsMode) {
  StartWireframe();
  std::vector<std::string> frames;
  bool done = false;
  while (!done) {
    SortWireframeFaces();
    DrawWireframeFaces();
    done = AdvanceWireframe();
    // A retrace shows the frame only after its darkening step.
    std::string picture(reinterpret_cast<const char*>(VisibleScreen), 64000);
    picture.append(reinterpret_cast<const char*>(DacRegisters()), 768);
    frames.push_back(std::move(picture));
  }
  ASSERT_EQ(frames.size(), 237u);

  StartCleanMachine();
  ResetWireframe();
  InitTrigTables();
  SetGraphicsMode();
  shown.clear();
  AddRetraceHook(RecordShown);
  const int64_t first_retrace = LastShownRetrace();
  WireframeSolidScene();
  // The first wait ends the retrace in progress; each later one reaches
  // the next retrace, which shows the frame before it.
  EXPECT_EQ(LastShownRetrace() - first_retrace, 236);
  // Must be an ASSERT: the loop below indexes frames with k, which stays in range only while shown
  // is no longer than frames.
  ASSERT_EQ(shown.size(), 236u);
  const std::vector<uint8_t> caption = CaptionOnly();
  for (std::size_t k = 0; k < shown.size(); ++k) {
    // A plain == inside EXPECT_TRUE keeps a failure from printing two strings of 64768 bytes.
    EXPECT_TRUE(shown[k] == frames[k]) << "retrace " << k + 1;
    for (int offset = 0; offset < 64000; ++offset) {
      if (caption[offset] == 100 && static_cast<uint8_t>(shown[k][offset]) != 100) {
        ADD_FAILURE() << "caption pixel " << offset << " missing at retrace " << k + 1;
        break;
      }
    }
  }
  // The last frame is on the screen but no retrace has shown it, so it is compared here. Only the
  // pixels are compared, not the palette bytes appended after them.
  EXPECT_TRUE(std::memcmp(VisibleScreen, frames.back().data(), 64000) == 0);
  for (int i = 0; i < 768; ++i) EXPECT_EQ(DacRegisters()[i], 0) << i;
  EXPECT_EQ(CurrentDisplayMode(), DisplayMode::kGraphics);
  EXPECT_EQ(WorkPage, nullptr);
}

}  // namespace
