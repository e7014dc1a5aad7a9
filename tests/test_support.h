// Shared helpers of the tests: a clean machine, and running the program.
#pragma once
#include <array>
#include <cstdint>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "platform/vga.h"
#include "run/output.h"

// Everything back as at the start of a run (ResetRun): the machine at
// power-on (headless virtual clock at time 0, text mode, no keys, no
// hooks) and the intro's globals at their start values.
void StartCleanMachine();

// An output fed as a run feeds it, for a test that drives the machine
// itself: started (nothing asks it to stop), given retrace 0 and every
// retrace and block of sound after, until it is finished (with keep, the
// last picture first for an output finished there). Call FinishFedOutput
// after the sound stream's end, as a run does.
bool StartFedOutput(Output& output, std::string& error);
bool FinishFedOutput(Output& output, bool keep);

struct ProgramRun {
  int exit_code = -1;      // its own, or 128 + the signal that killed it
  bool signalled = false;  // killed by a signal rather than exiting
  std::string out;         // standard output
  std::string err;         // standard error
};
// Runs build/copper-walruses with the arguments (in the given folder when
// not empty) and collects its output.
ProgramRun RunProgram(const std::vector<std::string>& args, const std::string& directory = "");
// The same with environment variables set ("NAME=value") or removed
// ("NAME") for the program.
ProgramRun RunProgramWithEnv(const std::vector<std::string>& args, const std::string& directory,
                             const std::vector<std::string>& environment);

// How to start the program: its folder, its environment (as above), a
// limit on the size of every file it and its children write (-1: none;
// beyond it a write fails with EFBIG), and another copy of the program to
// run (empty: build/copper-walruses).
struct ProgramSetup {
  std::string directory;
  std::vector<std::string> environment;
  long long file_size_limit = -1;
  std::string program{};
};
// A program started and not yet waited for.
struct RunningProgram {
  int pid = -1;
  std::string out_path;
  std::string err_path;
};
RunningProgram StartProgram(const std::vector<std::string>& args, const ProgramSetup& setup);
// Waits for it to end and collects its output.
ProgramRun WaitForProgram(const RunningProgram& program);
// Waits (up to a minute, as a guard against a hang) until the file exists.
bool WaitForFile(const std::string& path);

// A fresh empty folder under the test's temporary directory.
std::string MakeTempDir(const std::string& name);
// The names in a folder, sorted.
std::vector<std::string> Listing(const std::string& dir);
// Every file of a folder, sorted by name, with its bytes ("" for a folder).
std::vector<std::pair<std::string, std::string>> Contents(const std::string& dir);
// An executable script named ffmpeg in a folder of its own, for PATH.
std::string FakeFfmpeg(const std::string& name, const std::string& script);
// The start of a fake ffmpeg's script: it has H.264 and AAC, and $out is
// the file it is to write.
extern const char kFakeFfmpegStart[];
// A copy of the data set without the music module: the run ends after the
// prompts, with six pictures.
std::string DataWithoutTheModule();
// The whole content of a file ("" when missing).
std::string ReadWholeFile(const std::string& path);
void WriteWholeFile(const std::string& path, const std::string& bytes);
// What a shell command prints on its standard output ("" when it cannot
// start).
std::string CommandOutput(const std::string& command);

// An 8-bit indexed PNG as the frame dump writes it.
struct IndexedPng {
  int width = 0;
  int height = 0;
  std::vector<unsigned char> pixels;   // width x height indices
  std::vector<unsigned char> palette;  // 256 x RGB, eight bits each
};
// False when the file is missing or not an 8-bit indexed PNG.
bool ReadIndexedPng(const std::string& path, IndexedPng& png);

// One line of frames.tsv.
struct DumpLine {
  int frame = 0;
  long long tick = 0;
  long long ms = 0;
  std::string mode;
  std::string file;
};
// The lines of DIR/frames.tsv after its header; empty when missing.
std::vector<DumpLine> ReadDumpIndex(const std::string& directory);

// What the display showed at a retrace.
struct Shown {
  int64_t retrace;
  DisplayMode mode;
  std::vector<uint8_t> pixels;
  std::array<uint8_t, kPaletteBytes> dac;
};
// From now on, every retrace appends what the display shows to the list.
std::vector<Shown>& RecordShownPictures();

// What a run showed and played from a moment on: from the start, or from
// where a seek landed.
struct Stretch {
  int64_t first_retrace = 0;
  int64_t first_frame = 0;
  std::vector<uint64_t> pictures;  // a digest a retrace, from first_retrace on
  std::vector<int16_t> sound;      // interleaved, from first_frame on
};
uint64_t PictureDigest(const DisplayedPicture& picture);

// An output that keeps every retrace's picture and the sound (taken on the
// device's thread too), a new stretch at each seek; it lets the run seek.
class StretchProbe : public Output {
 public:
  explicit StretchProbe(std::vector<Stretch>& stretches);
  bool Start(std::string&, StopAsked) override { return true; }
  void Retrace(int64_t retrace, const DisplayedPicture& picture) override;
  Finishing WhenFinished() const override { return Finishing::kAtLastPicture; }
  void LastPicture(int64_t retrace, const DisplayedPicture& picture) override;
  bool TakesSound() const override { return true; }
  void Sound(const int16_t* frames, int frame_count) override;
  bool TakesSeeks() const override { return true; }
  void Seeked(int64_t retrace, int64_t sound_frame) override;
  bool Finish(bool keep) override { return keep; }

 private:
  void Keep(int64_t retrace, const DisplayedPicture& picture);
  std::mutex lock_;
  std::vector<Stretch>& stretches_;
};
