// A regression guard over one verified headless run: every displayed
// picture (its tick, mode and content) and the sound, as digests.
//
// After a deliberate change, look at the new run, then write the digests
// again and say in the commit why they changed:
//   CW_UPDATE_GOLDEN=1 build/tests/whole_run_digest_test
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/test_support.h"

namespace {
const std::string kGolden = std::string(CW_SOURCE_DIR) + "/tests/golden/whole_run.tsv";

uint64_t Fnv1a(const void* data, size_t size, uint64_t hash = 1469598103934665603ull) {
  const auto* bytes = static_cast<const unsigned char*>(data);
  for (size_t i = 0; i < size; ++i) hash = (hash ^ bytes[i]) * 1099511628211ull;
  return hash;
}

std::string Hex(uint64_t value) {
  char text[20];
  std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(value));
  return text;
}

// One line per displayed picture, then one for the sound.
std::vector<std::string> DigestRun(const std::string& dir) {
  std::vector<std::string> digest;
  for (const DumpLine& line : ReadDumpIndex(dir + "/dump")) {
    uint64_t hash;
    if (line.mode == "graphics") {
      IndexedPng png;
      EXPECT_TRUE(ReadIndexedPng(dir + "/dump/" + line.file, png)) << line.file;
      hash = Fnv1a(png.palette.data(), png.palette.size(),
                   Fnv1a(png.pixels.data(), png.pixels.size()));
    } else {
      const std::string cells = ReadWholeFile(dir + "/dump/" + line.file.substr(0, 6) + ".cells");
      hash = Fnv1a(cells.data(), cells.size());
    }
    digest.push_back(std::to_string(line.frame) + "\t" + std::to_string(line.tick) + "\t" +
                     line.mode + "\t" + Hex(hash));
  }
  const std::string wav = ReadWholeFile(dir + "/run.wav");
  digest.push_back("sound\t" + std::to_string(wav.size()) + "\t" +
                   Hex(Fnv1a(wav.data(), wav.size())));
  return digest;
}

TEST(WholeRunDigest, EveryPictureAndTheSoundAreAsVerified) {
  const std::string dir = MakeTempDir("digest");
  const ProgramRun run =
      RunProgram({"--headless", "--data", CW_DATA_DIR, "--keys", "enter,enter,enter,enter",
                  "--dump", dir + "/dump", "--wav", dir + "/run.wav"});
  ASSERT_EQ(run.exit_code, 0) << run.err;
  const std::vector<std::string> digest = DigestRun(dir);

  if (std::getenv("CW_UPDATE_GOLDEN")) {
    std::ofstream out(kGolden);
    for (const std::string& line : digest) out << line << "\n";
    GTEST_SKIP() << "wrote " << kGolden;
  }
  std::ifstream in(kGolden);
  ASSERT_TRUE(in) << "missing " << kGolden;
  std::vector<std::string> golden;
  for (std::string line; std::getline(in, line);) golden.push_back(line);
  // The first difference says where the run departs from the verified one.
  for (size_t i = 0; i < digest.size() && i < golden.size(); ++i) {
    ASSERT_EQ(digest[i], golden[i]) << "first difference at line " << i;
  }
  EXPECT_EQ(digest.size(), golden.size());
}
}  // namespace
