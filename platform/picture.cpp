// Snapshots of the display and their conversion to colours: the only place
// where display memory becomes RGB.
#include "platform/picture.h"

#include <cstring>
#include <utility>
#include <vector>

#include "platform/text_font.h"

// Only the current mode's fields are written. The other mode's keep whatever an earlier call left
// in them, so a reader has to check the mode before using pixels or cells.
void TakePicture(DisplayedPicture& picture) {
  picture.mode = CurrentDisplayMode();
  if (picture.mode == DisplayMode::kGraphics) {
    std::memcpy(picture.pixels, VisibleScreen, kPageBytes);
    std::memcpy(picture.palette, DacRegisters(), kPaletteBytes);
  } else {
    std::memcpy(picture.cells, TextScreen, kTextScreenBytes);
    picture.cursor = BiosCursor;
  }
}

// The modes are compared first because the fields of the mode not shown may be stale; only those
// the mode uses take part.
bool SamePicture(const DisplayedPicture& a, const DisplayedPicture& b) {
  if (a.mode != b.mode) return false;
  if (a.mode == DisplayMode::kGraphics) {
    return std::memcmp(a.pixels, b.pixels, kPageBytes) == 0 &&
           std::memcmp(a.palette, b.palette, kPaletteBytes) == 0;
  }
  return std::memcmp(a.cells, b.cells, kTextScreenBytes) == 0;
}

bool DrawnAlike(const DisplayedPicture& a, BlinkPhase a_phase, const DisplayedPicture& b,
                BlinkPhase b_phase) {
  if (!SamePicture(a, b)) return false;
  if (a.mode == DisplayMode::kGraphics) return true;
  // This is stricter than what reaches the screen: a cursor that moves while hidden, or a phase
  // change with no blinking cell, still counts as a difference. TextRowsDrawnDifferently may then
  // find no row to redraw.
  return a_phase.characters_on == b_phase.characters_on && a_phase.cursor_on == b_phase.cursor_on &&
         a.cursor.column == b.cursor.column && a.cursor.row == b.cursor.row;
}

KeptPicture::KeptPicture() : last_(std::make_unique<DisplayedPicture>()) {}

bool KeptPicture::KeepIfChanged(const DisplayedPicture& picture) {
  // The flag is needed because last_ starts as a blank text picture, and a first picture equal to
  // that one must still be kept.
  if (have_last_ && SamePicture(picture, *last_)) return false;
  *last_ = picture;
  have_last_ = true;
  return true;
}

ShownPicture::ShownPicture() : shown_(std::make_unique<DisplayedPicture>()) {}

bool ShownPicture::DrawnDifferently(const DisplayedPicture& picture, BlinkPhase phase) const {
  return !have_shown_ || !DrawnAlike(picture, phase, *shown_, phase_);
}

void ShownPicture::Show(const DisplayedPicture& picture, BlinkPhase phase) {
  // A caller may hand back Picture() itself with a new phase; the copy onto itself is then
  // skipped.
  if (&picture != shown_.get()) *shown_ = picture;
  phase_ = phase;
  have_shown_ = true;
}

bool ShownPicture::ShowIfDrawnDifferently(const DisplayedPicture& picture, BlinkPhase phase) {
  if (!DrawnDifferently(picture, phase)) return false;
  Show(picture, phase);
  return true;
}

// Every slot gets its picture here, so Keep only copies into storage that exists. The capacity
// must be at least 1, since Keep takes a remainder by it.
RecentPictures::RecentPictures(int capacity) : kept_(static_cast<size_t>(capacity)) {
  for (Kept& kept : kept_) kept.picture = std::make_unique<DisplayedPicture>();
}

bool RecentPictures::Keep(int64_t retrace, const DisplayedPicture& picture, BlinkPhase phase) {
  if (const Kept* newest = Newest();
      newest && DrawnAlike(picture, phase, *newest->picture, newest->phase)) {
    return false;
  }
  // The slots form a ring. From -1 the first picture goes into slot 0; with a capacity of 4 the
  // fifth goes into slot 0 again, over the oldest.
  newest_ = (newest_ + 1) % static_cast<int>(kept_.size());
  Kept& kept = kept_[static_cast<size_t>(newest_)];
  kept.retrace = retrace;
  kept.phase = phase;
  *kept.picture = picture;
  return true;
}

const RecentPictures::Kept* RecentPictures::Newest() const {
  return newest_ < 0 ? nullptr : &kept_[static_cast<size_t>(newest_)];
}

// Walks from the newest slot back, which relies on Keep being given retraces in rising order. With
// pictures kept at 10, 14 and 20, retrace 17 passes 20 and stops at 14, while retrace 5 passes
// them all and gets 10.
const RecentPictures::Kept* RecentPictures::For(int64_t retrace) const {
  const Kept* found = Newest();
  const int count = static_cast<int>(kept_.size());
  for (int back = 0; found && back < count; ++back) {
    // Adding count keeps the index from going negative: with newest_ 1 and count 4 the slots
    // visited are 1, 0, 3, 2.
    const Kept& kept = kept_[static_cast<size_t>((newest_ + count - back) % count)];
    // A slot never filled ends the walk, and found stays at the oldest picture kept.
    if (kept.retrace < 0) break;
    found = &kept;
    if (kept.retrace <= retrace) break;
  }
  return found;
}

void RecentPictures::Forget() {
  // The pictures stay allocated, but their retraces must be cleared, or For would walk on into the
  // old entries once Keep starts filling again.
  for (Kept& kept : kept_) kept.retrace = -1;
  newest_ = -1;
}

int PictureWidth(const DisplayedPicture& picture) {
  return picture.mode == DisplayMode::kGraphics ? kScreenWidth : kTextPixelWidth;
}

int PictureHeight(const DisplayedPicture& picture) {
  return picture.mode == DisplayMode::kGraphics ? kScreenHeight : kTextPixelHeight;
}

void RenderPictureArgb(const DisplayedPicture& picture, BlinkPhase phase, uint32_t* argb) {
  if (picture.mode == DisplayMode::kGraphics) {
    RenderGraphicsPixels(picture.pixels, picture.palette, argb);
  } else {
    RenderTextCells(picture.cells, picture.cursor, phase, argb);
  }
}

namespace {
uint32_t Argb(const uint8_t* rgb6) {
  return 0xFF000000u | uint32_t{Rgb6To8(rgb6[0])} << 16 | uint32_t{Rgb6To8(rgb6[1])} << 8 |
         Rgb6To8(rgb6[2]);
}
}  // namespace

void RenderTextCells(const uint8_t* cells, TextCursor cursor, BlinkPhase phase, uint32_t* argb) {
  RenderTextRows(cells, cursor, phase, 0, kTextRows - 1, argb);
}

namespace {
// The column (1-based) where the cursor is drawn in the row, 0 for none.
int CursorColumnIn(int row, TextCursor cursor, BlinkPhase phase) {
  // The cursor counts from 1 and the rows from 0. A hidden cursor gives 0 wherever it stands, so
  // moving it marks no row as changed.
  if (!phase.cursor_on || cursor.row != row + 1) return 0;
  return cursor.column >= 1 && cursor.column <= kTextColumns ? cursor.column : 0;
}
}  // namespace

// Reads only the cells and cursors, so both pictures must be text screens. The result is a single
// range: if rows 3 and 20 differ, it covers the unchanged rows between them too.
TextRowSpan TextRowsDrawnDifferently(const DisplayedPicture& a, BlinkPhase a_phase,
                                     const DisplayedPicture& b, BlinkPhase b_phase) {
  TextRowSpan span;
  for (int row = 0; row < kTextRows; ++row) {
    const uint8_t* a_row = a.cells + 2 * kTextColumns * row;
    const uint8_t* b_row = b.cells + 2 * kTextColumns * row;
    bool differs = std::memcmp(a_row, b_row, 2 * kTextColumns) != 0 ||
                   CursorColumnIn(row, a.cursor, a_phase) != CursorColumnIn(row, b.cursor, b_phase);
    for (int column = 0;
         !differs && a_phase.characters_on != b_phase.characters_on && column < kTextColumns;
         ++column) {
      // Reached only when both rows hold the same bytes, so looking at the blink bit in one of
      // them is enough.
      differs = (b_row[2 * column + 1] & 0x80) != 0;
    }
    if (!differs) continue;
    // The span is still empty (last -1, first 0) only at the first differing row; later ones just
    // move its end.
    if (span.last < span.first) span.first = row;
    span.last = row;
  }
  return span;
}

void RenderTextRows(const uint8_t* cells, TextCursor cursor, BlinkPhase phase, int first_row,
                    int last_row, uint32_t* argb) {
  // An empty span, 0 to -1, passes through the clamping unchanged and draws nothing.
  first_row = first_row < 0 ? 0 : first_row;
  last_row = last_row >= kTextRows ? kTextRows - 1 : last_row;
  for (int row = first_row; row <= last_row; ++row) {
    for (int column = 0; column < kTextColumns; ++column) {
      const uint8_t code = cells[160 * row + 2 * column];
      const uint8_t attribute = cells[160 * row + 2 * column + 1];
      const uint32_t ink = Argb(kTextModePalette[attribute & 15]);
      // The top attribute bit means blinking, which leaves three bits for the paper: 0x9E is ink
      // 14 on paper 1, blinking.
      const uint32_t paper = Argb(kTextModePalette[(attribute >> 4) & 7]);
      const bool hidden = (attribute & 0x80) && !phase.characters_on;
      const bool has_cursor =
          phase.cursor_on && column + 1 == cursor.column && row + 1 == cursor.row;
      for (int y = 0; y < 16; ++y) {
        // A hidden character becomes all paper, but the cursor lines are set after this and so
        // still show over it.
        uint8_t bits = hidden ? 0 : kTextModeFont[code * 16 + y];
        // The cursor: two scan lines near the bottom of its cell.
        if (has_cursor && (y == 13 || y == 14)) bits = 0xFF;
        // The line-drawing codes carry their eighth column into the ninth.
        const bool ninth = (code >= 0xC0 && code <= 0xDF) && (bits & 1);
        uint32_t* out = argb + (row * 16 + y) * kTextPixelWidth + column * 9;
        for (int x = 0; x < 8; ++x) out[x] = (bits & (0x80 >> x)) ? ink : paper;
        out[8] = (ninth || (has_cursor && (y == 13 || y == 14))) ? ink : paper;
      }
    }
  }
}

void RenderGraphicsPixels(const uint8_t* pixels, const uint8_t* palette, uint32_t* argb) {
  // The palette is converted once, so each pixel costs only a lookup.
  uint32_t colours[256];
  for (int index = 0; index < 256; ++index) colours[index] = Argb(palette + 3 * index);
  for (int offset = 0; offset < kPageBytes; ++offset) argb[offset] = colours[pixels[offset]];
}

// Both heights divide the view's: every row of a picture fills whole view rows.
static_assert(kViewHeight % kScreenHeight == 0 && kViewHeight % kTextPixelHeight == 0);

// Gives 6 for graphics (1200 / 200) and 3 for text (1200 / 400).
int ViewRowsPerRow(const DisplayedPicture& picture) { return kViewHeight / PictureHeight(picture); }

// The caller's buffer must hold kViewWidth times PictureHeight pixels, not the full view height.
void RenderViewRowsArgb(const DisplayedPicture& picture, BlinkPhase phase, uint32_t* argb) {
  const int width = PictureWidth(picture), height = PictureHeight(picture);
  std::vector<uint32_t> source(static_cast<size_t>(width) * height);
  RenderPictureArgb(picture, phase, source.data());
  // Nearest neighbour: every view pixel takes the source pixel it lies in.
  std::vector<int> column_of(kViewWidth);
  // A graphics column fills exactly 5 view pixels. A text column fills 2 or 3: x 0 to 2 take
  // column 0, x 3 and 4 take column 1.
  for (int x = 0; x < kViewWidth; ++x) column_of[x] = x * width / kViewWidth;
  for (int y = 0; y < height; ++y) {
    const uint32_t* row = source.data() + static_cast<size_t>(y) * width;
    uint32_t* out = argb + static_cast<size_t>(y) * kViewWidth;
    for (int x = 0; x < kViewWidth; ++x) out[x] = row[column_of[x]];
  }
}

void RenderViewRgb(const DisplayedPicture& picture, BlinkPhase phase, uint8_t* rgb) {
  const int height = PictureHeight(picture);
  std::vector<uint32_t> rows(static_cast<size_t>(kViewWidth) * height);
  RenderViewRowsArgb(picture, phase, rows.data());
  const int repeat = ViewRowsPerRow(picture);
  for (int y = 0; y < kViewHeight; ++y) {
    const uint32_t* row = rows.data() + static_cast<size_t>(y / repeat) * kViewWidth;
    uint8_t* out = rgb + static_cast<size_t>(y) * kViewWidth * 3;
    for (int x = 0; x < kViewWidth; ++x) {
      // Written byte by byte as red, green, blue, so the order does not depend on the machine's;
      // the alpha is dropped.
      out[3 * x] = static_cast<uint8_t>(row[x] >> 16);
      out[3 * x + 1] = static_cast<uint8_t>(row[x] >> 8);
      out[3 * x + 2] = static_cast<uint8_t>(row[x]);
    }
  }
}
