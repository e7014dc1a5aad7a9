// The window's presenter: the texture drawn from the pictures (a text
// screen only in the rows it changes), shown in the largest 4:3 area of the
// window, by the clock or on the refreshes the pacer follows.
#include "host/sdl/presenter.h"

Presenter::Presenter(SdlDisplay& display, int64_t (*now_ns)())
    : display_(display),
      now_ns_(now_ns),
      pixels_(kTextPixelWidth * kTextPixelHeight, 0),
      taken_(std::make_unique<DisplayedPicture>()) {
  pacer_.Reset();
  pacer_.SetExpectedPeriod(display.refresh_ns);
}

void Presenter::ShowTexture(int64_t retrace) {
  const bool graphics = texture_.Picture().mode == DisplayMode::kGraphics;
  SDL_Texture* texture = graphics ? display_.graphics_texture : display_.text_texture;
  SDL_Renderer* renderer = display_.renderer;
  // The picture fills the largest 4:3 area of the window, with black bars.
  int width = 0, height = 0;
  Sdl().GetRendererOutputSize(renderer, &width, &height);
  SDL_Rect area{0, 0, width, height};
  if (width * 3 > height * 4) {
    area.w = height * 4 / 3;
    area.x = (width - area.w) / 2;
  } else {
    area.h = width * 3 / 4;
    area.y = (height - area.h) / 2;
  }
  // Black bars where the picture leaves some of the window.
  if (area.w != width || area.h != height) {
    Sdl().SetRenderDrawColor(renderer, 0, 0, 0, 255);
    Sdl().RenderClear(renderer);
  }
  Sdl().RenderCopy(renderer, texture, nullptr, &area);
  const int64_t called = now_ns_();
  Sdl().RenderPresent(renderer);
  const int64_t returned = now_ns_();
  // On vsync the present returns at the flip: the refresh's time.
  if (display_.vsync) pacer_.FollowRefresh(returned);
  if (log_) log_->push_back({retrace, called, returned, aimed_refresh_ns_, wait_end_ns_});
  aimed_refresh_ns_ = wait_end_ns_ = -1;
  last_present_ns_ = returned;
  show_again_ = false;
  ++counts_.shown;
}

// Puts the picture into the texture unless it is there already, and shows
// it when it was new or the window asks for it.
void Presenter::ShowPicture(const DisplayedPicture& picture, BlinkPhase phase, int64_t retrace) {
  if (!texture_.DrawnDifferently(picture, phase)) {
    if (show_again_) ShowTexture(retrace);
    return;
  }
  if (picture.mode == DisplayMode::kGraphics) {
    RenderGraphicsPixels(picture.pixels, picture.palette, pixels_.data());
    Sdl().UpdateTexture(display_.graphics_texture, nullptr, pixels_.data(), kScreenWidth * 4);
  } else {
    // A text screen over the one in the texture (the blink, the cursor, a
    // line typed) draws and uploads only the rows it changes.
    TextRowSpan rows{0, kTextRows - 1};
    if (texture_.Showing() && texture_.Picture().mode == DisplayMode::kText) {
      rows = TextRowsDrawnDifferently(texture_.Picture(), texture_.Phase(), picture, phase);
    }
    if (rows.first <= rows.last) {
      RenderTextRows(picture.cells, picture.cursor, phase, rows.first, rows.last, pixels_.data());
      const SDL_Rect changed{0, rows.first * 16, kTextPixelWidth,
                             (rows.last - rows.first + 1) * 16};
      Sdl().UpdateTexture(display_.text_texture, &changed,
                          pixels_.data() + changed.y * kTextPixelWidth, kTextPixelWidth * 4);
    }
  }
  texture_.Show(picture, phase);
  ++counts_.drawn;
  ShowTexture(retrace);
}

void Presenter::PresentNow(int64_t retrace) {
  TakePicture(*taken_);
  ShowPicture(*taken_, BlinkPhaseAt(retrace), retrace);
}

void Presenter::KeepRetrace(int64_t retrace) {
  TakePicture(*taken_);
  changes_.Keep(retrace, *taken_, BlinkPhaseAt(retrace));
}

bool Presenter::PresentWanted() const {
  const RecentPictures::Kept* newest = changes_.Newest();
  return show_again_ || !texture_.Showing() || (newest ? newest->retrace : -1) != texture_retrace_;
}

int64_t Presenter::NextRefresh(int64_t now) const {
  if (pacer_.RefreshPeriodNs() > 0) return pacer_.NextRefreshAfter(now);
  if (last_present_ns_ <= 0) return -1;
  const int64_t period = display_.refresh_ns;
  return last_present_ns_ + ((now - last_present_ns_) / period + 1) * period;
}

void Presenter::PresentAtRefresh(int64_t refresh, int64_t wait_end) {
  decided_refresh_ns_ = refresh;
  aimed_refresh_ns_ = refresh >= 0 ? refresh : now_ns_() + display_.refresh_ns;
  wait_end_ns_ = wait_end;
  const RecentPictures::Kept* change = changes_.For(pacer_.RetraceForNextRefresh(now_ns_()));
  if (!change) return;
  if (texture_.Showing() && change->retrace == texture_retrace_ && !show_again_) {
    aimed_refresh_ns_ = wait_end_ns_ = -1;
    return;
  }
  texture_retrace_ = change->retrace;
  ShowPicture(*change->picture, change->phase, change->retrace);
  aimed_refresh_ns_ = wait_end_ns_ = -1;
}

void Presenter::TexturesLost() {
  texture_.Forget();
  show_again_ = true;
}

void Presenter::ShowAgainIfAsked(int64_t retrace) {
  if (show_again_) ShowTexture(retrace);
}

void Presenter::ClockJumped() {
  pacer_.Reset();
  pacer_.SetExpectedPeriod(display_.refresh_ns);
  changes_.Forget();
  // The refreshes follow on from now, as after a present, until the pacer
  // finds them again.
  last_present_ns_ = now_ns_();
  decided_refresh_ns_ = -1;
  texture_retrace_ = -1;
}

void Presenter::PresentNewestKept() {
  const RecentPictures::Kept* newest = changes_.Newest();
  if (!newest || newest->retrace == texture_retrace_) {
    ShowAgainIfAsked(texture_retrace_);
    return;
  }
  texture_retrace_ = newest->retrace;
  ShowPicture(*newest->picture, newest->phase, newest->retrace);
}
