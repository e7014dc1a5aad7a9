// What the display shows at a retrace, and its conversion to colours.
#pragma once
#include <cstdint>
#include <memory>
#include <vector>

#include "platform/vga.h"

struct DisplayedPicture {
  DisplayMode mode = DisplayMode::kText;
  uint8_t pixels[kPageBytes] = {};
  uint8_t palette[kPaletteBytes] = {};
  uint8_t cells[kTextScreenBytes] = {};
  // Where the BIOS cursor stands in the text mode, 1-based.
  TextCursor cursor{1, 1};
};

// Takes what the viewer sees now: in graphics the screen and the colour
// registers, in text mode the text cells and the cursor.
void TakePicture(DisplayedPicture& picture);
// Pictures compare by what they show; cursor and blink phase do not count.
bool SamePicture(const DisplayedPicture& a, const DisplayedPicture& b);

// A text screen as a VGA draws it: 80x25 cells of 9x16 pixels.
constexpr int kTextPixelWidth = 720;
constexpr int kTextPixelHeight = 400;

// What blinks in the text mode at a moment: the characters with the blink
// bit and the cursor.
struct BlinkPhase {
  bool characters_on = true;
  bool cursor_on = false;
};
// The cursor shows for 8 retraces and hides for 8; blinking characters
// blink half as fast, 16 and 16.
constexpr int64_t kCursorBlinkRetraces = 8;
constexpr BlinkPhase BlinkPhaseAt(int64_t retrace) {
  return {(retrace / (2 * kCursorBlinkRetraces)) % 2 == 0,
          (retrace / kCursorBlinkRetraces) % 2 == 0};
}
// Whether what blinks may change at the retrace: a still text screen is
// drawn differently at these retraces only.
constexpr bool BlinkMayChangeAt(int64_t retrace) { return retrace % kCursorBlinkRetraces == 0; }
// A still of the screen: blinking characters shown, no cursor.
constexpr BlinkPhase kStillPhase{true, false};

// Whether two pictures are drawn alike: the same picture and, in the text
// mode, the same cursor and blink phase.
bool DrawnAlike(const DisplayedPicture& a, BlinkPhase a_phase, const DisplayedPicture& b,
                BlinkPhase b_phase);

// The size a picture is drawn at: 320x200, or 720x400 for text.
int PictureWidth(const DisplayedPicture& picture);
int PictureHeight(const DisplayedPicture& picture);
// Draws the picture at its own size as 0xAARRGGBB pixels.
void RenderPictureArgb(const DisplayedPicture& picture, BlinkPhase phase, uint32_t* argb);
// Draws text cells as 0xAARRGGBB pixels, 720x400.
void RenderTextCells(const uint8_t* cells, TextCursor cursor, BlinkPhase phase, uint32_t* argb);
// Draws only the text rows first_row to last_row (0-based) of a 720x400
// picture; the other pixels are left as they are.
void RenderTextRows(const uint8_t* cells, TextCursor cursor, BlinkPhase phase, int first_row,
                    int last_row, uint32_t* argb);
// The text rows (0-based, first to last; none when last < first) that two
// text screens draw differently: their cells, the cursor's cell where it is
// shown, and the blinking characters where the phases differ.
struct TextRowSpan {
  int first = 0;
  int last = -1;
};
TextRowSpan TextRowsDrawnDifferently(const DisplayedPicture& a, BlinkPhase a_phase,
                                     const DisplayedPicture& b, BlinkPhase b_phase);
// The 320x200 indices through the six-bit palette as 0xAARRGGBB pixels.
void RenderGraphicsPixels(const uint8_t* pixels, const uint8_t* palette, uint32_t* argb);
// The picture as the viewer sees it: 4:3, crisp, 1600x1200 packed RGB.
// Graphics pixels become 5x6 blocks; text keeps its 9x16 cells, scaled.
constexpr int kViewWidth = 1600;
constexpr int kViewHeight = 1200;
void RenderViewRgb(const DisplayedPicture& picture, BlinkPhase phase, uint8_t* rgb);
// The view's rows before they are repeated: each of the picture's own rows
// (PictureHeight of them) widened to the view's 1600 pixels, as
// 0xAARRGGBB. View row y shows row y / ViewRowsPerRow(picture) of them.
void RenderViewRowsArgb(const DisplayedPicture& picture, BlinkPhase phase, uint32_t* argb);
int ViewRowsPerRow(const DisplayedPicture& picture);

// The frame dump's rule, for every log of the displayed pictures: a picture
// is kept when it differs (SamePicture) from the last one kept.
class KeptPicture {
 public:
  KeptPicture();
  // True when the picture differs from the last one kept (or none was),
  // and it is then the one kept.
  bool KeepIfChanged(const DisplayedPicture& picture);
  const DisplayedPicture& Last() const { return *last_; }

 private:
  std::unique_ptr<DisplayedPicture> last_;
  bool have_last_ = false;
};

// The rule of everything that shows the pictures to a viewer (a window, a
// canvas, a video): a picture is drawn anew when it is drawn differently
// (DrawnAlike) from the one shown.
class ShownPicture {
 public:
  ShownPicture();
  // Whether the picture in the phase would be drawn differently from the
  // one shown (always, while none is).
  bool DrawnDifferently(const DisplayedPicture& picture, BlinkPhase phase) const;
  // It is the one shown from now on.
  void Show(const DisplayedPicture& picture, BlinkPhase phase);
  // Shows it when it is drawn differently; true when it was.
  bool ShowIfDrawnDifferently(const DisplayedPicture& picture, BlinkPhase phase);
  bool Showing() const { return have_shown_; }
  const DisplayedPicture& Picture() const { return *shown_; }
  BlinkPhase Phase() const { return phase_; }
  // Nothing shown (a new window, lost textures): the next picture is drawn.
  void Forget() { have_shown_ = false; }

 private:
  std::unique_ptr<DisplayedPicture> shown_;
  BlinkPhase phase_;
  bool have_shown_ = false;
};

// The pictures of the latest retraces that changed what is shown, each kept
// from the retrace that first showed it, for a display that shows a retrace
// after the clock has passed it (at a refresh of its own).
class RecentPictures {
 public:
  struct Kept {
    int64_t retrace = -1;
    BlinkPhase phase;
    std::unique_ptr<DisplayedPicture> picture;
  };
  explicit RecentPictures(int capacity);
  // Keeps the retrace's picture when it is drawn differently in the phase
  // (the same phase for all, to compare the pictures alone) from the newest
  // kept; true when it was kept.
  bool Keep(int64_t retrace, const DisplayedPicture& picture, BlinkPhase phase);
  // The newest kept (nullptr when none).
  const Kept* Newest() const;
  // What a retrace shows: the newest kept at or before it, or, when every
  // one kept is later, the oldest (nullptr when none).
  const Kept* For(int64_t retrace) const;
  void Forget();

 private:
  std::vector<Kept> kept_;
  int newest_ = -1;
};
