/*
 * Draws one terminal line that is overwritten in place. update() shows the recording's progress
 * until begin_step() names a step; from then on only tick() draws, until clear() ends the step and
 * wipes the line. Both go through due(), which limits the redraws.
 */
#include "record/progress_bar.h"

#include <algorithm>

namespace record {

std::string ProgressLine(int64_t virtual_us, int64_t expected_us, double wall_seconds, int width) {
    // Never claims to be done before it is: the show's length is only an expectation.
    const double fraction =
        expected_us > 0 ? std::clamp(double(virtual_us) / double(expected_us), 0.0, 0.99) : 0.0;
    // Rounded down, so with the fraction held at 0.99 a bar of 30 has at most 29 marks filled.
    const int filled = static_cast<int>(fraction * width);
    // Appended piece by piece: GCC 12 warns falsely (-Wrestrict) on "[" + std::string.
    std::string line(1, '[');
    line.append(size_t(filled), '#').append(size_t(width - filled), '.').push_back(']');
    char figures[64];
    const double virtual_s = virtual_us / 1e6;
    // With no wall time elapsed there is no speed to divide out, so that figure is left off.
    if (wall_seconds > 0) {
        std::snprintf(figures, sizeof figures, " %3d%%  %6.1f s  %5.1fx", int(fraction * 100),
                      virtual_s, virtual_s / wall_seconds);
    } else {
        std::snprintf(figures, sizeof figures, " %3d%%  %6.1f s", int(fraction * 100), virtual_s);
    }
    return line + figures;
}

ProgressBar::ProgressBar(std::FILE* out, int64_t expected_us)
    : out_(out), expected_us_(expected_us), start_(std::chrono::steady_clock::now()) {}

ProgressBar::~ProgressBar() {
    clear();
}

bool ProgressBar::due(std::chrono::steady_clock::time_point now) {
    // With nothing on the screen the wait is skipped, so the first line appears at once.
    if (drawn_ && now - last_draw_ < std::chrono::milliseconds(100)) return false;
    last_draw_ = now;
    return true;
}

void ProgressBar::draw(const std::string& line) {
    // Return to the line's start and erase it first, or a shorter text would leave the old one's
    // tail.
    std::fprintf(out_, "\r\x1b[K%s", line.c_str());
    std::fflush(out_);
    drawn_ = true;
}

void ProgressBar::update(int64_t virtual_us) {
    const auto now = std::chrono::steady_clock::now();
    // The step is tested before due(), which would otherwise record a draw that never happens.
    if (!step_.empty() || !due(now)) return;
    const double wall_seconds = std::chrono::duration<double>(now - start_).count();
    draw("recording " + ProgressLine(virtual_us, expected_us_, wall_seconds, 30));
}

void ProgressBar::begin_step(const std::string& what) {
    step_ = what;
    step_start_ = std::chrono::steady_clock::now();
    last_draw_ = {};  // drawn at once
    tick();
}

void ProgressBar::tick() {
    const auto now = std::chrono::steady_clock::now();
    if (step_.empty() || !due(now)) return;
    char seconds[32];
    std::snprintf(seconds, sizeof seconds, "  %.1f s",
                  std::chrono::duration<double>(now - step_start_).count());
    draw("finishing " + step_ + seconds);
}

void ProgressBar::clear() {
    step_.clear();
    // Nothing is written if no line is showing, so the destructor can follow an earlier clear().
    if (!drawn_) return;
    std::fprintf(out_, "\r\x1b[K");
    std::fflush(out_);
    drawn_ = false;
}

}  // namespace record
