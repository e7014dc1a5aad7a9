// The frame dump: frames.tsv and one PNG (and for text, the cells) per line.
#include "capture/frame_dump.h"

#include <cstdio>
#include <filesystem>
#include <memory>
#include <vector>

#include "capture/png_file.h"
#include "platform/clock.h"
#include "platform/picture.h"

namespace {
struct Dump {
  std::string directory;
  std::FILE* index = nullptr;
  int frame = 0;
  bool have_last = false;
  DisplayedPicture last;
  DisplayedPicture now;
};
std::unique_ptr<Dump> dump;

void WritePicture(const DisplayedPicture& picture, int64_t tick) {
  char name[16];
  std::snprintf(name, sizeof name, "%06d", dump->frame);
  const std::string base = dump->directory + "/" + name;
  const bool graphics = picture.mode == DisplayMode::kGraphics;
  WritePicturePng(base + ".png", picture, kStillPhase);
  if (!graphics) {
    if (std::FILE* cells = std::fopen((base + ".cells").c_str(), "wb")) {
      std::fwrite(picture.cells, 1, kTextScreenBytes, cells);
      std::fclose(cells);
    }
  }
  std::fprintf(dump->index, "%d\t%lld\t%lld\t%s\t%s.png\n", dump->frame,
               static_cast<long long>(tick),
               static_cast<long long>(RetraceStartNs(tick) / 1'000'000),
               graphics ? "graphics" : "text", name);
  std::fflush(dump->index);
  ++dump->frame;
}

// Writes a line when what the display shows differs from the last line.
void DumpIfChanged(int64_t tick) {
  TakePicture(dump->now);
  if (dump->have_last && SamePicture(dump->now, dump->last)) return;
  WritePicture(dump->now, tick);
  std::swap(dump->now, dump->last);
  dump->have_last = true;
}

void OnRetrace(int64_t retrace) {
  if (dump) DumpIfChanged(retrace);
}
}  // namespace

bool StartFrameDump(const std::string& directory) {
  std::error_code error;
  std::filesystem::create_directories(directory, error);
  auto started = std::make_unique<Dump>();
  started->directory = directory;
  started->index = std::fopen((directory + "/frames.tsv").c_str(), "w");
  if (!started->index) return false;
  std::fprintf(started->index, "frame\ttick\tms\tmode\tfile\n");
  dump = std::move(started);
  // Retrace 0, at the start of the program, shows the start-up screen.
  DumpIfChanged(LastShownRetrace());
  AddRetraceHook(OnRetrace);
  return true;
}

void FinishFrameDump() {
  if (!dump) return;
  // No retrace follows the end: the picture is stamped with the next one.
  DumpIfChanged(LastShownRetrace() + 1);
  std::fclose(dump->index);
  dump.reset();
}
