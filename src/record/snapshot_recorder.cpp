/*
 * Takes screens at requested moments and writes each as XBin, ANSI or PNG. The constructor stages
 * a file per request and sorts them by time; next_ then walks that list as run_due is called with
 * the current time. Each file is written in full when its moment comes, but finish commits them
 * only once every one is taken. A failure in between goes through stop_show, after which nothing
 * more is sampled.
 */
#include "record/snapshot_recorder.h"

#include <algorithm>
#include <climits>
#include <cstdio>

#include "picture/screen_image.h"
#include "picture/vga_timing.h"
#include "record/art/ansi_writer.h"
#include "record/art/sauce.h"
#include "record/art/xbin_writer.h"
#include "record/image/png_encoder.h"
#include "record/record_error.h"

namespace record {

namespace {

// A moment too far for the microsecond clock is past any show's end.
constexpr int64_t TimeUs(const SnapshotRequest& request) {
    return request.time_ms > INT64_MAX / 1000 ? INT64_MAX : request.time_ms * 1000;
}

std::vector<uint8_t> AnsiFile(const pc::Frame& frame) {
    const std::string ansi = EncodeAnsi(frame);
    SauceRecord sauce;
    sauce.title = "Velvet Circuits";
    sauce.author = "CINDER KITE";
    sauce.date = "19961124";
    // Counts the ANSI text alone: with 4000 bytes of text, file_size is 4000, the end-of-file mark
    // sits at offset 4000 and the record follows from 4001.
    sauce.file_size = static_cast<uint32_t>(ansi.size());
    sauce.columns = pc::kTextColumns;
    sauce.rows = pc::kTextRows;
    sauce.flags = SauceVgaTextFlags();
    sauce.font_name = "IBM VGA";
    std::vector<uint8_t> bytes(ansi.begin(), ansi.end());
    bytes.push_back(kSauceEndOfFile);
    const auto record = EncodeSauce(sauce);
    bytes.insert(bytes.end(), record.begin(), record.end());
    return bytes;
}

void WriteWholeFile(const std::string& path, const std::vector<uint8_t>& bytes,
                    const std::string& name) {
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (!file) process::ThrowSystemError("cannot write " + name);
    const bool written = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    // fclose stands first so that the file is closed even after a short write; it can also fail
    // itself, when buffered bytes cannot be written out.
    if (std::fclose(file) != 0 || !written) process::ThrowSystemError("cannot write " + name);
}

}  // namespace

std::vector<uint8_t> EncodeSnapshot(SnapshotFormat format, const pc::Frame& frame,
                                    int64_t time_us) {
    switch (format) {
        case SnapshotFormat::XBin:
            return EncodeXBin(frame);
        case SnapshotFormat::Ansi:
            if (const std::string refusal = AnsiRefusal(frame); !refusal.empty())
                throw RecordError(refusal + "; an .xb file keeps the screen as it is");
            return AnsiFile(frame);
        case SnapshotFormat::Png: {
            picture::ScreenImage image;
            // Only the PNG depends on time_us: a still picture has to settle whether blinking
            // parts are shown or hidden.
            picture::RenderScreen(frame, picture::BlinkPhasesAt(picture::VgaFrameAt(time_us)),
                                  image);
            return EncodePng(image);
        }
    }
    return {};
}

SnapshotRecorder::SnapshotRecorder(pc::Machine& machine, std::vector<SnapshotRequest> requests)
    : RecordingOutput(machine), machine_(machine) {
    // run_due stops at the first request not yet due, so it relies on this order. Stable, so
    // requests for the same moment keep the order they were given in.
    std::stable_sort(requests.begin(), requests.end(),
                     [](const auto& a, const auto& b) { return a.time_ms < b.time_ms; });
    for (SnapshotRequest& request : requests) {
        auto file = std::make_unique<process::StagedOutput>(
            request.path, process::StagedOutput::Content::kWholeFile);
        snapshots_.push_back({std::move(request), std::move(file)});
    }
    // Registered last, once the list that next_due_us and run_due read is complete.
    sampling_ = machine_.add_time_listener(this);
}

SnapshotRecorder::~SnapshotRecorder() = default;

int64_t SnapshotRecorder::next_due_us() const {
    if (failed() || next_ == snapshots_.size()) return INT64_MAX;
    return TimeUs(snapshots_[next_].request);
}

void SnapshotRecorder::run_due(int64_t now_us) {
    // Takes every request already due, so several at one moment are all served by one call. next_
    // moves on before the screen is taken, so no request is tried twice.
    while (!failed() && next_ < snapshots_.size() && TimeUs(snapshots_[next_].request) <= now_us)
        take(snapshots_[next_++], now_us);
}

void SnapshotRecorder::take(Pending& snapshot, int64_t now_us) {
    const SnapshotRequest& request = snapshot.request;
    try {
        WriteWholeFile(snapshot.file->file_path(),
                       EncodeSnapshot(request.format, pc::SampleFrame(machine_.vga()), now_us),
                       request.path);
        snapshot.taken = true;
    } catch (const RecordError& error) {
        stop_show(request.path + " at " + std::to_string(request.time_ms) + " ms: " + error.what());
    }
}

void SnapshotRecorder::finish(int64_t end_us) {
    run_due(end_us);
    if (failed()) throw RecordError(error());
    // All are checked before the first commit, so one moment past the end leaves no snapshot under
    // its own name. As the list is sorted, the error names the earliest one missed.
    for (const Pending& snapshot : snapshots_) {
        if (!snapshot.taken)
            throw RecordUsageError(snapshot.request.path + ": the show ends at " +
                                   std::to_string(end_us / 1000) + " ms, before " +
                                   std::to_string(snapshot.request.time_ms) + " ms");
    }
    for (Pending& snapshot : snapshots_) snapshot.file->commit();
}

}  // namespace record
