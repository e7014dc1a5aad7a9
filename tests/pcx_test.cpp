// The PCX decoder on small files made here, its result codes, its bounds, and
// the picture display.
#include "images/pcx.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "platform/console.h"
#include "platform/runtime.h"
#include "platform/vga.h"
#include "tests/test_support.h"

namespace {

struct Header {
  uint16_t x_max = 319;
  uint16_t y_max = 199;
  uint16_t bytes_per_line = 320;
  uint16_t y_min = 0;
  uint8_t manufacturer = 10;
  uint8_t version = 5;
  uint8_t bits = 8;
  uint8_t planes = 1;
};

std::string HeaderBytes(const Header& h) {
  std::string bytes(128, '\0');
  bytes[0] = static_cast<char>(h.manufacturer);
  bytes[1] = static_cast<char>(h.version);
  bytes[2] = 1;
  bytes[3] = static_cast<char>(h.bits);
  auto word = [&](int offset, uint16_t value) {
    bytes[offset] = static_cast<char>(value & 0xFF);
    bytes[offset + 1] = static_cast<char>(value >> 8);
  };
  word(4, 0);
  word(6, h.y_min);
  word(8, h.x_max);
  word(10, h.y_max);
  bytes[65] = static_cast<char>(h.planes);
  word(66, h.bytes_per_line);
  return bytes;
}

// Entry i of the file's palette is (i, 255 - i, i ^ 0x5A) in eight bits.
std::string PaletteBytes() {
  std::string bytes;
  for (int i = 0; i < 256; ++i) {
    bytes += static_cast<char>(i);
    bytes += static_cast<char>(255 - i);
    bytes += static_cast<char>(i ^ 0x5A);
  }
  return bytes;
}

std::string PcxFile(const Header& h, const std::string& data, char marker = 12) {
  return HeaderBytes(h) + data + std::string(1, marker) + PaletteBytes();
}

// Codes one row with runs that never cross its end; values of 192 and up
// always go as a count pair.
std::string CodeRow(const std::vector<uint8_t>& row) {
  std::string data;
  for (std::size_t x = 0; x < row.size();) {
    std::size_t run = 1;
    while (x + run < row.size() && run < 63 && row[x + run] == row[x]) ++run;
    if (run > 1 || row[x] >= 192) data += static_cast<char>(192 + run);
    data += static_cast<char>(row[x]);
    x += run;
  }
  return data;
}

// Values 0..236, runs of five, never the guard value 0xEE.
uint8_t PixelAt(int x, int y) { return static_cast<uint8_t>(((x / 5) * 7 + y * 3) % 237); }

std::string CodePicture(int width, int height) {
  std::string data;
  for (int y = 0; y < height; ++y) {
    std::vector<uint8_t> row(width);
    for (int x = 0; x < width; ++x) row[x] = PixelAt(x, y);
    data += CodeRow(row);
  }
  return data;
}

// The destination with guard bytes on both sides, all set to a marker value.
constexpr std::size_t kGuard = 4096;
constexpr uint8_t kUntouched = 0xEE;

class PcxTest : public ::testing::Test {
 protected:
  void SetUp() override {
    StartCleanMachine();
    dir_ = MakeTempDir("pcx");
    SetDataDirectory(dir_);
    buffer_.assign(kGuard + 64000 + kGuard, kUntouched);
    palette_buffer_.assign(kGuard + 768 + kGuard, kUntouched);
  }

  uint8_t* Destination() { return buffer_.data() + kGuard; }
  uint8_t* Palette() { return palette_buffer_.data() + kGuard; }

  uint8_t Load(const std::string& file_bytes) {
    WriteWholeFile(dir_ + "/test.pcx", file_bytes);
    return LoadPcx("test.pcx", Destination(), Palette());
  }

  void ExpectGuardsIntact() {
    for (std::size_t i = 0; i < kGuard; ++i) {
      ASSERT_EQ(buffer_[i], kUntouched) << "written before the destination at " << i;
      ASSERT_EQ(buffer_[kGuard + 64000 + i], kUntouched) << "written past the destination +" << i;
      ASSERT_EQ(palette_buffer_[i], kUntouched);
      ASSERT_EQ(palette_buffer_[kGuard + 768 + i], kUntouched);
    }
  }

  int CountTouched() {
    int touched = 0;
    for (int i = 0; i < 64000; ++i) touched += Destination()[i] != kUntouched;
    return touched;
  }

  std::string dir_;
  std::vector<uint8_t> buffer_;
  std::vector<uint8_t> palette_buffer_;
};

TEST_F(PcxTest, FullScreenPictureFillsThePageAndShiftsThePalette) {
  ASSERT_EQ(Load(PcxFile({}, CodePicture(320, 200))), 0);
  for (int y = 0; y < 200; ++y) {
    for (int x = 0; x < 320; ++x) {
      ASSERT_EQ(Destination()[y * 320 + x], PixelAt(x, y)) << x << "," << y;
    }
  }
  for (int i = 0; i < 256; ++i) {
    EXPECT_EQ(Palette()[3 * i], i >> 2);
    EXPECT_EQ(Palette()[3 * i + 1], (255 - i) >> 2);
    EXPECT_EQ(Palette()[3 * i + 2], (i ^ 0x5A) >> 2);
  }
  // The bytes 255, 4 and 3 of the file.
  EXPECT_EQ(Palette()[3 * 255], 63);
  EXPECT_EQ(Palette()[3 * 4], 1);
  EXPECT_EQ(Palette()[3 * 3], 0);
  EXPECT_EQ(LastPcxError, 0);
  EXPECT_EQ(PcxErrorText(), "no errors");
  ExpectGuardsIntact();
}

TEST_F(PcxTest, PicturesNarrowerThanTheScreenKeepTheirRowsAt320) {
  struct Case {
    uint16_t x_max, y_max, bytes_per_line;
  };
  // 100x50; an odd width of 5 with a pad byte, so 6 bytes a row are written.
  for (const Case& c : {Case{99, 49, 100}, Case{4, 2, 6}}) {
    SetUp();
    Header h;
    h.x_max = c.x_max;
    h.y_max = c.y_max;
    h.bytes_per_line = c.bytes_per_line;
    ASSERT_EQ(Load(PcxFile(h, CodePicture(c.bytes_per_line, c.y_max + 1))), 0);
    for (int y = 0; y < 200; ++y) {
      for (int x = 0; x < 320; ++x) {
        const bool inside = x < c.bytes_per_line && y <= c.y_max;
        ASSERT_EQ(Destination()[y * 320 + x], inside ? PixelAt(x, y) : kUntouched)
            << "width " << c.bytes_per_line << " at " << x << "," << y;
      }
    }
    ExpectGuardsIntact();
  }
}

TEST_F(PcxTest, CountByte192WritesNothingAndRunsPastARowShiftTheNext) {
  Header h;
  h.x_max = 3;
  h.y_max = 2;
  h.bytes_per_line = 4;
  // Row 0: a run of 6 passes the row's end by 2. Row 1: a count of 0 with
  // its value byte, then 4 single bytes. Row 2: one run of 4.
  const std::string data = "\xC6\x11\xC0\x99\x01\x02\x03\x04\xC4\x33";
  ASSERT_EQ(Load(PcxFile(h, data)), 0);
  const uint8_t* d = Destination();
  for (int x = 0; x < 6; ++x) EXPECT_EQ(d[x], 0x11) << x;
  EXPECT_EQ(d[6], kUntouched);
  // Row 1 starts 2 bytes late: at 320 + 2.
  EXPECT_EQ(d[321], kUntouched);
  for (int x = 0; x < 4; ++x) EXPECT_EQ(d[322 + x], x + 1);
  EXPECT_EQ(d[326], kUntouched);
  // Row 2 follows 320 bytes after row 1's start.
  for (int x = 0; x < 4; ++x) EXPECT_EQ(d[642 + x], 0x33);
  EXPECT_EQ(CountTouched(), 14);
  EXPECT_EQ(std::count(buffer_.begin(), buffer_.end(), 0x99), 0);
}

TEST_F(PcxTest, RowCountComesFromYMinAndYMaxWithTheWrap) {
  struct Case {
    uint16_t y_min, y_max;
    int rows;
  };
  const Case cases[] = {
      {0, 9, 10},
      {5, 9, 5},
      // A YMin above YMax gives a large count: cut to 200.
      {10, 8, 200},
      // YMax - YMin + 1 = 0: the row loop still decodes one row.
      {10, 9, 1},
      // A tall, narrow picture of 1x1000 pixels: 200 rows.
      {0, 999, 200},
  };
  for (const Case& c : cases) {
    SetUp();
    Header h;
    h.x_max = 0;
    h.y_min = c.y_min;
    h.y_max = c.y_max;
    h.bytes_per_line = 1;
    std::string data;
    for (int y = 0; y < 300; ++y) data += static_cast<char>(y % 150 + 1);
    ASSERT_EQ(Load(PcxFile(h, data)), 0) << c.y_min << ".." << c.y_max;
    int rows = 0;
    while (rows < 200 && Destination()[rows * 320] == rows % 150 + 1) ++rows;
    EXPECT_EQ(rows, c.rows) << c.y_min << ".." << c.y_max;
    EXPECT_EQ(CountTouched(), c.rows);
    ExpectGuardsIntact();
  }
}

TEST_F(PcxTest, SizeTestsInTheirOrder) {
  struct Case {
    Header header;
    std::size_t compressed_length;
    uint8_t code;
  };
  const Case cases[] = {
      {{319, 199, 320}, 100, 0},
      {{319, 200, 320}, 100, 3},
      {{639, 479, 640}, 100, 3},
      // The pixel count does not wrap: 65536 x 65536 is far too many.
      {{65535, 65535, 320}, 100, 3},
      // A picture that is not larger than the screen in pixels passes.
      {{159, 399, 160}, 100, 0},
      // L = 64000 passes; one byte more fails.
      {{319, 199, 320}, 64000, 0},
      {{319, 199, 320}, 64001, 3},
      // The header test comes first.
      {{639, 479, 640, 0, 10, 5, 4, 1}, 100, 2},
  };
  for (const Case& c : cases) {
    SetUp();
    std::string data(c.compressed_length, '\x07');
    const std::string file = PcxFile(c.header, data);
    EXPECT_EQ(Load(file), c.code) << c.header.x_max << "x" << c.header.y_max << " L "
                                  << c.compressed_length << " file " << file.size();
    EXPECT_EQ(LastPcxError, c.code);
    if (c.code != 0) {
      EXPECT_EQ(CountTouched(), 0);
    }
    ExpectGuardsIntact();
  }
}

TEST_F(PcxTest, NoFreePageForTheDataIsNotEnoughMemory) {
  const std::string file = PcxFile({319, 199, 320}, std::string(100, '\x07'));
  SetHeapFailsForTesting(true);
  EXPECT_EQ(Load(file), 3);
  SetHeapFailsForTesting(false);
  EXPECT_EQ(CountTouched(), 0);
  EXPECT_EQ(Load(file), 0);
}

TEST_F(PcxTest, ResultCodesAndTheirTexts) {
  const std::string good = PcxFile({}, CodePicture(320, 200));
  struct Case {
    std::string what;
    std::string file;  // empty: no file at all
    std::string name;
    uint8_t code;
    std::string text;
  };
  std::vector<Case> cases = {
      {"missing file", "", "test.pcx", 1, "cannot open file"},
      {"empty name", good, "", 1, "cannot open file"},
      {"a folder", good, "folder.pcx", 1, "cannot open file"},
      {"manufacturer 11", PcxFile({319, 199, 320, 0, 11}, "x"), "test.pcx", 2,
       "only 8 bit and 320x200 pcx's are supported"},
      {"version 3", PcxFile({319, 199, 320, 0, 10, 3}, "x"), "test.pcx", 2,
       "only 8 bit and 320x200 pcx's are supported"},
      {"4 bits per pixel", PcxFile({319, 199, 320, 0, 10, 5, 4}, "x"), "test.pcx", 2,
       "only 8 bit and 320x200 pcx's are supported"},
      {"three planes", PcxFile({319, 199, 320, 0, 10, 5, 8, 3}, "x"), "test.pcx", 2,
       "only 8 bit and 320x200 pcx's are supported"},
      {"too many pixels", PcxFile({320, 199, 320}, "x"), "test.pcx", 3,
       "not enough memory to unpack"},
      {"good", good, "test.pcx", 0, "no errors"},
  };
  for (const Case& c : cases) {
    SetUp();
    if (!c.file.empty()) WriteWholeFile(dir_ + "/test.pcx", c.file);
    std::filesystem::create_directory(dir_ + "/folder.pcx");
    LastPcxError = 99;
    EXPECT_EQ(LoadPcx(c.name, Destination(), Palette()), c.code) << c.what;
    EXPECT_EQ(LastPcxError, c.code) << c.what;
    EXPECT_EQ(PcxErrorText(), c.text) << c.what;
    if (c.code != 0) {
      EXPECT_EQ(Palette()[0], kUntouched) << c.what;
    }
  }
  LastPcxError = 4;
  EXPECT_EQ(PcxErrorText(), "could not create file");
  LastPcxError = 5;
  EXPECT_EQ(PcxErrorText(), "error reading file");
}

TEST_F(PcxTest, WrongMarkerFailsAfterDecoding) {
  EXPECT_EQ(Load(PcxFile({}, CodePicture(320, 200), 13)), 2);
  EXPECT_EQ(PcxErrorText(), "only 8 bit and 320x200 pcx's are supported");
  EXPECT_EQ(Destination()[321], PixelAt(1, 1));
  EXPECT_EQ(Palette()[0], kUntouched);
}

TEST_F(PcxTest, NameIsCutTo79Characters) {
  const std::string name(79, 'p');
  WriteWholeFile(dir_ + "/" + name, PcxFile({}, CodePicture(320, 200)));
  EXPECT_EQ(LoadPcx(name + ".pcx", Destination(), Palette()), 0);
}

TEST_F(PcxTest, ShortFiles) {
  // Shorter than the header: a short read, the run-time error stop.
  try {
    Load(HeaderBytes({}).substr(0, 100));
    FAIL() << "no stop";
  } catch (const ProgramEnd& end) {
    EXPECT_EQ(end.exit_code, 100);
  }
  // A whole header but no room for the marker and the palette: refused
  // like a file without the marker, with nothing written.
  for (std::size_t size : {128u, 500u, 896u}) {
    SetUp();
    std::string file = HeaderBytes({}) + std::string(size - 128, '\x0C');
    EXPECT_EQ(Load(file), 2) << size;
    EXPECT_EQ(CountTouched(), 0) << size;
    EXPECT_EQ(Palette()[0], kUntouched) << size;
  }
  // 897 bytes: no compressed data at all, nothing written, the palette read.
  SetUp();
  EXPECT_EQ(Load(PcxFile({}, "")), 0);
  EXPECT_EQ(CountTouched(), 0);
  EXPECT_EQ(Palette()[3 * 255], 63);
}

TEST_F(PcxTest, DataRunningOutStopsTheDecodingAndKeepsWhatWasWritten) {
  // Three full rows of 320, then half a row; the last byte is a lone count.
  std::string data = CodePicture(320, 3) + std::string(160, '\x05') + "\xC9";
  ASSERT_EQ(Load(PcxFile({}, data)), 0);
  EXPECT_EQ(Destination()[3 * 320 + 159], 5);
  EXPECT_EQ(Destination()[3 * 320 + 160], kUntouched);
  EXPECT_EQ(CountTouched(), 3 * 320 + 160);
  EXPECT_EQ(Palette()[3 * 255], 63);
  ExpectGuardsIntact();
}

TEST_F(PcxTest, WritesStopAtTheEndOfTheDestination) {
  struct Case {
    std::string what;
    Header header;
    std::string data;
  };
  // Row 199 takes 10 + 5 x 63 = 325 bytes: 5 past the page.
  std::string last_row_overruns = CodePicture(320, 199) + std::string(10, '\x01');
  for (int i = 0; i < 5; ++i) last_row_overruns += "\xFF\x02";
  std::string long_runs;
  for (int i = 0; i < 30000; ++i) long_runs += "\xFF\x03";
  std::vector<Case> cases = {
      {"run past the last row", {}, last_row_overruns},
      {"rows wider than the screen", {63, 999, 4000}, long_runs},
      {"long runs in every row", {199, 319, 200}, std::string(64000, '\xFF')},
  };
  for (const Case& c : cases) {
    SetUp();
    ASSERT_EQ(Load(PcxFile(c.header, c.data)), 0) << c.what;
    EXPECT_NE(Destination()[63999], kUntouched) << c.what;
    ExpectGuardsIntact();
  }
}

// Random changes to good files, under the guards (and AddressSanitizer in
// the sanitizer build): every result is a code, nothing lands outside.
TEST_F(PcxTest, MutatedFilesStayInsideTheirBuffers) {
  std::mt19937 random(1);
  Header small;
  small.x_max = 9;
  small.y_max = 4;
  small.bytes_per_line = 10;
  const std::vector<std::string> seeds = {PcxFile({}, CodePicture(320, 200)),
                                          PcxFile(small, CodePicture(10, 5)),
                                          PcxFile({3, 2, 4}, "\xC6\x11\xC0\x99\x01\x02")};
  for (int round = 0; round < 1500; ++round) {
    std::string file = seeds[round % seeds.size()];
    const int changes = 1 + random() % 8;
    for (int i = 0; i < changes; ++i) {
      const std::size_t at = random() % file.size();
      switch (random() % 4) {
        case 0: file[at] = static_cast<char>(random()); break;
        case 1: file[at % 128] = static_cast<char>(random()); break;
        case 2: file.erase(at, random() % 64); break;
        default: file.insert(at, std::string(random() % 64, static_cast<char>(0xC0 | random())));
      }
    }
    if (file.size() < 128) continue;
    buffer_.assign(buffer_.size(), kUntouched);
    palette_buffer_.assign(palette_buffer_.size(), kUntouched);
    const uint8_t code = Load(file);
    ASSERT_TRUE(code == 0 || code == 2 || code == 3) << "round " << round << " code " << int{code};
    ASSERT_EQ(code, LastPcxError);
    ExpectGuardsIntact();
  }
}

TEST_F(PcxTest, ShowPictureShowsThePictureWithItsPalette) {
  for (uint8_t picture : {1, 2}) {
    SetUp();
    WriteWholeFile(dir_ + (picture == 1 ? "/hej.pcx" : "/cop_wl.pcx"),
                   PcxFile({}, CodePicture(320, 200)));
    ShowPicture(picture);
    EXPECT_EQ(CurrentDisplayMode(), DisplayMode::kGraphics);
    for (int y = 0; y < 200; ++y) {
      for (int x = 0; x < 320; ++x) ASSERT_EQ(VisibleScreen[y * 320 + x], PixelAt(x, y));
    }
    const uint8_t* dac = DacRegisters();
    for (int i = 0; i < 256; ++i) {
      ASSERT_EQ(dac[3 * i], i >> 2);
      ASSERT_EQ(dac[3 * i + 1], (255 - i) >> 2);
      ASSERT_EQ(dac[3 * i + 2], (i ^ 0x5A) >> 2);
    }
  }
}

TEST_F(PcxTest, ShowPictureEndsWithTheMessageOnAFailure) {
  WriteWholeFile(dir_ + "/hej.pcx", PcxFile({319, 199, 320, 0, 10, 5, 4}, "x"));
  try {
    ShowPicture(1);
    FAIL() << "ShowPicture returned";
  } catch (const ProgramEnd& end) {
    EXPECT_EQ(end.exit_code, 0);
  }
  // Still in text mode: the message is on the first line, the cursor below.
  EXPECT_EQ(CurrentDisplayMode(), DisplayMode::kText);
  const std::string expected = "An error ocured: only 8 bit and 320x200 pcx's are supported";
  std::string line;
  for (std::size_t i = 0; i < expected.size(); ++i) line += static_cast<char>(TextScreen[2 * i]);
  EXPECT_EQ(line, expected);
  EXPECT_EQ(CursorRow(), 2);
  EXPECT_EQ(CursorColumn(), 1);
}

}  // namespace
