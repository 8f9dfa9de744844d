#pragma once
// A one-line progress bar for a terminal: virtual time recorded against the show's
// expected length, and how many times faster than real time it goes; after the show, the
// step that completes an output and the seconds it has taken so far. Redrawn at most ten
// times a second of wall time; cleared when done.

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <string>

namespace record {

// The bar's text for `width` characters of bar, e.g. "[#####.....]  50%  40.0 s  12.5x".
std::string ProgressLine(int64_t virtual_us, int64_t expected_us, double wall_seconds, int width);

class ProgressBar {
  public:
    ProgressBar(std::FILE* out, int64_t expected_us);
    ~ProgressBar();
    void update(int64_t virtual_us);
    // From now until clear(): "finishing WHAT  N.N s", drawn at once and again by tick().
    void begin_step(const std::string& what);
    void tick();
    void clear();

  private:
    bool due(std::chrono::steady_clock::time_point now);
    void draw(const std::string& line);

    std::FILE* out_;
    int64_t expected_us_;
    std::chrono::steady_clock::time_point start_;
    std::chrono::steady_clock::time_point last_draw_;
    bool drawn_ = false;
    std::string step_;  // the step being waited for, or empty
    std::chrono::steady_clock::time_point step_start_;
};

}  // namespace record
