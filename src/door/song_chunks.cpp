#include "door/song_chunks.h"

#include <signal.h>
#include <sndfile.h>

#include <cstring>

#include "audio/song_recorder.h"
#include "pc/clock.h"
#include "pc/machine.h"
#include "process/runner.h"
#include "show/program.h"

namespace frontend {

namespace {

// A file in memory for libsndfile's virtual I/O.
struct MemoryFile {
    std::string bytes;
    sf_count_t position = 0;
};

sf_count_t Length(void* user) {
    return static_cast<sf_count_t>(static_cast<MemoryFile*>(user)->bytes.size());
}

sf_count_t Seek(sf_count_t offset, int whence, void* user) {
    auto& file = *static_cast<MemoryFile*>(user);
    const sf_count_t base = whence == SEEK_SET   ? 0
                            : whence == SEEK_CUR ? file.position
                                                 : static_cast<sf_count_t>(file.bytes.size());
    if (base + offset < 0) return -1;
    file.position = base + offset;
    return file.position;
}

sf_count_t Read(void* destination, sf_count_t count, void* user) {
    auto& file = *static_cast<MemoryFile*>(user);
    const auto size = static_cast<sf_count_t>(file.bytes.size());
    if (file.position >= size) return 0;
    const sf_count_t taken = std::min(count, size - file.position);
    std::memcpy(destination, file.bytes.data() + file.position, static_cast<size_t>(taken));
    file.position += taken;
    return taken;
}

sf_count_t Write(const void* source, sf_count_t count, void* user) {
    auto& file = *static_cast<MemoryFile*>(user);
    const auto end = static_cast<size_t>(file.position + count);
    if (file.bytes.size() < end) file.bytes.resize(end);
    std::memcpy(file.bytes.data() + file.position, source, static_cast<size_t>(count));
    file.position += count;
    return count;
}

sf_count_t Tell(void* user) {
    return static_cast<MemoryFile*>(user)->position;
}

}  // namespace

std::string EncodeFlac(const int16_t* mono, int frames, int rate_hz) {
    SF_VIRTUAL_IO io{&Length, &Seek, &Read, &Write, &Tell};
    MemoryFile file;
    SF_INFO info{};
    info.samplerate = rate_hz;
    info.channels = 1;
    info.format = SF_FORMAT_FLAC | SF_FORMAT_PCM_16;
    SNDFILE* sound = sf_open_virtual(&io, SFM_WRITE, &info, &file);
    if (sound == nullptr) return {};
    const bool written = sf_writef_short(sound, mono, frames) == frames;
    if (sf_close(sound) != 0 || !written) return {};
    return file.bytes;
}

std::string Base64(std::string_view bytes) {
    constexpr char kDigits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string text;
    text.reserve((bytes.size() + 2) / 3 * 4);
    size_t i = 0;
    for (; i + 2 < bytes.size(); i += 3) {
        const uint32_t group = uint32_t(uint8_t(bytes[i])) << 16 |
                               uint32_t(uint8_t(bytes[i + 1])) << 8 | uint8_t(bytes[i + 2]);
        for (int shift = 18; shift >= 0; shift -= 6) text += kDigits[(group >> shift) & 63];
    }
    if (i < bytes.size()) {
        uint32_t group = uint32_t(uint8_t(bytes[i])) << 16;
        if (i + 1 < bytes.size()) group |= uint32_t(uint8_t(bytes[i + 1])) << 8;
        text += kDigits[(group >> 18) & 63];
        text += kDigits[(group >> 12) & 63];
        text += i + 1 < bytes.size() ? kDigits[(group >> 6) & 63] : '=';
        text += '=';
    }
    return text;
}

SongChunks::SongChunks() : thread_([this] { render(); }) {}

SongChunks::~SongChunks() {
    {
        std::lock_guard lock(machine_mutex_);
        stop_.store(true);
        if (machine_) static_cast<pc::Machine*>(machine_)->request_termination(SIGTERM);
    }
    thread_.join();
}

size_t SongChunks::available() const {
    std::lock_guard lock(mutex_);
    return chunks_.size();
}

std::string SongChunks::chunk(size_t index) const {
    std::lock_guard lock(mutex_);
    return chunks_.at(index);
}

void SongChunks::render() {
    pc::VirtualClock clock;
    pc::Machine machine(clock);
    machine.set_command_line(kShowProgramPath, {});
    machine.exit().output.set_dos_sink([](std::string_view) {});
    {
        SongRecorder recorder(machine, kSongRateHz,
                              [this](const int16_t* mono, int frames) { take(mono, frames); });
        {
            std::lock_guard lock(machine_mutex_);
            machine_ = &machine;
            // The destructor may have asked before the machine was known.
            if (stop_.load()) machine.request_termination(SIGTERM);
        }
        show::RunVelvet1(machine);
        {
            std::lock_guard lock(machine_mutex_);
            machine_ = nullptr;
        }
        recorder.finish();
    }
    if (!stop_.load() && !pending_.empty()) emit();
    complete_.store(true);
}

void SongChunks::take(const int16_t* mono, int frames) {
    pending_.insert(pending_.end(), mono, mono + frames);
    while (pending_.size() >= static_cast<size_t>(kSongChunkFrames) && !failed_.load()) emit();
}

void SongChunks::emit() {
    const int frames = static_cast<int>(std::min<size_t>(pending_.size(), kSongChunkFrames));
    const std::string flac = EncodeFlac(pending_.data(), frames, kSongRateHz);
    pending_.erase(pending_.begin(), pending_.begin() + frames);
    if (flac.empty()) {
        failed_.store(true);
        pending_.clear();
        return;
    }
    std::string text = Base64(flac);
    std::lock_guard lock(mutex_);
    chunks_.push_back(std::move(text));
}

}  // namespace frontend
