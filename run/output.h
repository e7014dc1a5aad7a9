// What a run leaves behind (a frame dump, a WAV, a video, the page's picture
// log), behind one interface: the run starts each, shows it every retrace
// and every block of sound it asks for, and finishes it, keeping what it
// wrote or discarding it.
#pragma once
#include <cstdint>
#include <string>

class Output {
 public:
  // When the run finishes the output: at the last picture, which no retrace
  // follows (before a held tail and the end of the sound), or once the
  // sound stream has ended.
  enum class Finishing { kAtLastPicture, kAfterSound };

  virtual ~Output() = default;

  // Before the intro starts, with the clock at retrace 0 and the start-up
  // screen shown; false with one line saying why (the run then ends with
  // the exit code 64 and discards the outputs started before).
  virtual bool Start(std::string& error) = 0;
  // The file or folder it writes ("" for none): no two outputs of a run
  // may name the same one.
  virtual std::string Target() const { return ""; }
  // Every retrace the display shows, after the host has shown it.
  virtual void Retrace(int64_t retrace) { (void)retrace; }
  // Whether Sound is to be called. Asking for it makes the stream mixed
  // even when nobody hears it.
  virtual bool TakesSound() const { return false; }
  // Every block of the sound stream in order, on the device's thread when
  // a device pulls.
  virtual void Sound(const int16_t* frames, int frame_count) {
    (void)frames;
    (void)frame_count;
  }
  virtual Finishing WhenFinished() const { return Finishing::kAfterSound; }
  // How long the last picture is to stay (on the clock) before the sound
  // ends, for an output that shows it for a while: the longest of the
  // outputs' wins. Not held for a run cut short.
  virtual int64_t HoldLastPictureNs() const { return 0; }
  // A failure on the way (the first one ends the run at the next retrace):
  // true with its one line.
  virtual bool Failed(std::string& why) const {
    (void)why;
    return false;
  }
  // Ends the output: with keep, completes it and puts it in place (false
  // when that failed, which Failed then tells); without, removes what it
  // wrote. Called once, also for an output whose Start failed (and once
  // more, without keep, after a Finish that threw).
  virtual bool Finish(bool keep) = 0;
  // One line for standard output once the run is over ("" for none), e.g.
  // where a kept video went.
  virtual std::string Summary() const { return ""; }
};
