// The whole intro run headless: its dump, its end screen and its exit code.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "images/pcx.h"
#include "platform/runtime.h"
#include "platform/vga.h"
#include "tests/test_support.h"

namespace {
// The rows as they stand on the screen. The space that ends the first one matters: its cell must
// carry the text attribute, while the standard output drops it.
const char* const kEndScreen[] = {
    "You have witnessed -COPPER WALRUSES!- ",
    "A fast intro for vornexs Fast intro compo",
    "Credits;",
    "",
    "Code: Tavik & Numa",
    "Gfx: Orli & Numa",
    "Music: Selko",
};

// The tests share one run of the program and only read its results, so none depends on another
// having gone first. The members are static because the suite's set-up and tear-down run once,
// outside any test object.
class WholeRun : public ::testing::Test {
 protected:
  // The order matters: the run needs the folder for its dump, and the index can be read only once
  // the run has written it.
  static void SetUpTestSuite() {
    dump_ = new std::string(MakeTempDir("whole-run"));
    run_ = new ProgramRun(RunProgram({"--headless", "--data", CW_DATA_DIR, "--keys",
                                      "enter,enter,enter,enter", "--dump", *dump_}));
    lines_ = new std::vector<DumpLine>(ReadDumpIndex(*dump_));
  }
  static void TearDownTestSuite() {
    delete dump_;
    delete run_;
    delete lines_;
  }
  static std::string* dump_;
  static ProgramRun* run_;
  static std::vector<DumpLine>* lines_;
};
std::string* WholeRun::dump_;
ProgramRun* WholeRun::run_;
std::vector<DumpLine>* WholeRun::lines_;

TEST_F(WholeRun, EndsNormally) { EXPECT_EQ(run_->exit_code, 0) << run_->err; }

TEST_F(WholeRun, IndexFollowsTheDumpFormat) {
  ASSERT_FALSE(lines_->empty());
  // Searching backwards from position 0 can match only at the start, so this tests for the header
  // line as a prefix.
  EXPECT_EQ(ReadWholeFile(*dump_ + "/frames.tsv").rfind("frame\ttick\tms\tmode\tfile\n", 0), 0u);
  // Starts below zero so that the first picture, at retrace 0, passes the strictly rising test.
  long long previous_tick = -1;
  for (size_t i = 0; i < lines_->size(); ++i) {
    const DumpLine& line = (*lines_)[i];
    EXPECT_EQ(line.frame, static_cast<int>(i));
    EXPECT_GT(line.tick, previous_tick);
    // There are 70086 retraces in 1000 seconds, and the division drops the fraction: retrace 70 is
    // 998 ms, not 999.
    EXPECT_EQ(line.ms, line.tick * 1000000 / 70086) << "retrace " << line.tick;
    char name[32];
    std::snprintf(name, sizeof name, "%06zu.png", i);
    EXPECT_EQ(line.file, name);
    EXPECT_TRUE(line.mode == "graphics" || line.mode == "text") << line.mode;
    previous_tick = line.tick;
  }
  // The first picture is the start-up screen at retrace 0: blank, light grey.
  EXPECT_EQ(lines_->front().tick, 0);
  EXPECT_EQ(lines_->front().mode, "text");
  const std::string cells = ReadWholeFile(*dump_ + "/000000.cells");
  // 80 columns by 25 rows, each cell a character byte followed by its attribute byte.
  ASSERT_EQ(cells.size(), 4000u);
  for (int cell = 0; cell < 2000; ++cell) {
    ASSERT_EQ(cells[2 * cell], ' ');
    ASSERT_EQ(cells[2 * cell + 1], 7);
  }
}

TEST_F(WholeRun, GraphicsPicturesAreIndexedWithTheirPalette) {
  int checked = 0;
  for (const DumpLine& line : *lines_) {
    // The count moves only on graphics lines, because the mode is tested first. Pictures with
    // counts 0 to 20 are opened, so at most 21 files are decoded.
    if (line.mode != "graphics" || checked++ > 20) continue;
    IndexedPng png;
    ASSERT_TRUE(ReadIndexedPng(*dump_ + "/" + line.file, png)) << line.file;
    EXPECT_EQ(png.width, 320);
    EXPECT_EQ(png.height, 200);
  }
  // Without this, a dump with no graphics picture would pass.
  EXPECT_GT(checked, 0);
}

TEST_F(WholeRun, EndsOnTheCreditsScreen) {
  ASSERT_FALSE(lines_->empty());
  const DumpLine& last = lines_->back();
  ASSERT_EQ(last.mode, "text");
  // The six digits of the picture's name also name the file with its text cells.
  const std::string cells = ReadWholeFile(*dump_ + "/" + last.file.substr(0, 6) + ".cells");
  ASSERT_EQ(cells.size(), 4000u);
  for (int row = 0; row < 7; ++row) {
    const std::string text = kEndScreen[row];
    for (int column = 0; column < 80; ++column) {
      const char expected = column < static_cast<int>(text.size()) ? text[column] : ' ';
      EXPECT_EQ(cells[160 * row + 2 * column], expected) << "row " << row + 1;
      // Held unsigned, since 0x8E in a signed char would be negative and never equal the expected
      // value.
      const unsigned char attribute = cells[160 * row + 2 * column + 1];
      // Blank cells after the text may have any attribute; only their character is checked.
      if (column < static_cast<int>(text.size())) {
        EXPECT_EQ(attribute, row < 4 ? 0x07 : 0x8E) << "row " << row + 1 << " column " << column;
      }
    }
  }
  std::string expected_out;
  for (const char* line : kEndScreen) {
    // The standard output carries the same rows without trailing spaces, and the empty row becomes
    // a bare line end.
    std::string trimmed = line;
    while (!trimmed.empty() && trimmed.back() == ' ') trimmed.pop_back();
    expected_out += trimmed + "\n";
  }
  EXPECT_EQ(run_->out, expected_out);
}

// The pictures of the dump, in order, as indices and eight-bit palette.
IndexedPng Picture(const std::string& dump, const DumpLine& line) {
  IndexedPng png;
  EXPECT_TRUE(ReadIndexedPng(dump + "/" + line.file, png)) << line.file;
  return png;
}

// The registers keep six bits per component and the PNG files eight, so expected palettes pass
// through here before a comparison. The argument must point to 768 bytes.
std::vector<uint8_t> WidenedPalette(const uint8_t* six_bit) {
  std::vector<uint8_t> palette(768);
  for (int i = 0; i < 768; ++i) palette[i] = Rgb6To8(six_bit[i]);
  return palette;
}

TEST_F(WholeRun, TitlesTypeOneLetterPerDelayOntoTheDefaultPalette) {
  struct Title {
    const char* text;
    int x, y, delay_ms;
  };
  const Title titles[] = {{"TAVIK  NUMA  SELKO  ORLI", 15, 20, 95},
                          {"PRESENTS", 107, 40, 75},
                          {"A FAST INTRO FOR VORNEX", 30, 60, 120},
                          {"       CALLED", 30, 90, 125}};
  // Each letter that is not a space changes the black screen, so the
  // letters are the first graphics pictures, one line each, in order.
  struct Letter {
    int64_t ms_after_first;  // when it is drawn, from the first letter on
    const Title* title;
    int index;
  };
  std::vector<Letter> letters;
  int64_t at = 0;
  for (const Title& title : titles) {
    for (int k = 0; title.text[k]; ++k) {
      // A space draws nothing but still takes its delay and its 11 columns. In the first title the
      // N of the second word has index 7, so it is due at 7 * 95 = 665 ms.
      if (title.text[k] != ' ') letters.push_back({at, &title, k});
      at += title.delay_ms;
    }
  }
  size_t first = 0;
  while (first < lines_->size() && (*lines_)[first].mode != "graphics") ++first;
  // Strictly less, because the picture after the last letter is read at the end of the test.
  ASSERT_LT(first + letters.size(), lines_->size());
  const DumpLine& first_line = (*lines_)[first];

  // The strip cells of 11x11.sci, drawn over black.
  std::string strip = ReadWholeFile(std::string(CW_DATA_DIR) + "/11x11.sci");
  ASSERT_GE(strip.size(), 64000u);
  // The letters lie in the top 11 rows of the picture that fills the last 64000 bytes: 11 * 320 =
  // 3520.
  strip = strip.substr(strip.size() - 64000, 3520);
  // Kept across the loop, so each picture is expected to show all the letters typed so far.
  std::vector<uint8_t> expected(64000, 0);
  for (size_t i = 0; i < letters.size(); ++i) {
    const Letter& letter = letters[i];
    const int cell = letter.title->text[letter.index] - 'A';
    // Title positions count from 1, hence the two subtractions. The first T goes to 19 * 320 + 14
    // = 6094 and comes from cell 19, strip columns 209 to 219.
    for (int r = 0; r < 11; ++r)
      for (int c = 0; c < 11; ++c)
        expected[(letter.title->y - 1 + r) * 320 + letter.title->x - 1 + 11 * letter.index + c] =
            static_cast<uint8_t>(strip[r * 320 + 11 * cell + c]);
    const DumpLine& line = (*lines_)[first + i];
    ASSERT_EQ(line.mode, "graphics");
    // Shown at the first retrace after the letter is drawn.
    const double retraces = letter.ms_after_first * 70.086 / 1000;
    // Both pictures wait for a retrace, so their distance is the whole part of the exact time or
    // one more: 95 ms is 6.66 retraces, seen as 6 or 7.
    EXPECT_GE(line.tick - first_line.tick, static_cast<long long>(retraces)) << "letter " << i;
    EXPECT_LE(line.tick - first_line.tick, static_cast<long long>(retraces) + 1) << "letter " << i;
    const IndexedPng png = Picture(*dump_, line);
    ASSERT_EQ(png.pixels, expected) << "letter " << i << " at " << line.file;
    // The default palette, with entry 18 the letters' light grey.
    std::vector<uint8_t> palette = WidenedPalette(kVgaDefaultPalette);
    // Entry 18 takes bytes 3 * 18 = 54 to 56.
    palette[54] = palette[55] = palette[56] = Rgb6To8(52);
    ASSERT_EQ(png.palette, palette) << line.file;
  }
  // The finished titles stay for the pause before the point cloud.
  const DumpLine& last_letter = (*lines_)[first + letters.size() - 1];
  const DumpLine& next = (*lines_)[first + letters.size()];
  // The last letter's own delay of 125 ms comes before the pause of 1200 ms, together about 92.9
  // retraces.
  const double pause_retraces = (125 + 1200) * 70.086 / 1000;
  EXPECT_NEAR(double(next.tick - last_letter.tick), pause_retraces, 1.5);
}

TEST_F(WholeRun, GreetingPictureForTwoSecondsThenSixtyFourFadeSteps) {
  StartCleanMachine();
  SetDataDirectory(CW_DATA_DIR);
  std::vector<uint8_t> pixels(64000, 0);
  uint8_t palette[768];
  ASSERT_EQ(LoadPcx("hej.pcx", pixels.data(), palette), 0);
  const std::vector<uint8_t> hej_palette = WidenedPalette(palette);
  size_t shown = 0;
  for (; shown < lines_->size(); ++shown) {
    const DumpLine& line = (*lines_)[shown];
    if (line.mode != "graphics") continue;
    const IndexedPng png = Picture(*dump_, line);
    // The pixels stay the same throughout the fade, so the palette must match too for this to be
    // the picture before the first step.
    if (png.pixels == pixels && png.palette == hej_palette) break;
  }
  ASSERT_LT(shown + 64, lines_->size()) << "hej.pcx is not in the dump";
  // Two seconds still; then the fade's 63 changing steps, one per retrace
  // (the 64th finds nothing left to change).
  const DumpLine& still = (*lines_)[shown];
  EXPECT_NEAR(double((*lines_)[shown + 1].tick - still.tick), 2000 * 70.086 / 1000, 1.5);
  for (int step = 1; step <= 63; ++step) {
    const DumpLine& line = (*lines_)[shown + step];
    EXPECT_EQ(line.tick, (*lines_)[shown + 1].tick + step - 1) << "step " << step;
    const IndexedPng png = Picture(*dump_, line);
    EXPECT_EQ(png.pixels, pixels);
    for (int i = 0; i < 768; ++i) {
      // Each step takes one from every six-bit component and stops at zero: 10 is 9 after step 1
      // and 0 from step 10 on. Even 63, the highest value, is gone at step 63. The subtraction has
      // to come before the widening to eight bits.
      const int expected = palette[i] > step ? palette[i] - step : 0;
      ASSERT_EQ(png.palette[i], Rgb6To8(static_cast<uint8_t>(expected))) << "step " << step;
    }
  }
}

// A copy of the data set, with one file changed or removed.
std::string DataSetWith(const std::string& name, const std::string* replacement) {
  const std::string dir = MakeTempDir("data-" + name);
  for (const auto& entry : std::filesystem::directory_iterator(CW_DATA_DIR)) {
    std::filesystem::copy(entry.path(), dir + "/" + entry.path().filename().string());
  }
  std::filesystem::remove(dir + "/" + name);
  if (replacement) WriteWholeFile(dir + "/" + name, *replacement);
  return dir;
}

TEST(FailingRuns, ABadGreetingPictureEndsWithItsMessage) {
  // The first byte is not the 10 a PCX header starts with, so the decoder refuses the file. It
  // must be at least 128 bytes long, or the short read would stop the program with run-time error
  // 100 instead.
  const std::string bad(4000, '\x55');
  const ProgramRun run = RunProgram({"--headless", "--data", DataSetWith("hej.pcx", &bad), "--keys",
                                     "down,enter,enter,enter,enter"});
  // A refused picture ends the program with its message and exit code 0, unlike the run-time error
  // of the next test.
  EXPECT_EQ(run.exit_code, 0) << run.err;
  EXPECT_EQ(run.out, "An error ocured: only 8 bit and 320x200 pcx's are supported\n");
}

TEST(FailingRuns, AMissingStripFontIsTheRunTimeErrorStop) {
  const std::string dump = MakeTempDir("no-strip-font");
  const ProgramRun run = RunProgram({"--headless", "--data", DataSetWith("11x11.sci", nullptr),
                                     "--keys", "down,enter,enter,enter,enter", "--dump", dump});
  // The exit code is the run-time error's number, and the message goes to both output streams.
  EXPECT_EQ(run.exit_code, 2);
  EXPECT_NE(run.err.find("Runtime error 2"), std::string::npos) << run.err;
  EXPECT_NE(run.err.find("11x11.sci"), std::string::npos) << run.err;
  EXPECT_NE(run.out.find("Runtime error 2"), std::string::npos) << run.out;

  // The first title meets the missing file just after the mode set: the
  // last picture is the message on the black graphics screen, top left in
  // the BIOS font and colour 7 of the default palette.
  const std::vector<DumpLine> lines = ReadDumpIndex(dump);
  ASSERT_FALSE(lines.empty());
  ASSERT_EQ(lines.back().mode, "graphics");
  const IndexedPng png = Picture(dump, lines.back());
  const std::string message = run.err.substr(0, run.err.find('\n'));
  // A row holds 320 / 8 = 40 characters, and the expected picture below is built for a single row.
  ASSERT_LE(message.size(), 40u) << message;
  std::vector<unsigned char> expected(64000, 0);
  for (std::size_t k = 0; k < message.size(); ++k) {
    // A glyph is eight bytes, one per row from the top; the highest bit is the leftmost pixel.
    const uint8_t* glyph = kBiosFont8x8 + 8 * static_cast<uint8_t>(message[k]);
    for (int y = 0; y < 8; ++y) {
      for (int x = 0; x < 8; ++x) {
        if (glyph[y] & (0x80 >> x)) expected[y * 320 + 8 * k + x] = 7;
      }
    }
  }
  EXPECT_TRUE(png.pixels == expected) << "the message is not drawn as the BIOS draws it";
  EXPECT_EQ(png.palette, WidenedPalette(kVgaDefaultPalette));
}
}  // namespace
