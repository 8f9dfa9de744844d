// The least an SDL2 program showing the window's pictures must cost: a 720x400 streaming
// texture, a new picture at a given rate through a moving 16-colour palette, scaled to
// a 4:3 window as it is presented, and a sound device open playing silence. The
// window's bench runs it beside velvet1-vga and prints their CPU side by side.
// Usage: velvet_sdl_yardstick [SECONDS [PICTURES_PER_SECOND]]
// Prints "frames N" and "wall_us N" on stdout at the end.

#include <SDL.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

namespace {

constexpr int kWidthPx = 720;
constexpr int kHeightPx = 400;

void Silence(void*, Uint8* stream, int bytes) {
    std::memset(stream, 0, size_t(bytes));
}

}  // namespace

int main(int argc, char** argv) {
    const double seconds = argc > 1 ? std::atof(argv[1]) : 74.0;
    const double rate_hz = argc > 2 ? std::atof(argv[2]) : 23.2;
    if (seconds <= 0 || rate_hz <= 0) {
        std::fprintf(stderr, "usage: %s [SECONDS [PICTURES_PER_SECOND]]\n", argv[0]);
        return 2;
    }
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    // Without a GPU the cheapest way to the screen is SDL's own software renderer.
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    if (SDL_Init(SDL_INIT_VIDEO | SDL_INIT_AUDIO) != 0) {
        std::fprintf(stderr, "SDL_Init: %s\n", SDL_GetError());
        return 1;
    }
    SDL_AudioSpec want{};
    want.freq = 48'000;
    want.format = AUDIO_S16SYS;
    want.channels = 2;
    want.samples = 1024;
    want.callback = Silence;
    const SDL_AudioDeviceID audio = SDL_OpenAudioDevice(nullptr, 0, &want, nullptr, 0);
    if (audio == 0) std::fprintf(stderr, "no sound device: %s\n", SDL_GetError());
    if (audio != 0) SDL_PauseAudioDevice(audio, 0);

    SDL_Window* window = SDL_CreateWindow("yardstick", SDL_WINDOWPOS_CENTERED,
                                          SDL_WINDOWPOS_CENTERED, 960, 720, SDL_WINDOW_RESIZABLE);
    SDL_Renderer* renderer =
        window ? SDL_CreateRenderer(window, -1, SDL_RENDERER_SOFTWARE) : nullptr;
    SDL_Texture* texture = renderer
                               ? SDL_CreateTexture(renderer, SDL_PIXELFORMAT_RGB888,
                                                   SDL_TEXTUREACCESS_STREAMING, kWidthPx, kHeightPx)
                               : nullptr;
    if (!texture) {
        std::fprintf(stderr, "cannot draw: %s\n", SDL_GetError());
        return 1;
    }
    SDL_SetTextureScaleMode(texture, SDL_ScaleModeLinear);

    // Colour indices in cell-sized blocks, as text would lay them out.
    std::vector<uint8_t> indices(size_t(kWidthPx) * kHeightPx);
    for (int y = 0; y < kHeightPx; ++y)
        for (int x = 0; x < kWidthPx; ++x)
            indices[size_t(y) * kWidthPx + size_t(x)] = uint8_t((x / 9 + y / 16 + (x ^ y)) & 15);

    using Clock = std::chrono::steady_clock;
    const auto start = Clock::now();
    const auto period = std::chrono::duration<double>(1.0 / rate_hz);
    int64_t frames = 0;
    bool quit = false;
    for (auto due = start; !quit && due - start < std::chrono::duration<double>(seconds);) {
        SDL_Event event;
        while (SDL_PollEvent(&event))
            if (event.type == SDL_QUIT) quit = true;
        std::array<uint32_t, 16> palette;
        for (int i = 0; i < 16; ++i)
            palette[size_t(i)] = uint32_t((i * 16 + frames) & 255) * 0x010101u;
        void* pixels = nullptr;
        int pitch_bytes = 0;
        if (SDL_LockTexture(texture, nullptr, &pixels, &pitch_bytes) == 0) {
            for (int y = 0; y < kHeightPx; ++y) {
                auto* row = reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(pixels) +
                                                        size_t(y) * size_t(pitch_bytes));
                const uint8_t* from = &indices[size_t(y) * kWidthPx];
                for (int x = 0; x < kWidthPx; ++x) row[x] = palette[from[x]];
            }
            SDL_UnlockTexture(texture);
        }
        int width = 0, height = 0;
        SDL_GetRendererOutputSize(renderer, &width, &height);
        const int fit_width = std::min(width, height * 4 / 3);
        const int fit_height = fit_width * 3 / 4;
        const SDL_Rect target{(width - fit_width) / 2, (height - fit_height) / 2, fit_width,
                              fit_height};
        SDL_SetRenderDrawColor(renderer, 0, 0, 0, 255);
        SDL_RenderClear(renderer);
        SDL_RenderCopy(renderer, texture, nullptr, &target);
        SDL_RenderPresent(renderer);
        ++frames;
        due = start + std::chrono::duration_cast<Clock::duration>(period * double(frames));
        std::this_thread::sleep_until(due);
    }
    const auto wall_us =
        std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - start).count();
    std::printf("frames %lld\nwall_us %lld\n", static_cast<long long>(frames),
                static_cast<long long>(wall_us));
    std::fflush(stdout);
    if (audio != 0) SDL_CloseAudioDevice(audio);
    SDL_DestroyTexture(texture);
    SDL_DestroyRenderer(renderer);
    SDL_DestroyWindow(window);
    SDL_Quit();
    return 0;
}
