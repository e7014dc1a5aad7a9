// The tail-of-file loaders against files with and without leading bytes, and
// their stops on missing and short files.
#include "images/raw_images.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "platform/runtime.h"
#include "platform/vga.h"
#include "tests/test_support.h"

namespace {

// Palette entry c is (c & 63, (c * 5) & 63, 63 - (c & 63)); pixel i is a
// pattern that differs from every shifted copy of itself.
std::string PaletteBytes() {
  std::string bytes;
  // All values stay below 64, so the registers hold them unchanged and can be compared byte for
  // byte. Entry 70 is (6, 30, 57).
  for (int c = 0; c < 256; ++c) {
    bytes += static_cast<char>(c & 63);
    bytes += static_cast<char>((c * 5) & 63);
    bytes += static_cast<char>(63 - (c & 63));
  }
  return bytes;
}

// i * 31 alone repeats every 256 bytes; i / 97 breaks that, so pixel 0 is 0 but pixel 256 is 2. A
// picture read from the wrong offset therefore does not match.
std::string PixelBytes(std::size_t count) {
  std::string bytes(count, '\0');
  for (std::size_t i = 0; i < count; ++i) bytes[i] = static_cast<char>((i * 31 + i / 97) & 0xFF);
  return bytes;
}

// Leading bytes, then the 768 palette bytes, then the pixels. The leading bytes run from 0xA0 to
// 0xA6, so reading them as palette or picture gives a mismatch.
std::string RawFile(std::size_t leading, std::size_t pixels) {
  std::string leading_bytes(leading, '\0');
  for (std::size_t i = 0; i < leading; ++i) leading_bytes[i] = static_cast<char>(0xA0 + i % 7);
  return leading_bytes + PaletteBytes() + PixelBytes(pixels);
}

// A copy, so the registers before a load can be compared with those after it.
std::vector<uint8_t> Registers() {
  return std::vector<uint8_t>(DacRegisters(), DacRegisters() + kPaletteBytes);
}

// Gives the exit code the load ended the program with, or -1 if it returned normally.
int StopCode(const std::function<void()>& load) {
  try {
    load();
  } catch (const ProgramEnd& end) {
    return end.exit_code;
  }
  return -1;
}

class RawImagesTest : public ::testing::Test {
 protected:
  // The tests also call this by hand before each case, so that no case sees the registers the one
  // before it left.
  void SetUp() override {
    StartCleanMachine();
    dir_ = MakeTempDir("raw");
    SetDataDirectory(dir_);
  }
  void Write(const std::string& name, const std::string& bytes) {
    WriteWholeFile(dir_ + "/" + name, bytes);
  }
  std::string dir_;
};

TEST_F(RawImagesTest, PalettesProgramEveryRegisterWithOrWithoutLeadingBytes) {
  // The pixel count matters although only the palette is loaded: the palette is found by counting
  // back from the end, over the picture that follows it.
  struct Case {
    const char* file;
    std::size_t pixels;
    void (*load)();
  };
  const Case cases[] = {{"tezt.sci", 64000, LoadSpotPalette},
                        {"slevor.sci", 158 * 88, LoadZoomPalette}};
  for (const Case& c : cases) {
    for (std::size_t leading : {0u, 1u, 4321u}) {
      SetUp();
      Write(c.file, RawFile(leading, c.pixels));
      c.load();
      const std::string palette = PaletteBytes();
      EXPECT_EQ(std::memcmp(DacRegisters(), palette.data(), kPaletteBytes), 0)
          << c.file << " with " << leading << " leading bytes";
    }
  }
}

TEST_F(RawImagesTest, PicturesComeFromTheEndOfTheirFiles) {
  std::vector<uint8_t> page(64000, 0xEE);
  struct Case {
    const char* file;
    std::size_t pixels;
    std::function<void()> load;
    const uint8_t* destination;
  };
  // The spot picture goes to a page the caller gives, the other two to fixed buffers, so each case
  // names where its bytes should arrive.
  const Case cases[] = {
      {"tezt.sci", 64000, [&] { LoadSpotPicture(page.data()); }, page.data()},
      {"slevor.sci", 158 * 88, LoadZoomPicture, ZoomPicture},
      {"light.sci", 129 * 77, LoadLightBitmap, LightBitmap},
  };
  for (const Case& c : cases) {
    // With 768 leading bytes, a loader that skipped one palette from the start of the file would
    // land on the real palette and not on the picture.
    for (std::size_t leading : {0u, 768u, 5000u}) {
      SetUp();
      Write(c.file, RawFile(leading, c.pixels));
      // Loading a picture must leave the palette alone even though the same file holds one.
      const std::vector<uint8_t> registers = Registers();
      c.load();
      c.load();  // a second load gives the same bytes
      const std::string pixels = PixelBytes(c.pixels);
      EXPECT_EQ(std::memcmp(c.destination, pixels.data(), c.pixels), 0)
          << c.file << " with " << leading << " leading bytes";
      EXPECT_EQ(Registers(), registers) << c.file;
    }
  }
  // The light spot alone, without any palette.
  Write("light.sci", PixelBytes(129 * 77));
  // Cleared first, as the earlier cases left these same pixels here and a load that did nothing
  // would pass.
  std::memset(LightBitmap, 0, sizeof LightBitmap);
  LoadLightBitmap();
  EXPECT_EQ(std::memcmp(LightBitmap, PixelBytes(129 * 77).data(), 129 * 77), 0);
}

TEST_F(RawImagesTest, FailuresStopTheProgramWithoutTouchingTheColours) {
  std::vector<uint8_t> page(64000, 0);
  struct Case {
    const char* what;
    const char* file;
    std::size_t size;  // 0: no file, kFolder: a folder of that name
    std::function<void()> load;
  };
  // The largest size_t, which no file size in the table equals, marks a folder in the size field.
  constexpr std::size_t kFolder = ~std::size_t{0};
  // Each short size is one byte less than the loader needs: 64000 + 768 - 1 = 64767, 158 * 88 +
  // 768 - 1 = 14671, and 129 * 77 - 1 = 9932.
  const Case cases[] = {
      {"missing tezt.sci", "tezt.sci", 0, LoadSpotPalette},
      {"missing slevor.sci", "slevor.sci", 0, LoadZoomPicture},
      {"missing light.sci", "light.sci", 0, LoadLightBitmap},
      {"tezt.sci one byte short of its palette", "tezt.sci", 64767, LoadSpotPalette},
      {"slevor.sci one byte short of its palette", "slevor.sci", 14671, LoadZoomPalette},
      {"tezt.sci without a whole picture", "tezt.sci", 63999,
       [&] { LoadSpotPicture(page.data()); }},
      {"light.sci without a whole spot", "light.sci", 9932, LoadLightBitmap},
      {"tezt.sci a folder", "tezt.sci", kFolder, LoadSpotPalette},
      {"light.sci a folder", "light.sci", kFolder, LoadLightBitmap},
  };
  for (const Case& c : cases) {
    SetUp();
    // Registers that no file here holds.
    for (int i = 0; i < 256; ++i) SetDacColor(static_cast<uint8_t>(i), 1, 2, 3);
    if (c.size == kFolder) {
      std::filesystem::create_directory(dir_ + "/" + c.file);
    } else if (c.size != 0) {
      // The filler is 42 throughout, unlike the 1, 2, 3 in the registers, so even a partly loaded
      // palette would show.
      Write(c.file, std::string(c.size, '\x2A'));
    }
    const std::vector<uint8_t> registers = Registers();
    const int code = StopCode(c.load);
    if (c.size == 0) {
      EXPECT_EQ(code, 2) << c.what;
    } else if (c.size == kFolder) {
      EXPECT_EQ(code, 5) << c.what << ": the open fails, access denied";
    } else {
      // A short file must stop the program with some positive code; which one is left open. A load
      // that returns gives -1 and fails here.
      EXPECT_GT(code, 0) << c.what;
    }
    // The stop has to come before the first register is written, not halfway through the palette.
    EXPECT_EQ(Registers(), registers) << c.what;
  }
}

}  // namespace
