// The web page's icons and preview picture, as cw_page_pictures writes them
// from the data set, read back with libpng: the preview is the title
// picture pixel for pixel, three times its size on its darkest colour; the
// icons keep the colours of the area they are drawn from.
#include <gtest/gtest.h>
#include <png.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "images/pcx.h"
#include "platform/runtime.h"
#include "tests/test_support.h"

namespace {

struct RgbPng {
  int width = 0, height = 0;
  std::vector<uint8_t> pixels;
};

// Uses libpng's simplified reader, which works in two steps: begin reads the header and fills in
// the size, finish decodes the pixels. False means either step failed; after a failed finish, the
// size in out is already set.
bool ReadRgbPng(const std::string& path, RgbPng& out) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, path.c_str())) return false;
  // Set between the two steps, this makes libpng convert whatever the file holds to three bytes a
  // pixel.
  image.format = PNG_FORMAT_RGB;
  out.width = static_cast<int>(image.width);
  out.height = static_cast<int>(image.height);
  out.pixels.assign(PNG_IMAGE_SIZE(image), 0);
  // A row stride of 0 means rows packed without padding, so pixel i starts at byte 3 * i, which
  // the icon test relies on.
  return png_image_finish_read(&image, nullptr, out.pixels.data(), 0, nullptr) != 0;
}

class PagePictures : public testing::Test {
 protected:
  // A failed ASSERT here keeps the test body from running, so the tests can count on a full title_
  // and palette_.
  void SetUp() override {
    site_ = MakeTempDir("page-pictures");
    const std::string tool = std::string(CW_BINARY_DIR) + "/tools/cw_page_pictures";
    ASSERT_EQ(std::system(("'" + tool + "' '" + CW_DATA_DIR + "' '" + site_ + "'").c_str()), 0);
    StartCleanMachine();
    SetDataDirectory(CW_DATA_DIR);
    title_.assign(64000, 0);
    palette_.assign(768, 0);
    ASSERT_EQ(LoadPcx("cop_wl.pcx", title_.data(), palette_.data()), 0);
  }
  std::string site_;
  std::vector<uint8_t> title_, palette_;  // the palette in six bits
};

TEST_F(PagePictures, PreviewIsTheTitlePictureThreeTimesOnItsDarkestColour) {
  IndexedPng preview;
  ASSERT_TRUE(ReadIndexedPng(site_ + "/preview.png", preview));
  ASSERT_EQ(preview.width, 1200);
  ASSERT_EQ(preview.height, 630);
  // The PNG's palette has eight bits a channel; dropping the low two compares it in six, so 252 to
  // 255 all match 63.
  for (int i = 0; i < 768; ++i)
    ASSERT_EQ(preview.palette[i] >> 2, palette_[i]) << "entry " << i / 3;
  // On a tie the lowest index stays, and the border is compared by index, not by colour.
  int darkest = 0;
  for (int i = 1; i < 256; ++i) {
    const int sum = palette_[3 * i] + palette_[3 * i + 1] + palette_[3 * i + 2];
    if (sum < palette_[3 * darkest] + palette_[3 * darkest + 1] + palette_[3 * darkest + 2])
      darkest = i;
  }
  int wrong = 0;
  for (int y = 0; y < 630; ++y) {
    for (int x = 0; x < 1200; ++x) {
      // Tripled, 320x200 becomes 960x600, which leaves borders of 120 at the sides and 15 above
      // and below. Pixel (123, 18) comes from title pixel (1, 1), index 321.
      const bool inside = x >= 120 && x < 1080 && y >= 15 && y < 615;
      const int expected = inside ? title_[(y - 15) / 3 * 320 + (x - 120) / 3] : darkest;
      wrong += preview.pixels[static_cast<size_t>(y) * 1200 + x] != expected;
    }
  }
  EXPECT_EQ(wrong, 0);
}

TEST_F(PagePictures, IconsKeepTheMeanColourOfTheirArea) {
  // The walruses on their sun: 114 pixels square from (103, 86).
  double area[3] = {0, 0, 0};
  for (int y = 86; y < 200; ++y) {
    for (int x = 103; x < 217; ++x) {
      for (int c = 0; c < 3; ++c) area[c] += palette_[3 * title_[y * 320 + x] + c] * 255.0 / 63;
    }
  }
  const struct {
    const char* name;
    int size;
  } icons[] = {{"icon-32.png", 32}, {"icon-180.png", 180}};
  for (const auto& [name, size] : icons) {
    SCOPED_TRACE(name);
    RgbPng icon;
    ASSERT_TRUE(ReadRgbPng(site_ + "/" + name, icon));
    ASSERT_EQ(icon.width, size);
    ASSERT_EQ(icon.height, size);
    double mean[3] = {0, 0, 0};
    int distinct = 0;
    for (size_t i = 0; i < icon.pixels.size(); i += 3) {
      for (int c = 0; c < 3; ++c) mean[c] += icon.pixels[i + c];
      // Counts changes of red alone from the pixel before, across row ends too; the 32-pixel icon
      // needs more than 128.
      distinct += i > 0 && icon.pixels[i] != icon.pixels[i - 3];
    }
    for (int c = 0; c < 3; ++c) {
      EXPECT_NEAR(mean[c] / (size * size), area[c] / (114 * 114), 2.0) << "channel " << c;
    }
    EXPECT_GT(distinct, size * size / 8) << "a picture, not a flat colour";
  }
}

}  // namespace
