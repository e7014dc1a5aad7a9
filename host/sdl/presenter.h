// How the window shows the retraces' pictures: drawn into its texture only
// when drawn differently from what is up, and presented by the clock (each
// retrace at its start) or on the display's refreshes (vsync), each showing
// the retrace the display pacing picks.
#pragma once
#include <cstdint>
#include <memory>
#include <vector>

#include "host/sdl/video_driver.h"
#include "platform/pacing.h"
#include "platform/picture.h"

// How many pictures the window has drawn into its texture and how often it
// has put the texture on the screen since it opened (for tests).
struct WindowPresentCounts {
  int64_t drawn = 0;
  int64_t shown = 0;
};
// A present, with the retrace it shows and the clock's time when
// RenderPresent was called and when it returned; on vsync the refresh it
// was meant for, and the end of the intro's wait it was made in (-1 for
// none: a key poll, a present by the clock).
struct WindowPresentTime {
  int64_t retrace;
  int64_t called_ns;
  int64_t returned_ns;
  int64_t refresh_ns = -1;
  int64_t wait_end_ns = -1;
};

class Presenter {
 public:
  // Presents into the display, on vsync when its renderer can; now_ns is
  // the window's real clock.
  Presenter(SdlDisplay& display, int64_t (*now_ns)());

  // Whether the present waits for the display's refreshes.
  bool OnVsync() const { return display_.vsync; }
  // By the clock: the retrace's picture, now, when it changes what is up.
  void PresentNow(int64_t retrace);
  // On vsync: keeps the retrace's picture when it changes what is shown.
  void KeepRetrace(int64_t retrace);
  // On vsync: whether the next refresh has something to show.
  bool PresentWanted() const;
  // On vsync: when the next refresh after now is due (-1 before the first
  // present), and whether it was decided for already.
  int64_t NextRefresh(int64_t now) const;
  bool Decided(int64_t refresh) const { return refresh == decided_refresh_ns_; }
  // On vsync: presents the picture of the retrace the pacer picks for the
  // refresh (-1: the first, a refresh period from now), within a wait of
  // the intro's that ends at wait_end (-1: a key poll). It blocks until the
  // refresh.
  void PresentAtRefresh(int64_t refresh, int64_t wait_end);

  // The window lost or changed its content: the texture is shown again at
  // the next chance.
  void ShowAgain() { show_again_ = true; }
  // The renderer lost its textures (or made new ones): drawn anew.
  void TexturesLost();
  // Shows the texture again now when the window asked for it.
  void ShowAgainIfAsked(int64_t retrace);
  // The clock jumped (a seek, a pause ended; call it with the clock set):
  // what was kept for the refreshes and the refreshes' times on the clock
  // are forgotten; what is up stays until the next picture.
  void ClockJumped();
  // On vsync: the newest retrace kept, now, when it changes what is up (a
  // paused run, whose refreshes show nothing new otherwise).
  void PresentNewestKept();

  WindowPresentCounts Counts() const { return counts_; }
  void SetLog(std::vector<WindowPresentTime>* log) { log_ = log; }

 private:
  void ShowTexture(int64_t retrace);
  void ShowPicture(const DisplayedPicture& picture, BlinkPhase phase, int64_t retrace);

  SdlDisplay& display_;
  int64_t (*now_ns_)();
  // The picture in the window's texture, with the phase it was drawn in.
  ShownPicture texture_;
  int64_t texture_retrace_ = -1;
  bool show_again_ = false;
  std::vector<uint32_t> pixels_;
  std::unique_ptr<DisplayedPicture> taken_;
  WindowPresentCounts counts_;
  std::vector<WindowPresentTime>* log_ = nullptr;
  // What the present being made is for, for the log.
  int64_t aimed_refresh_ns_ = -1;
  int64_t wait_end_ns_ = -1;

  // On vsync: each retrace's picture is kept when it changes what the
  // display shows; at each refresh the pacer picks the retrace.
  RefreshPacer pacer_;
  RecentPictures changes_{4};
  int64_t last_present_ns_ = 0;
  // The refresh last decided for, presented or found to need nothing.
  int64_t decided_refresh_ns_ = -1;
};
