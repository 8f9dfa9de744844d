// The window as a person sees it: the show on the virtual clock in a real X11 window,
// screenshots of the X screen taken with ImageMagick's import at chosen moments. Runs
// only where the e2e test vga_window.sh asks for it, under its own Xvfb server.

#include <SDL.h>
#include <gtest/gtest.h>
#include <png.h>
#include <unistd.h>

#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "pc/frame.h"
#include "pc/machine.h"
#include "show/program.h"
#include "window/vga_window.h"
#include "window/window_presenter.h"
#include "window/window_program.h"

namespace {

constexpr char kShotsVariable[] = "VELVET_XVFB_SHOTS";

struct Shot {
    int width = 0, height = 0;
    std::vector<pc::Rgb8> pixels;
    pc::Rgb8 at(int x, int y) const { return pixels[y * width + x]; }
};

// The picture's area (inside any bars) of a screenshot of the whole X screen.
Shot TakeShot(SDL_Window* window, const std::string& path) {
    usleep(300'000);  // let the X server finish the last present
    const std::string command = "import -window root " + path;
    EXPECT_EQ(std::system(command.c_str()), 0) << command;
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    Shot root, shot;
    if (!png_image_begin_read_from_file(&image, path.c_str())) return shot;
    image.format = PNG_FORMAT_RGB;
    root.width = image.width;
    root.height = image.height;
    root.pixels.resize(root.width * root.height);
    if (!png_image_finish_read(&image, nullptr, root.pixels.data(), 0, nullptr)) return shot;
    int x0, y0, width, height;
    SDL_GetWindowPosition(window, &x0, &y0);
    SDL_GetWindowSize(window, &width, &height);
    const picture::SharpScaling picture = picture::FitSharp4x3(width, height);
    shot.width = picture.width;
    shot.height = picture.height;
    for (int y = 0; y < shot.height; ++y)
        for (int x = 0; x < shot.width; ++x)
            shot.pixels.push_back(root.at(x0 + picture.x + x, y0 + picture.y + y));
    return shot;
}

bool IsWhite(pc::Rgb8 c) {
    return c.red > 200 && c.green > 200 && c.blue > 200;
}
bool IsBlack(pc::Rgb8 c) {
    return c.red < 8 && c.green < 8 && c.blue < 8;
}

// The longest run of white pixels in any row.
int LongestWhiteRun(const Shot& shot) {
    int longest = 0;
    for (int y = 0; y < shot.height; ++y) {
        int run = 0;
        for (int x = 0; x < shot.width; ++x) {
            run = IsWhite(shot.at(x, y)) ? run + 1 : 0;
            longest = std::max(longest, run);
        }
    }
    return longest;
}

// Runs `action` at the first VGA frame whose screen satisfies `condition`.
class WhenScreen final : public pc::TimeListener {
  public:
    WhenScreen(pc::Machine& machine, std::function<bool(const pc::Frame&)> condition,
               std::function<void(const pc::Frame&)> action)
        : machine_(machine), condition_(std::move(condition)), action_(std::move(action)) {
        listening_ = machine_.add_time_listener(this);
    }
    int64_t next_due_us() const override {
        return done_ ? INT64_MAX : picture::VgaFrameStartUs(next_frame_);
    }
    void run_due(int64_t now_us) override {
        next_frame_ = picture::VgaFrameAt(now_us) + 1;
        const pc::Frame frame = pc::SampleFrame(machine_.vga());
        if (!condition_(frame)) return;
        done_ = true;
        action_(frame);
    }

  private:
    pc::Machine& machine_;
    pc::Subscription listening_;
    std::function<bool(const pc::Frame&)> condition_;
    std::function<void(const pc::Frame&)> action_;
    int64_t next_frame_ = 0;
    bool done_ = false;
};

// Disabled in the plain unit run: e2e.vga_window runs it under Xvfb with its screenshots.
TEST(WindowOnXvfb, DISABLED_ShowsTheUnbrokenLineAndTheClosingLineInItsColours) {
    const char* shots = std::getenv(kShotsVariable);
    if (!shots) GTEST_SKIP() << "run by e2e.vga_window under Xvfb";
    std::string error;
    auto window = window::VgaWindow::open(window::kWindowTitle, error);
    ASSERT_TRUE(window) << error;

    pc::VirtualClock clock;
    pc::Machine machine(clock);
    window::WindowPresenter presenter(machine, *window, window::WindowPresenter::Pacing::kInStep);

    // The line across row 12 while it is being wiped from the left.
    int line_cells = 0;
    Shot line_shot;
    WhenScreen line(
        machine,
        [](const pc::Frame& frame) {
            return frame.cell(0, 11).character == ' ' && frame.cell(79, 11).character == 0xC4 &&
                   frame.cell(40, 11).character == 0xC4;
        },
        [&](const pc::Frame& frame) {
            for (int column = 0; column < 80; ++column)
                line_cells += frame.cell(column, 11).character == 0xC4;
            line_shot = TakeShot(window->sdl_window(), std::string(shots) + "/line.png");
        });
    ASSERT_EQ(show::RunVelvet1(machine), 0);
    const Shot closing = TakeShot(window->sdl_window(), std::string(shots) + "/closing.png");

    // 9 pixels a cell: one unbroken white run over every cell of the line; a blank ninth
    // column would cut it at every cell.
    ASSERT_GT(line_shot.width, 720) << "a window smaller than the text mode";
    const int expected_run = line_cells * 9 * line_shot.width / 720;
    EXPECT_GT(line_cells, 10);
    EXPECT_NEAR(LongestWhiteRun(line_shot), expected_run, 4) << line_cells << " cells";

    // The closing line: green and light green in exactly the VGA's colours in the top
    // text row, everything below it black.
    ASSERT_EQ(closing.width, line_shot.width);
    int green = 0, light_green = 0, other = 0;
    const int text_row_px = closing.height / 25;
    for (int y = 0; y < text_row_px; ++y)
        for (int x = 0; x < closing.width; ++x) {
            const pc::Rgb8 c = closing.at(x, y);
            green += c == pc::Rgb8{0x00, 0xAA, 0x00};
            light_green += c == pc::Rgb8{0x55, 0xFF, 0x55};
            other += c.red > c.green || c.blue > c.green;
        }
    EXPECT_GT(green, 1000);
    EXPECT_GT(light_green, 100);  // the three ■ between the pieces
    EXPECT_EQ(other, 0) << "only greens and their blends with black";
    int lit_below = 0;
    for (int y = text_row_px + 2; y < closing.height; ++y)
        for (int x = 0; x < closing.width; ++x) lit_below += !IsBlack(closing.at(x, y));
    EXPECT_EQ(lit_below, 0);
}

}  // namespace
