// The whole intro run headless: its dump, its end screen and its exit code.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/vga.h"
#include "tests/test_support.h"

namespace {
const char* const kEndScreen[] = {
    "You have witnessed -COPPER WALRUSES!- ",
    "A fast intro for vornexs Fast intro compo",
    "Credits;",
    "",
    "Code: Tavik & Numa",
    "Gfx: Orli & Numa",
    "Music: Selko",
};

class WholeRun : public ::testing::Test {
 protected:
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
  EXPECT_EQ(ReadWholeFile(*dump_ + "/frames.tsv").rfind("frame\ttick\tms\tmode\tfile\n", 0), 0u);
  long long previous_tick = -1;
  for (size_t i = 0; i < lines_->size(); ++i) {
    const DumpLine& line = (*lines_)[i];
    EXPECT_EQ(line.frame, static_cast<int>(i));
    EXPECT_GT(line.tick, previous_tick);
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
  ASSERT_EQ(cells.size(), 4000u);
  for (int cell = 0; cell < 2000; ++cell) {
    ASSERT_EQ(cells[2 * cell], ' ');
    ASSERT_EQ(cells[2 * cell + 1], 7);
  }
}

TEST_F(WholeRun, GraphicsPicturesAreIndexedWithTheirPalette) {
  int checked = 0;
  for (const DumpLine& line : *lines_) {
    if (line.mode != "graphics" || checked++ > 20) continue;
    IndexedPng png;
    ASSERT_TRUE(ReadIndexedPng(*dump_ + "/" + line.file, png)) << line.file;
    EXPECT_EQ(png.width, 320);
    EXPECT_EQ(png.height, 200);
  }
  EXPECT_GT(checked, 0);
}

TEST_F(WholeRun, EndsOnTheCreditsScreen) {
  ASSERT_FALSE(lines_->empty());
  const DumpLine& last = lines_->back();
  ASSERT_EQ(last.mode, "text");
  const std::string cells = ReadWholeFile(*dump_ + "/" + last.file.substr(0, 6) + ".cells");
  ASSERT_EQ(cells.size(), 4000u);
  for (int row = 0; row < 7; ++row) {
    const std::string text = kEndScreen[row];
    for (int column = 0; column < 80; ++column) {
      const char expected = column < static_cast<int>(text.size()) ? text[column] : ' ';
      EXPECT_EQ(cells[160 * row + 2 * column], expected) << "row " << row + 1;
      const unsigned char attribute = cells[160 * row + 2 * column + 1];
      if (column < static_cast<int>(text.size())) {
        EXPECT_EQ(attribute, row < 4 ? 0x07 : 0x8E) << "row " << row + 1 << " column " << column;
      }
    }
  }
  std::string expected_out;
  for (const char* line : kEndScreen) {
    std::string trimmed = line;
    while (!trimmed.empty() && trimmed.back() == ' ') trimmed.pop_back();
    expected_out += trimmed + "\n";
  }
  EXPECT_EQ(run_->out, expected_out);
}
}  // namespace
