#pragma once
// The show on the page's canvas, drawn into the same 720x400 picture the window and the
// recorder use and handed to the page only when it changed. In real time the presenter
// wakes at a VGA frame only when there is something new to see: a change to the screen
// since the last picture, or a blink phase flip on a screen that has something blinking.
// On the virtual clock the owner asks for a picture now and then, which is all anyone
// can see of a show at full speed.

#include <cstdint>
#include <functional>
#include <vector>

#include "pc/machine.h"
#include "picture/render_cache.h"
#include "picture/screen_image.h"

namespace web {

class CanvasPresenter final : public pc::TimeListener {
  public:
    enum class Pace { kWhenChanged, kOnRequest };

    CanvasPresenter(pc::Machine& machine, Pace pace);
    CanvasPresenter(const CanvasPresenter&) = delete;
    CanvasPresenter& operator=(const CanvasPresenter&) = delete;

    int64_t next_due_us() const override;
    void run_due(int64_t now_us) override;
    void passed_to(int64_t time_us) override { passed_us_ = time_us; }

    // The screen as it is at the machine's time, if it changed since the last picture.
    void show_now();
    // Draws `image`, whatever was shown before.
    void present(const picture::ScreenImage& image);
    // Pictures handed to the page.
    int64_t pictures() const { return pictures_; }
    // Runs at each wake that showed a picture, with the show's time: what else is due
    // soon can go along, rather than wake the page on its own.
    void set_after_picture(std::function<void(int64_t now_us)> after) {
        after_picture_ = std::move(after);
    }

  private:
    void show_frame(int64_t vga_frame);

    pc::Machine& machine_;
    pc::Subscription frames_;
    int64_t next_frame_;
    mutable int64_t change_seen_us_ = -1;  // when a change not yet shown was first seen
    int64_t passed_us_ = 0;                // the last wait the show went past without waking
    picture::RenderCache cache_{picture::RenderCache::Kind::kImage};
    bool blinks_ = false;  // the last picture has a visible cursor or blinking characters
    std::vector<uint8_t> rgba_;
    int64_t pictures_ = 0;
    std::function<void(int64_t)> after_picture_;
};

}  // namespace web
