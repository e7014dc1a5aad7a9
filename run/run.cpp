// One run: the start, the intro, and the one end every host's run goes
// through.
#include "run/run.h"

#include <cstdio>
#include <exception>
#include <filesystem>
#include <string>
#include <vector>

#include "geometry/transform.h"
#include "intro/intro.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "platform/key_table.h"
#include "platform/picture.h"
#include "platform/runtime.h"
#include "platform/sound_stream.h"
#include "run/exit_codes.h"
#include "run/paths.h"
#include "run/reset.h"
#include "run/seek.h"
#include "sound/prompts.h"

namespace {
// What the run has started, for its end and for the machine's hooks.
struct ActiveRun {
  ActiveRun(RunSettings& run_settings, const HostModule& run_host)
      : settings(run_settings), host(run_host) {}
  RunSettings& settings;
  const HostModule& host;
  // The outputs whose Start was called (the last one may have failed).
  size_t outputs_begun = 0;
  bool host_open = false;
  // The outputs are given the sound stream.
  bool sound_tapped = false;
  // The scripted keys ran out while the intro waited for one.
  bool keys_ran_out = false;
  // The first exception of the run's own code, other than its end.
  std::string fault;
  // What the end leaves once however often a seek takes the intro back
  // from its last picture.
  bool left_behind = false;
  bool missing_files_told = false;
  // What the display shows at a retrace, taken once for every output.
  std::unique_ptr<DisplayedPicture> picture = std::make_unique<DisplayedPicture>();
};
ActiveRun* active = nullptr;

// Runs a step of the run; an exception out of it is the run's fault (the
// first one is kept) and the step is over.
template <typename Step>
void Guarded(ActiveRun& run, Step step) {
  try {
    step();
  } catch (const ProgramEnd&) {
    // The intro's own end, out of a step where it has no more meaning.
  } catch (const std::exception& error) {
    if (run.fault.empty()) run.fault = error.what();
  } catch (...) {
    if (run.fault.empty()) run.fault = "an exception of an unknown type";
  }
}

// The first output that failed, with its line.
bool AnOutputFailed(const ActiveRun& run, std::string& why) {
  for (size_t i = 0; i < run.outputs_begun; ++i) {
    if (run.settings.outputs[i]->Failed(why)) return true;
  }
  return false;
}

// Why the run must end now: an end asked for (its code), or a failed
// output (70); false while neither.
bool MustStop(const ActiveRun& run, int& exit_code) {
  if (EndRequest request; ProgramEndRequested(request)) {
    exit_code = request.exit_code;
    return true;
  }
  std::string why;
  exit_code = kExitOutputFailed;
  return AnOutputFailed(run, why);
}

// What the outputs ask while they wait.
bool OutputStopAsked() { return ProgramEndRequested(); }

// Whether what the run wrote is not whole: an end asked for (a signal, the
// window closed), keys that ran out, a failed output or a fault cut it
// short. Every such end is alike: nothing unfinished is kept.
bool CutShort(const ActiveRun& run) {
  int exit_code = 0;
  return MustStop(run, exit_code) || run.keys_ran_out || !run.fault.empty();
}

// Where a seek lands, the outputs go on from there.
void TellOutputsSeeked(ActiveRun& run, int64_t retrace, int64_t sound_frame) {
  for (size_t i = 0; i < run.outputs_begun; ++i) {
    run.settings.outputs[i]->Seeked(retrace, sound_frame);
  }
}

void OnSound(const int16_t* frames, int frame_count);

// A seek lands: the outputs that take sound are given it again from here.
void TapSoundAgain() {
  if (active && active->sound_tapped) AddSoundTap(OnSound);
}

// At every retrace, before the outputs take it: the timeline (on the way to
// a moment sought nothing else sees the retrace); an end asked for, or an
// output that failed, ends the run; a seek asked for starts the intro
// again; then each output in the order started.
void OnRetrace(int64_t retrace) {
  if (!active) return;
  ActiveRun& run = *active;
  const RetraceSeen seen = TimelineRetrace(retrace);
  if (seen.kind == RetraceSeen::kLanded) {
    PresentOnHost(retrace);
    TellOutputsSeeked(run, retrace, seen.sound_frame);
  }
  if (int exit_code = 0; MustStop(run, exit_code)) EndProgram(exit_code);
  if (seen.kind == RetraceSeen::kHidden) return;
  BreakForSeek();
  if (run.outputs_begun == 0) return;
  TakePicture(*run.picture);
  for (size_t i = 0; i < run.outputs_begun; ++i) {
    run.settings.outputs[i]->Retrace(retrace, *run.picture);
  }
}

void OnSound(const int16_t* frames, int frame_count) {
  if (!active) return;
  ActiveRun& run = *active;
  for (size_t i = 0; i < run.outputs_begun; ++i) {
    Output& output = *run.settings.outputs[i];
    if (output.TakesSound()) output.Sound(frames, frame_count);
  }
}

// A key wait with the script used up and no keyboard: the run ends, cut
// short.
void OnKeysUsedUp() {
  if (active) active->keys_ran_out = true;
  EndProgram(kExitKeysUsedUp);
}

// When this returns, no output is given sound any more.
void StopSound(ActiveRun& run) {
  if (!run.sound_tapped) return;
  RemoveSoundTap(OnSound);
  run.sound_tapped = false;
}

// Every output begun, from the last to the first, keeping none.
void DiscardOutputs(ActiveRun& run) {
  StopSound(run);
  for (size_t i = run.outputs_begun; i-- > 0;) {
    Guarded(run, [&] { run.settings.outputs[i]->Finish(false); });
  }
  run.outputs_begun = 0;
}

// The outputs finished at this point of the end, from the last to the
// first; each is kept unless the run is cut short by then.
void FinishOutputs(ActiveRun& run, Output::Finishing when) {
  for (size_t i = run.outputs_begun; i-- > 0;) {
    Output& output = *run.settings.outputs[i];
    if (output.WhenFinished() != when) continue;
    bool keep = !CutShort(run);
    bool finished = false;
    Guarded(run, [&] {
      if (keep && when == Output::Finishing::kAtLastPicture) {
        // No retrace follows the end: the picture is stamped with the next.
        TakePicture(*run.picture);
        output.LastPicture(LastShownRetrace() + 1, *run.picture);
        keep = !CutShort(run);
      }
      output.Finish(keep);
      finished = true;
    });
    // An output that failed on its way out removes what it wrote.
    if (!finished) Guarded(run, [&] { output.Finish(false); });
  }
}

// The longest time an output wants the last picture held.
int64_t LastPictureHoldNs(const ActiveRun& run) {
  int64_t longest = 0;
  for (size_t i = 0; i < run.outputs_begun; ++i) {
    const int64_t hold = run.settings.outputs[i]->HoldLastPictureNs();
    if (hold > longest) longest = hold;
  }
  return longest;
}

// The keys given, then Enter for each set-up prompt they leave unanswered,
// in the host program's words: keys that answer every prompt.
std::string AnsweringKeysWords(const RunSettings& settings) {
  std::vector<KeyPress> keys = settings.keys;
  int answered = 0;
  for (const KeyPress& press : keys) answered += press.first == '\r';
  for (; answered < kSetUpPromptCount; ++answered) keys.push_back({'\r', 0});
  const std::string list = KeyListText(keys);
  return settings.keys_words ? settings.keys_words(list) : list;
}

// The data folder, before anything else is made; false with the line.
bool CheckDataFolder(const std::string& folder) {
  if (folder.empty()) return true;
  std::error_code error;
  if (std::filesystem::is_directory(folder, error)) return true;
  SayLine("the data folder %s %s", folder.c_str(),
          std::filesystem::exists(folder, error) ? "is not a folder" : "does not exist");
  return false;
}

// Two outputs on one path would leave one of them lost; false with the line.
bool CheckOutputTargets(const std::vector<std::unique_ptr<Output>>& outputs) {
  std::vector<std::filesystem::path> targets;
  for (const std::unique_ptr<Output>& output : outputs) {
    const std::string target = output->Target();
    if (target.empty()) continue;
    std::error_code error;
    const std::filesystem::path path = NormalPath(target);
    for (const std::filesystem::path& other : targets) {
      if (other == path || std::filesystem::equivalent(other, path, error)) {
        SayLine("two outputs would write %s", target.c_str());
        return false;
      }
    }
    targets.push_back(path);
  }
  return true;
}

// Whether every output lets the run seek while it is written; the line for
// a seek refused because of them.
bool OutputsTakeSeeks(const std::vector<std::unique_ptr<Output>>& outputs) {
  for (const std::unique_ptr<Output>& output : outputs) {
    if (!output->TakesSeeks()) return false;
  }
  return true;
}
std::string SeekRefusal(const std::vector<std::unique_ptr<Output>>& outputs) {
  std::string targets;
  for (const std::unique_ptr<Output>& output : outputs) {
    if (output->TakesSeeks() || output->Target().empty()) continue;
    targets += (targets.empty() ? "" : ", ") + output->Target();
  }
  return "no seeking while the run writes its outputs" +
         (targets.empty() ? std::string() : " (" + targets + ")") + ": each stays whole";
}

// The intro's own message stands as it is; this line says which files did
// not open, why, and where they were looked for.
void ReportMissingDataFiles(const RunSettings& settings) {
  const std::vector<UnopenedDataFile> files = DataFilesNotOpened();
  if (files.empty()) return;
  if (settings.missing_data_hint) {
    SayLine("%s", settings.missing_data_hint(files).c_str());
    return;
  }
  SayLine("%s in %s", UnopenedDataFilesLine(files).c_str(),
          NormalPath(settings.data_directory).c_str());
}

// One line for what the outputs' starts removed that killed runs had left:
// the first few paths, then how many more.
void ReportLeftoversRemoved(const std::vector<std::unique_ptr<Output>>& outputs, size_t begun) {
  std::vector<std::string> removed;
  for (size_t i = 0; i < begun; ++i) {
    for (const std::string& path : outputs[i]->LeftoversRemoved()) {
      removed.push_back(NormalPath(path).string());
    }
  }
  if (removed.empty()) return;
  constexpr size_t kNamed = 4;
  std::string line;
  for (size_t i = 0; i < removed.size() && i < kNamed; ++i) {
    line += (i > 0 ? ", " : "") + removed[i];
  }
  if (removed.size() > kNamed) {
    SayLine("removed what runs killed before their end had left: %s and %zu others", line.c_str(),
            removed.size() - kNamed);
  } else {
    SayLine("removed what runs killed before their end had left: %s", line.c_str());
  }
}

// The machine as a DOS prompt leaves it after CLS, the outputs, then the
// host; false with the exit code when one of them cannot be had.
bool StartRun(ActiveRun& run, int& exit_code) {
  RunSettings& settings = run.settings;
  exit_code = kExitUsage;
  ResetRun();
  StartTimeline(run.host, OutputsTakeSeeks(settings.outputs), SeekRefusal(settings.outputs),
                TapSoundAgain);
  if (!CheckDataFolder(settings.data_directory)) return false;
  SetDataDirectory(settings.data_directory);
  if (!CheckOutputTargets(settings.outputs)) return false;
  if (settings.before_outputs) settings.before_outputs();
  AddRetraceHook(OnRetrace);
  std::string error;
  for (const std::unique_ptr<Output>& output : settings.outputs) {
    ++run.outputs_begun;
    const bool started = output->Start(error, OutputStopAsked);
    if (!started || run.outputs_begun == settings.outputs.size()) {
      ReportLeftoversRemoved(settings.outputs, run.outputs_begun);
    }
    if (!started) {
      SayLine("%s", error.c_str());
      // A start broken off by a signal (the video's encoder probe) ends as
      // the signal does.
      if (EndRequest request; ProgramEndRequested(request)) exit_code = request.exit_code;
      return false;
    }
  }
  // Retrace 0, at the start of the program, shows the start-up screen.
  if (!settings.outputs.empty()) {
    TakePicture(*run.picture);
    for (const std::unique_ptr<Output>& output : settings.outputs) {
      output->Retrace(LastShownRetrace(), *run.picture);
    }
  }
  for (const std::unique_ptr<Output>& output : settings.outputs) {
    if (output->TakesSound()) {
      AddSoundTap(OnSound);
      run.sound_tapped = true;
      break;
    }
  }
  const HostModule& host = run.host;
  if (!OpenHost(host, settings.display, error)) {
    const std::string hint = settings.no_display_hint
                                 ? "; " + settings.no_display_hint(AnsweringKeysWords(settings))
                                 : "";
    SayLine("%s%s", error.c_str(), hint.c_str());
    exit_code = kExitNoDisplay;
    return false;
  }
  run.host_open = true;
  // Without a keyboard a key wait with no script left ends the run; with
  // one the keyboard takes over when the script is used up.
  if (!host.has_keyboard || settings.have_key_script) {
    SetKeyScript(settings.keys, host.has_keyboard ? nullptr : OnKeysUsedUp, settings.key_delay_ms);
  }
  exit_code = kExitNormal;
  return true;
}

// The end of the run, whatever ended the intro, step by step; with
// seek_again when a seek took the intro back from its last picture (the
// host stays open and the end comes again later).
int FinishRun(ActiveRun& run, int exit_code, bool& seek_again) {
  RunSettings& settings = run.settings;
  const HostModule& host = run.host;
  // The intro's exit handlers: the sound driver is released.
  Guarded(run, [] { RunExitHandlers(); });
  // The last picture, which no retrace follows, into the outputs of
  // pictures; a run cut short keeps none.
  FinishOutputs(run, Output::Finishing::kAtLastPicture);
  // A video keeps the last picture up for a moment, as the screen did
  // (unless the run is cut short meanwhile).
  if (const int64_t hold = LastPictureHoldNs(run); hold > 0 && !CutShort(run)) {
    Guarded(run, [&] { LetClockRunTo(ClockNowNs() + hold); });
  }
  // The sound up to the last moment, then the outputs made of it.
  Guarded(run, [&] {
    FinishSoundStream(ClockNowNs());
    StopSound(run);
  });
  FinishOutputs(run, Output::Finishing::kAfterSound);
  // What a DOS prompt would show, what the outputs say, then what went
  // wrong, each in one line.
  if (settings.leave_behind && !run.left_behind) Guarded(run, [&] { settings.leave_behind(); });
  run.left_behind = true;
  for (size_t i = 0; i < run.outputs_begun; ++i) {
    const std::string summary = settings.outputs[i]->Summary();
    if (!summary.empty()) std::printf("%s\n", summary.c_str());
  }
  std::fflush(stdout);
  EndRequest request;
  const bool requested = ProgramEndRequested(request);
  // A window closed with nothing to keep is the usual way out of it.
  if (requested && (request.exit_code != kExitNormal || run.outputs_begun > 0)) {
    SayLine("stopped by %s; nothing unfinished was kept", request.by);
  } else if (run.keys_ran_out) {
    SayLine(
        "the scripted keys ran out while the intro waits for a key "
        "(%s answers every prompt)%s",
        AnsweringKeysWords(settings).c_str(),
        run.outputs_begun > 0 ? "; nothing unfinished was kept" : "");
  }
  std::string why;
  const bool output_failed = AnOutputFailed(run, why);
  if (output_failed) SayLine("%s", why.c_str());
  const bool faulted = !run.fault.empty();
  if (faulted) {
    SayLine("the run failed inside (%s); nothing unfinished was kept", run.fault.c_str());
  }
  if (!run.missing_files_told) Guarded(run, [&] { ReportMissingDataFiles(settings); });
  run.missing_files_told = true;
  if (requested) {
    exit_code = request.exit_code;
  } else if (output_failed || faulted) {
    exit_code = kExitOutputFailed;
  }
  // The host shows the end and holds the last picture until the viewer is
  // done with it.
  if (run.host_open) {
    if (host.ended) Guarded(run, [&] { host.ended(exit_code); });
    if (settings.hold_last_picture) {
      // Outputs finished: no seek takes the intro back.
      SetHoldingLastPicture(run.outputs_begun == 0 && run.fault.empty());
      Guarded(run, [] { HoldLastPicture(); });
      seek_again = SeekAsked() && !ProgramEndRequested();
      SetHoldingLastPicture(false);
      if (seek_again) return exit_code;
    }
    Guarded(run, [] { CloseHost(); });
    run.host_open = false;
  }
  // A signal while the picture was held, a fault of the host's own steps,
  // or a screenshot that failed; a quiet end asked for (the window closed)
  // changes nothing of that.
  if (ProgramEndRequested(request) && request.exit_code != kExitNormal) return request.exit_code;
  if (!faulted && !run.fault.empty()) {
    SayLine("the host failed at the end (%s)", run.fault.c_str());
    return kExitOutputFailed;
  }
  if (host.failed && host.failed()) return kExitOutputFailed;
  return exit_code;
}

// The intro from the start, or on its way to a moment sought: the machine
// started again, the answers to be typed, the intro run unseen.
void RestartIntro() {
  ParkSoundDevice();
  RestartRun();
  AddRetraceHook(OnRetrace);
  BeginSeekReplay();
}

// The intro, started again for every seek, until it ends.
void PlayIntro(int& exit_code) {
  SetIntroRunning(true);
  for (;;) {
    try {
      InitTextConsole();
      InitTrigTables();
      RunIntro();
    } catch (const ProgramEnd& end) {
      exit_code = end.exit_code;
      break;
    } catch (const SeekRestart&) {
      RestartIntro();
    } catch (...) {
      SetIntroRunning(false);
      throw;
    }
  }
  SetIntroRunning(false);
  NoteIntroEnded();
}
}  // namespace

int Run(RunSettings& settings) {
  ActiveRun run(settings, settings.host ? *settings.host : HeadlessHost());
  active = &run;
  int exit_code = kExitNormal;
  bool started = false;
  Guarded(run, [&] { started = StartRun(run, exit_code); });
  if (!started && run.fault.empty()) {
    // Refused before the intro starts: nothing of the run is kept.
    DiscardOutputs(run);
    if (run.host_open) Guarded(run, [] { CloseHost(); });
  } else {
    for (bool seek_again = true; seek_again;) {
      seek_again = false;
      if (started) Guarded(run, [&] { PlayIntro(exit_code); });
      // Ended (or stopped) on the way to a moment sought: the host takes
      // over where the intro stands.
      if (SeekReplaying()) {
        Guarded(run, [&] {
          const int64_t sound_frame = LandAtTheEnd();
          TellOutputsSeeked(run, LastShownRetrace() + 1, sound_frame);
        });
      }
      try {
        exit_code = FinishRun(run, exit_code, seek_again);
      } catch (...) {
        // Out of the end's own bookkeeping: nothing of the run is kept.
        DiscardOutputs(run);
        if (run.host_open) Guarded(run, [] { CloseHost(); });
        SayLine("the run failed at its end; nothing was kept");
        exit_code = kExitOutputFailed;
        seek_again = false;
      }
      if (seek_again) Guarded(run, [] { RestartIntro(); });
    }
  }
  StopTimeline();
  active = nullptr;
  return exit_code;
}
