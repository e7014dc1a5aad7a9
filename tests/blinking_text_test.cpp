// Blinking text: bit 7 of a cell's attribute makes its character blink, so
// the paper is bits 4 to 6 alone (one of the eight dark colours), in the
// dump, in the window's pictures and in the text left on the terminal.
#include <gtest/gtest.h>
#include <png.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "host/cli/text_echo.h"
#include "platform/clock.h"
#include "platform/picture.h"
#include "tests/test_support.h"

namespace {

// Colours as 0xRRGGBB with no alpha, the form in which the helpers below return them.
constexpr uint32_t kBlack = 0x000000, kBlue = 0x0000AA, kLightGrey = 0xAAAAAA;
constexpr uint32_t kYellow = 0xFFFF55, kWhite = 0xFFFFFF;
// A blank cell shows nothing but paper, while a full block is all ink, so together they reveal a
// cell's two colours separately.
constexpr uint8_t kBlank = 0x20, kFullBlock = 0xDB;

// Every colour drawn in the cell at (column, row) of a 720x400 picture.
std::vector<uint32_t> CellColours(const std::vector<uint32_t>& argb, int column, int row) {
  std::vector<uint32_t> colours;
  for (int y = 16 * row; y < 16 * row + 16; ++y) {
    for (int x = 9 * column; x < 9 * column + 9; ++x) {
      // The alpha byte is masked off so that pixels compare equal to the constants above.
      const uint32_t colour = argb[y * kTextPixelWidth + x] & 0xFFFFFF;
      // Each colour is kept once, and the sort below gives a fixed order, so a test can compare
      // the whole vector and fail on any stray colour.
      if (std::find(colours.begin(), colours.end(), colour) == colours.end()) {
        colours.push_back(colour);
      }
    }
  }
  std::sort(colours.begin(), colours.end());
  return colours;
}

// The same from the 1600x1200 view: every view pixel whose source lies in
// the cell.
std::vector<uint32_t> ViewCellColours(const std::vector<uint8_t>& rgb, int column, int row) {
  std::vector<uint32_t> colours;
  for (int y = 0; y < kViewHeight; ++y) {
    // Integer scaling from view to picture, then division by the cell height: with 1200 view lines
    // over 400, row 2 covers y = 96 to 143.
    if (y * kTextPixelHeight / kViewHeight / 16 != row) continue;
    for (int x = 0; x < kViewWidth; ++x) {
      // Likewise across: 1600 view pixels over 720 make a 9-pixel cell 20 wide, so column 10
      // covers x = 200 to 219.
      if (x * kTextPixelWidth / kViewWidth / 9 != column) continue;
      const uint8_t* p = rgb.data() + (static_cast<size_t>(y) * kViewWidth + x) * 3;
      const uint32_t colour = uint32_t{p[0]} << 16 | uint32_t{p[1]} << 8 | p[2];
      if (std::find(colours.begin(), colours.end(), colour) == colours.end()) {
        colours.push_back(colour);
      }
    }
  }
  std::sort(colours.begin(), colours.end());
  return colours;
}

// Puts an expected list into the order the cell helpers return, whatever the numeric order of its
// colours.
std::vector<uint32_t> Sorted(std::vector<uint32_t> colours) {
  std::sort(colours.begin(), colours.end());
  return colours;
}

// Checks both renderers against attributes whose high bit is set. For 0x9E the paper is 1, blue,
// and the ink 14, yellow; reading all four upper bits as paper would give 9 instead. The steady
// 0x1E is the control that must look the same in both phases.
TEST(BlinkingText, ThePaperIsBits4To6Only) {
  const struct {
    const char* what;
    uint8_t attribute;
    uint32_t ink, paper;
  } kCases[] = {
      {"yellow blinking on black", 0x8E, kYellow, kBlack},
      {"yellow blinking on blue", 0x9E, kYellow, kBlue},
      {"black blinking on light grey", 0xF0, kBlack, kLightGrey},
      {"white blinking on light grey", 0xFF, kWhite, kLightGrey},
      {"yellow on blue, steady", 0x1E, kYellow, kBlue},
  };
  for (const auto& c : kCases) {
    for (const bool characters_on : {true, false}) {
      SCOPED_TRACE(std::string(c.what) + (characters_on ? ", shown" : ", hidden"));
      DisplayedPicture picture;
      picture.mode = DisplayMode::kText;
      // The rest of the screen is plain blanks, so the two cells under test are the only ones that
      // vary between cases.
      for (int cell = 0; cell < kTextColumns * kTextRows; ++cell) {
        picture.cells[2 * cell] = kBlank;
        picture.cells[2 * cell + 1] = 0x07;
      }
      // A blank and a full block side by side on row 3.
      picture.cells[160 * 2 + 2 * 10] = kBlank;
      picture.cells[160 * 2 + 2 * 10 + 1] = c.attribute;
      picture.cells[160 * 2 + 2 * 11] = kFullBlock;
      picture.cells[160 * 2 + 2 * 11 + 1] = c.attribute;
      // The first member is the characters' phase and the second the cursor's; the cursor stays
      // off so that it adds no ink.
      const BlinkPhase phase{characters_on, false};
      // Only an attribute with bit 7 set hides its character in the off phase; a hidden block
      // shows its paper alone.
      const bool block_shows = characters_on || !(c.attribute & 0x80);

      std::vector<uint32_t> argb(kTextPixelWidth * kTextPixelHeight);
      RenderPictureArgb(picture, phase, argb.data());
      // The blank must be pure paper in both phases, which shows that blinking never alters the
      // background.
      EXPECT_EQ(CellColours(argb, 10, 2), std::vector<uint32_t>{c.paper});
      EXPECT_EQ(CellColours(argb, 11, 2), std::vector<uint32_t>{block_shows ? c.ink : c.paper});

      // The view takes three bytes a pixel, unlike the picture's one 32-bit value.
      std::vector<uint8_t> rgb(static_cast<size_t>(kViewWidth) * kViewHeight * 3);
      RenderViewRgb(picture, phase, rgb.data());
      EXPECT_EQ(ViewCellColours(rgb, 10, 2), std::vector<uint32_t>{c.paper});
      EXPECT_EQ(ViewCellColours(rgb, 11, 2), std::vector<uint32_t>{block_shows ? c.ink : c.paper});
    }
  }
}

// Checks the escape sequence for each attribute: 0 resets, 93 and 30 set the ink, 40, 44 and 47
// the paper, and 5 turns blinking on. The colour numbering differs from the attribute's, so paper
// 1, blue, becomes 44. The steady 0x1E must come out without the 5.
TEST(BlinkingText, TheTerminalGetsThePaperOfBits4To6AndBlinking) {
  const struct {
    uint8_t attribute;
    const char* sgr;
  } kCases[] = {
      {0x8E, "\x1b[0;93;40;5m"},
      {0x9E, "\x1b[0;93;44;5m"},
      {0xF0, "\x1b[0;30;47;5m"},
      {0x1E, "\x1b[0;93;44m"},
  };
  for (const auto& c : kCases) {
    // Skipping the escape character and the bracket keeps the trace from changing the terminal's
    // colours.
    SCOPED_TRACE(c.sgr + 2);
    std::vector<uint8_t> cells(kTextScreenBytes);
    for (int cell = 0; cell < kTextColumns * kTextRows; ++cell) {
      cells[2 * cell] = ' ';
      cells[2 * cell + 1] = 0x07;
    }
    cells[0] = 'A';
    cells[1] = c.attribute;
    // The exact match also demands that the blanks after the A and the empty rows below it leave
    // no output.
    EXPECT_EQ(TextScreenAsText(cells.data(), true), std::string(c.sgr) + "A\x1b[0m\n");
  }
}

// Decodes a PNG of any colour type to 0xRRGGBB pixels.
bool ReadPng(const std::string& path, int& width, int& height, std::vector<uint32_t>& pixels) {
  png_image image;
  // The interface needs a zeroed structure with its version set before the first call.
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, path.c_str())) return false;
  // Set after the header is read and before the buffer is sized: it requests conversion to three
  // bytes a pixel, and PNG_IMAGE_SIZE depends on it.
  image.format = PNG_FORMAT_RGB;
  std::vector<uint8_t> rgb(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, rgb.data(), 0, nullptr)) return false;
  width = static_cast<int>(image.width);
  height = static_cast<int>(image.height);
  pixels.resize(static_cast<size_t>(width) * height);
  for (size_t i = 0; i < pixels.size(); ++i) {
    pixels[i] = uint32_t{rgb[3 * i]} << 16 | uint32_t{rgb[3 * i + 1]} << 8 | rgb[3 * i + 2];
  }
  return true;
}

// The 1600x1200 views of a text screen's cells with the blinking
// characters shown and hidden (no cursor).
struct BlinkViews {
  std::vector<uint8_t> shown, hidden;
};
BlinkViews ViewsOfCells(const std::string& cells) {
  DisplayedPicture picture;
  picture.mode = DisplayMode::kText;
  std::memcpy(picture.cells, cells.data(), kTextScreenBytes);
  BlinkViews views{std::vector<uint8_t>(static_cast<size_t>(kViewWidth) * kViewHeight * 3), {}};
  views.hidden.resize(views.shown.size());
  RenderViewRgb(picture, {true, false}, views.shown.data());
  RenderViewRgb(picture, {false, false}, views.hidden.data());
  return views;
}

// The whole intro: its credits blink yellow on black in the dump's last
// picture and in the view the window shows, in both blink phases.
TEST(BlinkingText, TheCreditsBlinkOnBlack) {
  const std::string dump = MakeTempDir("blinking-credits");
  const ProgramRun run = RunProgram(
      {"--headless", "--data", CW_DATA_DIR, "--keys", "enter,enter,enter,enter", "--dump", dump});
  ASSERT_EQ(run.exit_code, 0) << run.err;
  const std::vector<DumpLine> lines = ReadDumpIndex(dump);
  ASSERT_FALSE(lines.empty());
  ASSERT_EQ(lines.back().mode, "text");
  const std::string base = dump + "/" + lines.back().file.substr(0, 6);
  const std::string cells = ReadWholeFile(base + ".cells");
  ASSERT_EQ(cells.size(), static_cast<size_t>(kTextScreenBytes));
  int width = 0, height = 0;
  std::vector<uint32_t> png;
  ASSERT_TRUE(ReadPng(base + ".png", width, height, png));
  ASSERT_EQ(width, kTextPixelWidth);
  ASSERT_EQ(height, kTextPixelHeight);

  const auto [shown, hidden] = ViewsOfCells(cells);

  int blinking = 0;
  for (int row = 0; row < kTextRows; ++row) {
    for (int column = 0; column < kTextColumns; ++column) {
      const uint8_t code = static_cast<uint8_t>(cells[160 * row + 2 * column]);
      const uint8_t attribute = static_cast<uint8_t>(cells[160 * row + 2 * column + 1]);
      if (!(attribute & 0x80)) continue;
      SCOPED_TRACE("row " + std::to_string(row + 1) + " column " + std::to_string(column + 1));
      ++blinking;
      // A letter shows yellow on black, a blank is all black.
      const std::vector<uint32_t> letter =
          code == ' ' ? std::vector<uint32_t>{kBlack} : Sorted({kBlack, kYellow});
      EXPECT_EQ(CellColours(png, column, row), letter);
      EXPECT_EQ(ViewCellColours(shown, column, row), letter);
      EXPECT_EQ(ViewCellColours(hidden, column, row), std::vector<uint32_t>{kBlack});
    }
  }
  // "Code: Tavik & Numa", "Gfx: Orli & Numa", "Music: Selko".
  EXPECT_GE(blinking, 18 + 16 + 12);
}

// The pictures of a video from the given time on, cropped to the rows of
// text cells first_row..last_row of the 1600x1200 view: each one's start
// in ns and its pixels as packed RGB.
struct VideoBand {
  std::vector<int64_t> starts_ns;
  std::vector<std::string> pixels;
};
VideoBand ReadVideoBand(const std::string& video, int64_t from_ns, int first_row, int last_row,
                        const std::string& scratch) {
  VideoBand band;
  const std::string time_base = CommandOutput(
      "ffprobe -v error -select_streams v:0 -show_entries stream=time_base -of csv=p=0 '" + video +
      "'");
  long long numerator = 0, denominator = 0;
  if (std::sscanf(time_base.c_str(), "%lld/%lld", &numerator, &denominator) != 2) return band;
  const std::string packets = CommandOutput(
      "ffprobe -v error -select_streams v:0 -show_entries packet=pts -of csv=p=0 '" + video + "'");
  for (size_t at = 0; at < packets.size();) {
    const size_t end = packets.find('\n', at);
    const long long pts = std::atoll(packets.substr(at, end - at).c_str());
    const int64_t ns = pts * numerator * 1'000'000'000 / denominator;
    if (ns >= from_ns) band.starts_ns.push_back(ns);
    at = end == std::string::npos ? packets.size() : end + 1;
  }
  const int row_pixels = kViewHeight / kTextRows;
  char filter[160];
  std::snprintf(filter, sizeof filter, "select=gte(t\\,%.6f),crop=%d:%d:0:%d",
                static_cast<double>(from_ns) / 1e9, kViewWidth,
                (last_row - first_row + 1) * row_pixels, first_row * row_pixels);
  CommandOutput("ffmpeg -v error -y -i '" + video + "' -vf '" + filter +
                "' -fps_mode passthrough -f rawvideo -pix_fmt rgb24 '" + scratch + "'");
  const std::string all = ReadWholeFile(scratch);
  const size_t frame_bytes = size_t{3} * kViewWidth * (last_row - first_row + 1) * row_pixels;
  for (size_t at = 0; at + frame_bytes <= all.size(); at += frame_bytes) {
    band.pixels.push_back(all.substr(at, frame_bytes));
  }
  return band;
}

// The credits as a recording shows them: the blinking letters are there
// for 16 retraces and gone for 16, counted from the program's start, at
// the retraces the video's own timestamps give. (The dump holds a still.)
TEST(BlinkingText, TheRecordedCreditsBlinkSixteenRetracesOnSixteenOff) {
  if (CommandOutput("ffmpeg -hide_banner -encoders").find(" png ") == std::string::npos) {
    GTEST_SKIP() << "no PNG encoder";
  }
  const std::string dir = MakeTempDir("blinking-video");
  const ProgramRun run =
      RunProgram({"--headless", "--data", CW_DATA_DIR, "--keys", "enter,enter,enter,enter",
                  "--dump", dir + "/dump", "--record", dir + "/run.mkv"});
  ASSERT_EQ(run.exit_code, 0) << run.err;
  const std::vector<DumpLine> lines = ReadDumpIndex(dir + "/dump");
  ASSERT_FALSE(lines.empty());
  ASSERT_EQ(lines.back().mode, "text");
  const std::string cells =
      ReadWholeFile(dir + "/dump/" + lines.back().file.substr(0, 6) + ".cells");
  ASSERT_EQ(cells.size(), static_cast<size_t>(kTextScreenBytes));

  // The blinking letters (blanks look alike either way), and the rows
  // they are on.
  std::vector<std::pair<int, int>> letters;
  for (int row = 0; row < kTextRows; ++row) {
    for (int column = 0; column < kTextColumns; ++column) {
      const auto code = static_cast<uint8_t>(cells[160 * row + 2 * column]);
      const auto attribute = static_cast<uint8_t>(cells[160 * row + 2 * column + 1]);
      if ((attribute & 0x80) && code != ' ' && code != 0 && code != 0xFF) {
        letters.emplace_back(column, row);
      }
    }
  }
  ASSERT_FALSE(letters.empty());
  const int first_row = letters.front().second, last_row = letters.back().second;

  // Each letter's pixels as the view draws it shown and hidden.
  const auto [shown, hidden] = ViewsOfCells(cells);
  const int row_pixels = kViewHeight / kTextRows;
  const int column_pixels = kViewWidth / kTextColumns;
  // "shown", "hidden" or "neither": what a frame of the band shows of
  // every letter at once.
  auto state = [&](const std::string& band) {
    int shown_count = 0, hidden_count = 0;
    for (const auto& [column, row] : letters) {
      bool is_shown = true, is_hidden = true;
      for (int y = row * row_pixels; y < (row + 1) * row_pixels; ++y) {
        const size_t view_at = (static_cast<size_t>(y) * kViewWidth + column * column_pixels) * 3;
        const size_t band_at = (static_cast<size_t>(y - first_row * row_pixels) * kViewWidth +
                                column * column_pixels) *
                               3;
        const size_t bytes = static_cast<size_t>(column_pixels) * 3;
        is_shown = is_shown && std::memcmp(band.data() + band_at, &shown[view_at], bytes) == 0;
        is_hidden = is_hidden && std::memcmp(band.data() + band_at, &hidden[view_at], bytes) == 0;
      }
      shown_count += is_shown;
      hidden_count += is_hidden;
    }
    const int all = static_cast<int>(letters.size());
    return shown_count == all ? "shown" : hidden_count == all ? "hidden" : "neither";
  };

  const int64_t credits_retrace = lines.back().tick;
  const VideoBand band = ReadVideoBand(dir + "/run.mkv", RetraceStartNs(credits_retrace) - 500'000,
                                       first_row, last_row, dir + "/band.rgb");
  ASSERT_GT(band.starts_ns.size(), 1u);
  ASSERT_EQ(band.pixels.size(), band.starts_ns.size());
  // Every retrace from the credits to the end, in the picture that the
  // video holds at its start.
  int64_t retraces = 0, changes = 0;
  std::string before;
  // The runs of retraces whose letters are out of step.
  struct Run {
    int64_t first, last;
    std::string state;
  };
  std::vector<Run> wrong;
  // A frame's time to its retrace: the nearest start.
  const int64_t half_retrace_ns = RetraceStartNs(1) / 2;
  for (size_t i = 0; i < band.starts_ns.size(); ++i) {
    const int64_t first = RetraceIndexAt(band.starts_ns[i] + half_retrace_ns);
    ASSERT_LE(std::abs(RetraceStartNs(first) - band.starts_ns[i]), 1'000'000)
        << "frame " << i << " starts between two retraces";
    const int64_t end = i + 1 < band.starts_ns.size()
                            ? RetraceIndexAt(band.starts_ns[i + 1] + half_retrace_ns)
                            : first + 1;
    const std::string now = state(band.pixels[i]);
    ASSERT_NE(now, "neither") << "retrace " << first;
    for (int64_t retrace = first; retrace < end; ++retrace) {
      if (now != ((retrace / 16) % 2 == 0 ? "shown" : "hidden")) {
        if (wrong.empty() || wrong.back().last + 1 != retrace || wrong.back().state != now) {
          wrong.push_back({retrace, 0, now});
        }
        wrong.back().last = retrace;
      }
      ++retraces;
    }
    changes += !before.empty() && now != before;
    before = now;
  }
  std::string out_of_step;
  for (const Run& r : wrong) {
    out_of_step += " " + std::to_string(r.first) + "-" + std::to_string(r.last) + " " + r.state;
  }
  EXPECT_EQ(out_of_step, "") << "retraces whose letters are out of step";
  // The five seconds the recording holds the credits: ten changes and more.
  EXPECT_GE(retraces, 5 * 70);
  EXPECT_GE(changes, 10);
  std::filesystem::remove_all(dir);
}

}  // namespace

// A window redraws only the text rows a change touches: drawn over the
// picture before it, they give the whole picture after, and no more rows
// than the change's own.
TEST(BlinkingText, RedrawingTheChangedRowsGivesTheWholePicture) {
  DisplayedPicture base;
  base.mode = DisplayMode::kText;
  for (int cell = 0; cell < kTextColumns * kTextRows; ++cell) {
    // Every cell holds a letter, and since 80 % 26 = 2, neighbouring rows start two letters apart.
    // A row drawn in the wrong place therefore shows.
    base.cells[2 * cell] = static_cast<uint8_t>('A' + cell % 26);
    base.cells[2 * cell + 1] = 0x07;
  }
  // Blinking characters on rows 4 and 9, the cursor on row 12 (1-based 13).
  base.cells[2 * (4 * kTextColumns + 10) + 1] = 0x8E;
  // Column 79 puts this one at the right edge, so the last cell of a row is covered too.
  base.cells[2 * (9 * kTextColumns + 79) + 1] = 0x9F;
  // The cursor counts from 1 while the rows in the table below count from 0, so it belongs to row
  // 12 there.
  base.cursor = {.column = 40, .row = 13};
  const BlinkPhase both_on{true, true}, chars_off{false, true}, cursor_off{true, false};
  struct Case {
    const char* what;
    void (*change)(DisplayedPicture&);
    BlinkPhase before, after;
    // The span expected from the change, both ends included; 0 and -1 stand for no rows.
    int first, last;
  };
  // The expected span is one unbroken range, so it can take in unchanged rows: blinking characters
  // on rows 4 and 9 give 4 to 9. A moving cursor counts at both its old and new place, but only
  // while it is shown. The last case joins the change on row 0 with the blink on row 9, and stops
  // short of the cursor's row 12 because that cursor neither moves nor blinks.
  const Case cases[] = {
      {"nothing", [](DisplayedPicture&) {}, both_on, both_on, 0, -1},
      {"the cursor blinks", [](DisplayedPicture&) {}, both_on, cursor_off, 12, 12},
      {"the characters blink", [](DisplayedPicture&) {}, both_on, chars_off, 4, 9},
      {"the cursor moves up", [](DisplayedPicture& p) { p.cursor = {.column = 1, .row = 2}; },
       both_on, both_on, 1, 12},
      {"the cursor leaves the screen",
       [](DisplayedPicture& p) { p.cursor = {.column = 81, .row = 26}; }, both_on, both_on, 12, 12},
      {"a moved cursor not shown", [](DisplayedPicture& p) { p.cursor = {.column = 1, .row = 20}; },
       cursor_off, cursor_off, 0, -1},
      {"a cell on the last row", [](DisplayedPicture& p) { p.cells[2 * 24 * kTextColumns] = 0xDB; },
       cursor_off, cursor_off, 24, 24},
      {"an attribute on the first row", [](DisplayedPicture& p) { p.cells[1] = 0x1F; }, both_on,
       chars_off, 0, 9},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    DisplayedPicture after = base;
    c.change(after);
    const TextRowSpan rows = TextRowsDrawnDifferently(base, c.before, after, c.after);
    // For an empty span only last is pinned to -1; whatever first holds is taken as 0.
    EXPECT_EQ(rows.first <= rows.last ? rows.first : 0, c.first);
    EXPECT_EQ(rows.last, c.last);
    std::vector<uint32_t> redrawn(kTextPixelWidth * kTextPixelHeight);
    std::vector<uint32_t> whole(redrawn.size());
    // The buffer starts with the old picture, so a changed row missing from the span keeps its old
    // pixels and fails the comparison with the full redraw.
    RenderTextCells(base.cells, base.cursor, c.before, redrawn.data());
    RenderTextRows(after.cells, after.cursor, c.after, rows.first, rows.last, redrawn.data());
    RenderTextCells(after.cells, after.cursor, c.after, whole.data());
    EXPECT_TRUE(redrawn == whole);
  }
}
