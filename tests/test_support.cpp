// Shared helpers of the tests.
#include "tests/test_support.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/clock.h"
#include "platform/picture.h"
#include "platform/sound_stream.h"
#include "platform/vga.h"
#include "run/reset.h"

// Helpers that run the machine, child programs and files for the tests. An Output is fed by a
// retrace hook and a sound tap that share one file-wide pointer, so StartFedOutput and
// FinishFedOutput go in pairs, one output at a time. A child program writes its streams to files
// in a fresh folder, and WaitForProgram reads them back after the child has ended. Other helpers
// read what a run left on disk, or reduce shown pictures to digests that StretchProbe gathers
// stretch by stretch.
void StartCleanMachine() { ResetRun(); }

namespace {
// Null while nothing is fed. The retrace hook stays registered after FinishFedOutput, and this
// null is what makes it do nothing then.
Output* fed_output = nullptr;
void FeedRetrace(int64_t retrace) {
  if (!fed_output) return;
  DisplayedPicture picture;
  TakePicture(picture);
  fed_output->Retrace(retrace, picture);
}
void FeedSound(const int16_t* frames, int frame_count) {
  if (fed_output) fed_output->Sound(frames, frame_count);
}
}  // namespace

bool StartFedOutput(Output& output, std::string& error) {
  // Set again only after Start succeeds, so a failed start leaves no output being fed.
  fed_output = nullptr;
  if (!output.Start(error, nullptr)) return false;
  fed_output = &output;
  // The picture already on display is handed over directly, because the hook reports only the
  // retraces after it is added.
  FeedRetrace(LastShownRetrace());
  AddRetraceHook(FeedRetrace);
  if (output.TakesSound()) AddSoundTap(FeedSound);
  return true;
}

bool FinishFedOutput(Output& output, bool keep) {
  RemoveSoundTap(FeedSound);
  fed_output = nullptr;
  // The closing picture takes the number after the last retrace shown: with 0 to 99 fed, it is
  // 100, which is the number StretchProbe::Keep expects next.
  if (keep && output.WhenFinished() == Output::Finishing::kAtLastPicture) {
    DisplayedPicture picture;
    TakePicture(picture);
    output.LastPicture(LastShownRetrace() + 1, picture);
  }
  return output.Finish(keep);
}

namespace {
// Every folder a test process made, removed when it exits (kept with
// CW_KEEP_TEST_FILES set, to look at what a failing test wrote).
std::vector<std::filesystem::path> temp_dirs;
// The error code keeps remove_all from throwing inside an exit handler; a folder that cannot be
// removed is passed over and the rest still go.
void RemoveTempDirs() {
  if (std::getenv("CW_KEEP_TEST_FILES")) return;
  std::error_code error;
  for (const auto& dir : temp_dirs) std::filesystem::remove_all(dir, error);
}
}  // namespace

// The process id keeps test programs running side by side apart: process 4242 asking for "digest"
// gets cw-test-4242-digest. Asking for the same name again in one process empties the earlier
// folder.
std::string MakeTempDir(const std::string& name) {
  const char* base = std::getenv("TMPDIR");
  std::filesystem::path dir = std::filesystem::path(base ? base : "/tmp") /
                              ("cw-test-" + std::to_string(getpid()) + "-" + name);
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  // The list is empty only before the first folder, so the handler is registered once.
  if (temp_dirs.empty()) std::atexit(RemoveTempDirs);
  temp_dirs.push_back(dir);
  return dir.string();
}

std::vector<std::string> Listing(const std::string& dir) {
  std::vector<std::string> names;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(dir, error)) {
    names.push_back(entry.path().filename().string());
  }
  // A directory iterator gives names in no set order; sorting makes listings comparable.
  std::sort(names.begin(), names.end());
  return names;
}

std::vector<std::pair<std::string, std::string>> Contents(const std::string& dir) {
  std::vector<std::pair<std::string, std::string>> files;
  for (const std::string& name : Listing(dir)) {
    files.push_back({name, ReadWholeFile(dir + "/" + name)});
  }
  return files;
}

// Answers the encoder query and exits; otherwise the empty loop leaves the last argument in $last,
// and a leading "file:" is cut off, so file:/tmp/a.mp4 gives out=/tmp/a.mp4. A test appends its
// own commands after this.
const char kFakeFfmpegStart[] =
    "case \"$*\" in *-encoders*)\n"
    "  echo ' V....D libx264     libx264 H.264'\n"
    "  echo ' A..... aac         AAC'; exit 0;;\n"
    "esac\n"
    "for last; do :; done\n"
    "out=${last#file:}\n";

std::string FakeFfmpeg(const std::string& name, const std::string& script) {
  const std::string dir = MakeTempDir(name);
  WriteWholeFile(dir + "/ffmpeg", "#!/bin/sh\n" + script);
  chmod((dir + "/ffmpeg").c_str(), 0755);
  return dir;
}

std::string DataWithoutTheModule() {
  const std::string dir = MakeTempDir("dump-data");
  std::filesystem::copy(CW_DATA_DIR, dir, std::filesystem::copy_options::recursive);
  std::filesystem::remove(dir + "/veck.gdm");
  return dir;
}

std::string ReadWholeFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  // An unopened stream yields no characters, so a missing file and an empty one both give "".
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

void WriteWholeFile(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// The exit status is dropped: a failing command shows only through what it printed.
std::string CommandOutput(const std::string& command) {
  std::string out;
  if (std::FILE* pipe = popen(command.c_str(), "r")) {
    char buffer[65536];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
    pclose(pipe);
  }
  return out;
}

ProgramRun RunProgram(const std::vector<std::string>& args, const std::string& directory) {
  return RunProgramWithEnv(args, directory, {});
}

ProgramRun RunProgramWithEnv(const std::vector<std::string>& args, const std::string& directory,
                             const std::vector<std::string>& environment) {
  return WaitForProgram(StartProgram(args, {directory, environment}));
}

RunningProgram StartProgram(const std::vector<std::string>& args, const ProgramSetup& setup) {
  RunningProgram program;
  // Numbers the runs, since MakeTempDir would empty the folder of an earlier run that had the same
  // name.
  static int runs = 0;
  program.out_path = MakeTempDir("run-out-" + std::to_string(++runs)) + "/out";
  program.err_path = program.out_path + ".err";
  // Everything the child needs is made before the fork.
  std::vector<std::string> copies = args;
  std::string binary = setup.program.empty() ? CW_PROGRAM : setup.program;
  // These pointers reach into binary and copies, so neither may change before execv. The closing
  // null ends the list.
  std::vector<char*> argv;
  argv.push_back(binary.data());
  for (auto& a : copies) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::vector<std::string> environment = setup.environment;
  const pid_t pid = fork();
  if (pid == 0) {
    // A failed setup step shows up as exit code 127. _exit skips the exit handlers inherited from
    // the test, which would otherwise delete the parent's temporary folders.
    if (!setup.directory.empty() && chdir(setup.directory.c_str()) != 0) _exit(127);
    if (!freopen(program.out_path.c_str(), "w", stdout)) _exit(127);
    if (!freopen(program.err_path.c_str(), "w", stderr)) _exit(127);
    if (!freopen("/dev/null", "r", stdin)) _exit(127);
    // The program as a terminal starts it, whatever this process ignores.
    for (const int ending : {SIGHUP, SIGINT, SIGQUIT, SIGPIPE, SIGTERM}) signal(ending, SIG_DFL);
    for (std::string& setting : environment) {
      if (setting.find('=') == std::string::npos) {
        unsetenv(setting.c_str());
      } else {
        // putenv keeps the pointer rather than a copy, so the string must live until execv; hence
        // the loop by reference.
        putenv(setting.data());
      }
    }
    // Zero is a real limit; only a negative value means none. The limit and the ignored signal
    // both survive exec.
    if (setup.file_size_limit >= 0) {
      // A write past the limit fails with EFBIG instead of killing.
      signal(SIGXFSZ, SIG_IGN);
      const rlimit limit{static_cast<rlim_t>(setup.file_size_limit),
                         static_cast<rlim_t>(setup.file_size_limit)};
      if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(127);
    }
    execv(binary.c_str(), argv.data());
    _exit(127);
  }
  program.pid = pid;
  return program;
}

ProgramRun WaitForProgram(const RunningProgram& program) {
  ProgramRun run;
  int status = 0;
  // The files are read only after this, when the program has written all it will. A program killed
  // by SIGTERM (15) gives 143 with signalled true; one that exits with 143 itself gives signalled
  // false.
  waitpid(program.pid, &status, 0);
  run.signalled = WIFSIGNALED(status);
  run.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  run.out = ReadWholeFile(program.out_path);
  run.err = ReadWholeFile(program.err_path);
  return run;
}

// 6000 tries of 10 ms make the minute. Only existence is checked, so the file may still be being
// written.
bool WaitForFile(const std::string& path) {
  for (int tries = 0; tries < 6000; ++tries) {
    if (std::filesystem::exists(path)) return true;
    usleep(10'000);
  }
  return false;
}

#include <png.h>

bool ReadIndexedPng(const std::string& path, IndexedPng& out) {
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (!file) return false;
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  bool ok = false;
  // A libpng error jumps back here with a non-zero value and falls through to the cleanup with ok
  // still false. The jump runs no destructors, so locals in this block must stay plain types.
  if (!setjmp(png_jmpbuf(png))) {
    png_init_io(png, file);
    png_read_info(png, info);
    if (png_get_color_type(png, info) == PNG_COLOR_TYPE_PALETTE &&
        png_get_bit_depth(png, info) == 8) {
      out.width = static_cast<int>(png_get_image_width(png, info));
      out.height = static_cast<int>(png_get_image_height(png, info));
      png_colorp plte = nullptr;
      int count = 0;
      png_get_PLTE(png, info, &plte, &count);
      // Entries beyond the file's own palette stay 0.
      out.palette.assign(768, 0);
      for (int i = 0; i < count && i < 256; ++i) {
        out.palette[3 * i] = plte[i].red;
        out.palette[3 * i + 1] = plte[i].green;
        out.palette[3 * i + 2] = plte[i].blue;
      }
      out.pixels.assign(static_cast<size_t>(out.width) * out.height, 0);
      for (int y = 0; y < out.height; ++y) {
        png_read_row(png, out.pixels.data() + static_cast<size_t>(y) * out.width, nullptr);
      }
      // A shorter palette, say 16 colours, is refused even though out has been filled.
      ok = count == 256;
    }
  }
  png_destroy_read_struct(&png, &info, nullptr);
  std::fclose(file);
  return ok;
}

std::vector<DumpLine> ReadDumpIndex(const std::string& directory) {
  std::vector<DumpLine> lines;
  std::ifstream in(directory + "/frames.tsv");
  std::string header;
  if (!std::getline(in, header)) return lines;
  // Reading stops at the first line whose fields do not parse. Fields split at any white space, so
  // none may contain a space.
  DumpLine line;
  while (in >> line.frame >> line.tick >> line.ms >> line.mode >> line.file) lines.push_back(line);
  return lines;
}

namespace {
std::vector<Shown> shown_pictures;
void RecordShown(int64_t retrace) {
  // Copies the screen and palette, as the machine goes on changing both.
  Shown shown{retrace,
              CurrentDisplayMode(),
              std::vector<uint8_t>(VisibleScreen, VisibleScreen + kPageBytes),
              {}};
  std::memcpy(shown.dac.data(), DacRegisters(), kPaletteBytes);
  shown_pictures.push_back(std::move(shown));
}
}  // namespace

std::vector<Shown>& RecordShownPictures() {
  // The list is shared: a second call empties what an earlier caller's reference sees.
  shown_pictures.clear();
  AddRetraceHook(RecordShown);
  return shown_pictures;
}

// Each byte is mixed into the running value, so order counts. The palette follows the pixels, so
// the same pixels in other colours differ; in text mode only the cells count.
uint64_t PictureDigest(const DisplayedPicture& picture) {
  uint64_t hash = 1469598103934665603ull;
  const auto add = [&](const uint8_t* bytes, size_t count) {
    for (size_t i = 0; i < count; ++i) hash = (hash ^ bytes[i]) * 1099511628211ull;
  };
  if (picture.mode == DisplayMode::kGraphics) {
    add(picture.pixels, kPageBytes);
    add(picture.palette, kPaletteBytes);
  } else {
    add(picture.cells, kTextScreenBytes);
  }
  return hash;
}

StretchProbe::StretchProbe(std::vector<Stretch>& stretches) : stretches_(stretches) {
  // Sound and Keep write to the last stretch, so one must exist before the first call. The
  // caller's list is appended to and must outlive the probe.
  stretches_.emplace_back();
}

void StretchProbe::Retrace(int64_t retrace, const DisplayedPicture& picture) {
  Keep(retrace, picture);
}

void StretchProbe::LastPicture(int64_t retrace, const DisplayedPicture& picture) {
  Keep(retrace, picture);
}

void StretchProbe::Sound(const int16_t* frames, int frame_count) {
  // Sound may arrive on another thread, and a seek can move the stretches in memory, so the
  // reference below is valid only under the lock.
  std::lock_guard<std::mutex> hold(lock_);
  std::vector<int16_t>& sound = stretches_.back().sound;
  sound.insert(sound.end(), frames, frames + kOutputChannels * frame_count);
}

void StretchProbe::Seeked(int64_t retrace, int64_t sound_frame) {
  std::lock_guard<std::mutex> hold(lock_);
  stretches_.push_back({retrace, sound_frame, {}, {}});
}

void StretchProbe::Keep(int64_t retrace, const DisplayedPicture& picture) {
  std::lock_guard<std::mutex> hold(lock_);
  Stretch& stretch = stretches_.back();
  // After Seeked(500, ...) the first picture must be retrace 500, the next 501. A mismatch fails
  // the test but the picture is still kept.
  EXPECT_EQ(retrace, stretch.first_retrace + static_cast<int64_t>(stretch.pictures.size()))
      << "every retrace in order from where the run stands";
  stretch.pictures.push_back(PictureDigest(picture));
}
