// What a run leaves behind (a frame dump, a WAV, a video, the page's picture
// log), behind one interface. An output is fed, it hooks nothing: the run
// starts it, gives it every retrace with its picture and every block of
// sound it asks for, asks whether it failed, and tells it at the end to keep
// what it wrote or to discard it. Its state is its own: a new object is a
// new output, and one destroyed unfinished leaves nothing behind.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "platform/picture.h"

// True once the run is to end (a signal): an output's long wait (the video's
// encoder probe, an encoder that takes no more) breaks off.
using StopAsked = bool (*)();

class Output {
 public:
  // When the run finishes the output: at the last picture, which no retrace
  // follows (before a held tail and the end of the sound), or once the
  // sound stream has ended.
  enum class Finishing { kAtLastPicture, kAfterSound };

  virtual ~Output() = default;

  // The file or folder it writes ("" for none): no two outputs of a run
  // may name the same one.
  virtual std::string Target() const { return ""; }
  // Before the intro starts, with the clock at retrace 0; false with one
  // line saying why (the run then ends with the exit code 64 and discards
  // the outputs started before). stop_asked stays valid for the run.
  virtual bool Start(std::string& error, StopAsked stop_asked) = 0;
  // Every retrace the display shows, in order from retrace 0 (the start-up
  // screen) on, with what it shows, after the host has shown it.
  virtual void Retrace(int64_t retrace, const DisplayedPicture& picture) {
    (void)retrace;
    (void)picture;
  }
  // Whether Sound is to be called. Asking for it makes the stream mixed
  // even when nobody hears it.
  virtual bool TakesSound() const { return false; }
  // Every block of the sound stream in order, on the device's thread when
  // a device pulls: it copies and returns.
  virtual void Sound(const int16_t* frames, int frame_count) {
    (void)frames;
    (void)frame_count;
  }
  virtual Finishing WhenFinished() const { return Finishing::kAfterSound; }
  // How long the last picture is to stay (on the clock) before the sound
  // ends, for an output that shows it for a while: the longest of the
  // outputs' wins. Not held for a run cut short.
  virtual int64_t HoldLastPictureNs() const { return 0; }
  // For an output finished at the last picture, before it is kept: what
  // the display shows at the end, stamped with the retrace that would show
  // it (no retrace follows the end).
  virtual void LastPicture(int64_t retrace, const DisplayedPicture& picture) {
    (void)retrace;
    (void)picture;
  }
  // Its own failure on the way, from any of its threads (the first one
  // ends the run at the next retrace): true with its one line.
  virtual bool Failed(std::string& why) const {
    (void)why;
    return false;
  }
  // Ends the output: with keep, completes it and puts it in place (false
  // when that failed, which Failed then tells, or when the run was asked to
  // stop meanwhile); without, removes what it wrote. Called once, also for
  // an output whose Start failed (and once more, without keep, after a
  // Finish that threw).
  virtual bool Finish(bool keep) = 0;
  // One line for standard output once the run is over ("" for none), e.g.
  // where a kept video went.
  virtual std::string Summary() const { return ""; }
  // Whether the run may seek while it is written (the page's picture log):
  // a file of the whole run is not, and while one is written no seek is
  // taken. One that is is told of each seek.
  virtual bool TakesSeeks() const { return false; }
  // After a seek: the run goes on from the retrace (the next Retrace is
  // that one) and the sound from the stream frame (the next Sound's first).
  virtual void Seeked(int64_t retrace, int64_t sound_frame) {
    (void)retrace;
    (void)sound_frame;
  }
  // What its Start removed that runs killed before their end had left (their
  // scratch files and folders), for the run's one line about them.
  virtual std::vector<std::string> LeftoversRemoved() const { return {}; }
};
