// The recorder's exports: asciicast, XBin, ANSI with SAUCE, snapshots, animated PNG and the
// square-pixel scaling, as pure functions and on the show itself on the virtual clock.

#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "pc/clock.h"
#include "pc/machine.h"
#include "pc/text_mode.h"
#include "pc/vga.h"
#include "picture/vga_glyphs.h"
#include "picture/vga_timing.h"
#include "record/art/ansi_writer.h"
#include "record/art/asciicast_sink.h"
#include "record/art/sauce.h"
#include "record/art/xbin_writer.h"
#include "record/frame_sampler.h"
#include "record/image/square_scaler.h"
#include "record/record_error.h"
#include "record/record_program.h"
#include "record/snapshot_recorder.h"
#include "record/snapshot_request.h"
#include "record/video/apng_encoder.h"
#include "record/video/yuv420.h"
#include "show/program.h"

namespace {

namespace fs = std::filesystem;

// A directory of its own for a test's output files, removed with everything in it when the object
// goes out of scope. A test declares it before the recorders that write into it, so it is
// destroyed after them.
struct TempDir {
    fs::path path;
    TempDir() {
        // The six X's must come last: mkdtemp overwrites them in this buffer with the suffix it
        // picked, which is why the name is a mutable string, and returns the same pointer.
        std::string name = (fs::temp_directory_path() / "velvet-exports-XXXXXX").string();
        path = mkdtemp(name.data());
    }
    ~TempDir() { fs::remove_all(path); }
};

// Binary mode keeps CR, LF and 1Ah bytes as they are on disk. A file that cannot be opened reads
// as an empty string, so a missing output shows up as a size or content mismatch.
std::string ReadFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// The screen of a newly constructed adapter, before anything is drawn. The ANSI tests depend on
// its palette being the standard one, since any other is refused.
pc::Frame StandardFrame() {
    return pc::SampleFrame(pc::Vga());
}

TEST(Asciicast, HeaderAndEventLines) {
    record::CastHeader header;
    // The quotes have to be escaped for JSON, while the block character must pass through as plain
    // UTF-8.
    header.title = "A \"B\" ■";
    header.theme = record::CastTheme();
    // The theme in ANSI order: black, red, green, brown, blue, magenta, cyan, grey, ...
    EXPECT_EQ(record::AsciicastHeaderLine(header),
              "{\"version\": 2, \"width\": 80, \"height\": 25, \"title\": \"A \\\"B\\\" ■\", "
              "\"env\": {\"TERM\": \"xterm-256color\", \"COLORTERM\": \"truecolor\"}, "
              "\"theme\": {\"fg\": \"#aaaaaa\", \"bg\": \"#000000\", \"palette\": "
              "\"#000000:#aa0000:#00aa00:#aa5500:#0000aa:#aa00aa:#00aaaa:#aaaaaa:#555555:#ff5555:"
              "#55ff55:#ffff55:#5555ff:#ff55ff:#55ffff:#ffffff\"}}\n");
    struct Case {
        int64_t time_us;
        std::string bytes, line;
    };
    const Case cases[] = {
        {0, "", "[0.000000, \"o\", \"\"]\n"},
        {14'269, "\x1b[1;2H\r\n", "[0.014269, \"o\", \"\\u001b[1;2H\\u000d\\u000a\"]\n"},
        {74'039'441, "\\ \" \x7f ─", "[74.039441, \"o\", \"\\\\ \\\" \\u007f ─\"]\n"},
    };
    for (const Case& c : cases) EXPECT_EQ(record::AsciicastOutputLine(c.time_us, c.bytes), c.line);
}

TEST(Asciicast, TheShowIsRecordedAtTheRefreshesItChangedOnAndEndsAtItsEnd) {
    TempDir dir;
    const fs::path cast = dir.path / "show.cast";
    pc::VirtualClock clock;
    pc::Machine machine(clock);
    record::AsciicastSink sink(machine, cast.string());
    EXPECT_EQ(show::RunVelvet1(machine), 0);
    // The end time is handed over explicitly and becomes the time of the last event, which is
    // checked against the clock below.
    sink.finish(clock.now_us());

    std::istringstream lines(ReadFile(cast));
    std::string line;
    std::getline(lines, line);
    EXPECT_EQ(line.rfind("{\"version\": 2, \"width\": 80, \"height\": 25", 0), 0u) << line;
    EXPECT_NE(line.find("\"palette\": \"#000000:#aa0000:#00aa00:#aa5500:#0000aa:"),
              std::string::npos)
        << line;
    std::vector<int64_t> times;
    while (std::getline(lines, line)) {
        ASSERT_EQ(line.substr(0, 1), "[");
        // An event line is "[seconds, ...", so stod starts after the bracket and stops at the
        // comma.
        const double seconds = std::stod(line.substr(1));
        // Rounded, not truncated: a decimal such as 0.014269 has no exact double, and its product
        // with a million may fall just below the whole microsecond.
        times.push_back(std::llround(seconds * 1e6));
    }
    ASSERT_GT(times.size(), 100u);
    // The bound leaves out the last event, which marks the end of the show and need not fall on a
    // refresh.
    for (size_t i = 0; i + 1 < times.size(); ++i) {
        ASSERT_LT(times[i], times[i + 1]);
        // The time is turned into a refresh number and back. Only a time that is exactly the start
        // of a refresh survives the round trip, so an event even one microsecond late fails here.
        const int64_t frame = picture::VgaFrameAt(times[i]);
        ASSERT_EQ(picture::VgaFrameStartUs(frame), times[i]) << "event " << i;
    }
    EXPECT_EQ(times.back(), clock.now_us());
    // Only the cast itself: no staged file is left beside it.
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir.path))
        names.push_back(entry.path().filename());
    EXPECT_EQ(names, std::vector<std::string>{"show.cast"});
}

TEST(Sauce, FieldsAtTheirOffsets) {
    record::SauceRecord record;
    record.title = "Velvet Circuits";
    record.author = "CINDER KITE";
    record.date = "19961124";
    // Three different bytes, so that a wrong byte order would show: the record must hold 45h, 23h,
    // 01h, 0, low byte first.
    record.file_size = 0x012345;
    record.flags = record::SauceVgaTextFlags();
    record.font_name = "IBM VGA";
    const auto bytes = record::EncodeSauce(record);
    const std::string text(bytes.begin(), bytes.end());
    EXPECT_EQ(text.substr(0, 7), "SAUCE00");
    // Text fields are padded with spaces to their fixed width: 15 letters and 20 spaces make 35.
    // The field at 62, which this test never sets, is spaces throughout.
    EXPECT_EQ(text.substr(7, 35), "Velvet Circuits" + std::string(20, ' '));
    EXPECT_EQ(text.substr(42, 20), "CINDER KITE" + std::string(9, ' '));
    EXPECT_EQ(text.substr(62, 20), std::string(20, ' '));
    EXPECT_EQ(text.substr(82, 8), "19961124");
    // The sixteen bytes from 90 on start with the file size and hold 80 columns and 25 rows as
    // 16-bit numbers, low byte first. The last one is the flags byte.
    EXPECT_EQ(std::vector<uint8_t>(bytes.begin() + 90, bytes.begin() + 106),
              (std::vector<uint8_t>{0x45, 0x23, 0x01, 0, 1, 1, 80, 0, 25, 0, 0, 0, 0, 0, 0, 0x0C}));
    // Unlike the text fields, the font name is filled up with zero bytes. It ends the record at
    // 106 + 22 = 128 bytes.
    EXPECT_EQ(text.substr(106, 22), "IBM VGA" + std::string(15, '\0'));
}

TEST(XBin, CellsPaletteAndFontAsTheScreenHasThem) {
    pc::Frame frame = StandardFrame();
    // Palette entries are six-bit values from 0 to 63, and the file must carry them unscaled.
    // Entry 3 starts 3 * 3 = 9 bytes into the palette, which is where the check below looks.
    frame.colors[3] = {1, 2, 63};
    frame.cells[0] = {0xDB, 0x9E};
    frame.cells[pc::kScreenCells - 1] = {'z', 0x01};
    const std::vector<uint8_t> xb = record::EncodeXBin(frame);
    // An assertion that stops the test, because the checks after it index into the file by fixed
    // offsets.
    ASSERT_EQ(xb.size(), record::kXBinFileBytes);
    EXPECT_EQ(std::vector<uint8_t>(xb.begin(), xb.begin() + 11),
              (std::vector<uint8_t>{'X', 'B', 'I', 'N', 0x1A, 80, 0, 25, 0, 16, 0x03}));
    EXPECT_EQ(std::vector<uint8_t>(xb.begin() + 11 + 9, xb.begin() + 11 + 12),
              (std::vector<uint8_t>{1, 2, 63}));
    EXPECT_EQ(xb[11 + 3 * 15], 63);
    // The file is an 11-byte header, 16 palette entries of 3 bytes, 256 glyphs of 16 rows, then
    // the cells. The font therefore starts at 59 and the cells at 59 + 4096 = 4155.
    const size_t font = 11 + 48;
    for (int line = 0; line < 16; ++line)
        EXPECT_EQ(xb[font + 0xFE * 16 + line], picture::GlyphRow8(0xFE, line));
    const size_t cells = font + 4096;
    EXPECT_EQ(xb[cells], 0xDB);
    EXPECT_EQ(xb[cells + 1], 0x9E);
    // The last cell is also the end of the file, so nothing may follow the cells.
    EXPECT_EQ(xb[xb.size() - 2], 'z');
    EXPECT_EQ(xb.back(), 0x01);
}

// The cells an ANSI viewer makes of `ansi`: SGR 0, 1, 5, 30-37 and 40-47, CR, LF, and a
// move to the next row after the 80th column; a cell nothing was written to reads back
// as the viewer's own blank, light grey on black.
std::vector<pc::TextCell> ReadAnsi(const std::string& ansi) {
    // ANSI numbers its colours with red in the lowest bit and blue in the highest, and the PC the
    // other way round. So 1 and 4 change places, as do 3 and 6, while 0, 2, 5 and 7 stay.
    constexpr int kPcColorOfAnsiColor[8] = {0, 4, 2, 6, 1, 5, 3, 7};
    std::vector<pc::TextCell> cells(size_t(pc::kTextColumns) * pc::kTextRows, {' ', 0x07});
    uint8_t attribute = 0x07;
    size_t cell = 0;
    for (size_t i = 0; i < ansi.size(); ++i) {
        const char byte = ansi[i];
        if (byte == '\x1b') {
            const size_t end = ansi.find('m', i);
            // Steps over ESC and the bracket. The added semicolon closes the last parameter too,
            // so one loop handles them all. For "0;1;33;44" the attribute goes 07h, 0Fh, 0Eh, 1Eh:
            // yellow on blue.
            std::string parameters = ansi.substr(i + 2, end - i - 2) + ";";
            for (size_t start = 0, semicolon;
                 (semicolon = parameters.find(';', start)) != std::string::npos;
                 start = semicolon + 1) {
                // stoi throws on an empty parameter, so the short reset form without a number
                // would fail the test instead of being read as 0.
                const int value = std::stoi(parameters.substr(start, semicolon - start));
                if (value == 0) attribute = 0x07;
                if (value == 1) attribute |= 0x08;
                if (value == 5) attribute |= 0x80;
                // The mask F8h keeps the bold bit, the background and blinking, and the
                // background's mask 8Fh keeps blinking and the whole foreground. Parameters after
                // a 0 can thus come in any order.
                if (value >= 30 && value <= 37)
                    attribute = (attribute & 0xF8) | kPcColorOfAnsiColor[value - 30];
                if (value >= 40 && value <= 47)
                    attribute = (attribute & 0x8F) | kPcColorOfAnsiColor[value - 40] << 4;
            }
            // Leaves i on the final m, and the loop's own increment moves past it.
            i = end;
        } else if (byte == '\r') {
            // After a full row the position is already at the start of the next one, so a CR and
            // LF there would skip a row: from cell 80, CR stays at 80 and LF goes to 160. A writer
            // that ended full rows with a line break would fail the cell comparison.
            cell -= cell % pc::kTextColumns;
        } else if (byte == '\n') {
            cell += pc::kTextColumns;
        } else if (cell < cells.size()) {
            cells[cell++] = {static_cast<uint8_t>(byte), attribute};
        }
    }
    return cells;
}

// Every cell, blanks at a row's end included and in every row alike, reads back with its
// own character and colours.
TEST(Ansi, EveryRowIsWrittenWholeAndReadsBackCellForCell) {
    pc::Frame frame = StandardFrame();
    // These blanks are 0Fh, not the viewer's own 07h, so a blank that the writer left out would
    // read back with the wrong attribute.
    for (size_t i = 0; i < frame.cells.size(); ++i) frame.cells[i] = {' ', 0x0F};  // white on black
    frame.cells[0] = {'A', 0x1E};  // yellow on blue: bright brown, bold
    frame.cells[1] = {'b', 0x1E};
    frame.cells[2] = {0xC4, 0x84};  // red, blinking
    frame.cells[3] = {' ', 0x20};   // green background
    // Row 1 is the opposite case: full to the 80th column and in the viewer's default colours.
    for (int column = 0; column < 80; ++column) frame.cells[80 + column] = {'x', 0x07};
    frame.cells[2 * 80 + 79] = {' ', 0x87};  // a blinking blank at a row's end
    frame.cells[24 * 80] = {'z', 0x0A};
    const std::string ansi = record::EncodeAnsi(frame);
    const std::vector<pc::TextCell> cells = ReadAnsi(ansi);
    for (size_t i = 0; i < cells.size(); ++i) {
        EXPECT_EQ(cells[i].character, frame.cells[i].character) << "cell " << i;
        EXPECT_EQ(cells[i].attribute, frame.cells[i].attribute) << "cell " << i;
    }
    // Cells with equal attributes share one sequence, as A and b do, and a new attribute is stated
    // in full after a reset. For 84h that is blink, red 31 and black 40; for 20h, black 30 on
    // green 42.
    EXPECT_TRUE(
        ansi.starts_with("\x1b[0;1;33;44mAb\x1b[0;5;31;40m\xC4\x1b[0;30;42m \x1b[0;1;37;40m"));
    EXPECT_TRUE(ansi.ends_with("\x1b[0m"));
}

TEST(Ansi, RefusesOwnColoursAndControlCodes) {
    pc::Frame frame = StandardFrame();
    EXPECT_EQ(record::AnsiRefusal(frame), "");
    // Cell 81 is 80 + 1, the second column of the second row. The message counts from 1, hence
    // column 2, row 2.
    frame.cells[81] = {0x1A, 0x07};
    EXPECT_EQ(record::AnsiRefusal(frame),
              "character 1Ah at column 2, row 2 is a control code in ANSI");
    // Not all codes below 20h are refused: 01h has a glyph on the PC and is let through.
    frame.cells[81] = {0x01, 0x07};
    EXPECT_EQ(record::AnsiRefusal(frame), "");
    // One changed palette entry is enough for a refusal, even though no cell needs to use it.
    frame.colors[9] = {0, 0, 62};
    EXPECT_NE(record::AnsiRefusal(frame).find("not the standard 16"), std::string::npos);
    // The frame still has its changed colour here. The encoder must turn the refusal into an
    // exception whose message points to .xb, the format that stores a palette.
    try {
        record::EncodeSnapshot(record::SnapshotFormat::Ansi, frame, 0);
        FAIL() << "no refusal";
    } catch (const record::RecordError& error) {
        EXPECT_NE(std::string(error.what()).find(".xb"), std::string::npos) << error.what();
    }
}

TEST(Snapshots, RequestsParsed) {
    struct Case {
        std::string text;
        std::string refusal;
        record::SnapshotRequest request;
    };
    using F = record::SnapshotFormat;
    // The first colon splits the value, so a file name may contain more of them, and the ending is
    // matched in any case. 9'300'000'000'000'000 ms still fits 64 bits and is accepted. Twenty
    // nines do not fit and count as past the end, but with a minus sign the complaint is about the
    // sign.
    const Case cases[] = {
        {"1500:board.xb", "", {1500, "board.xb", F::XBin}},
        {"0:a:b.ANS", "", {0, "a:b.ANS", F::Ansi}},
        {"74039:dir/end.png", "", {74039, "dir/end.png", F::Png}},
        {"9300000000000000:s.png", "", {9'300'000'000'000'000, "s.png", F::Png}},
        {"99999999999999999999:s.png", "MS is past the end of any show", {}},
        {"-99999999999999999999:s.png", "MS must be a whole number of milliseconds from 0 on", {}},
        {"board.xb", "the value must be MS:FILE, as in 1500:board.xb", {}},
        {"-5:x.xb", "MS must be a whole number of milliseconds from 0 on", {}},
        {"1.5:x.xb", "MS must be a whole number of milliseconds from 0 on", {}},
        {":x.xb", "MS must be a whole number of milliseconds from 0 on", {}},
        {"10:", "FILE is missing after MS:", {}},
        {"10:x.gif", "FILE must end in .xb, .ans or .png", {}},
    };
    for (const Case& c : cases) {
        record::SnapshotRequest request;
        EXPECT_EQ(record::ParseSnapshotRequest(c.text, request), c.refusal) << c.text;
        // The parsed request is compared only when it was accepted; after a refusal its contents
        // are left open.
        if (c.refusal.empty()) {
            EXPECT_EQ(request, c.request) << c.text;
        }
    }
}

TEST(Snapshots, TakenAtTheirMomentsAndRefusedAfterTheEnd) {
    TempDir dir;
    pc::VirtualClock clock;
    pc::Machine machine(clock);
    // Deliberately out of time order, and with two requests for the same moment: the recorder must
    // take the 200 ms one first and both of those at 73'000.
    std::vector<record::SnapshotRequest> requests = {
        {73'000, (dir.path / "end.xb").string(), record::SnapshotFormat::XBin},
        {73'000, (dir.path / "end.ans").string(), record::SnapshotFormat::Ansi},
        {200, (dir.path / "start.xb").string(), record::SnapshotFormat::XBin},
    };
    {
        // Lives in an inner block, so the recorder is gone before its files are read.
        record::SnapshotRecorder recorder(machine, requests);
        show::RunVelvet1(machine);
        recorder.finish(clock.now_us());
    }
    const std::string end = ReadFile(dir.path / "end.xb");
    ASSERT_EQ(end.size(), record::kXBinFileBytes);
    EXPECT_EQ(end.substr(11 + 48 + 4096, 2), "V\x02");  // the closing line, in green
    const std::string ansi = ReadFile(dir.path / "end.ans");
    EXPECT_EQ(ansi.rfind("\x1b[0;32;40mVelvet Circuits", 0), 0u);
    // The file ends with the byte 1Ah and a 128-byte SAUCE record, 129 bytes together. The hex
    // escape stops at the S, which is not a hex digit.
    EXPECT_EQ(ansi.substr(ansi.size() - 129, 8), "\x1ASAUCE00");
    // Shows that the early request got the screen of its own moment and not the closing one.
    EXPECT_NE(ReadFile(dir.path / "start.xb"), end);

    // Past the end, even too far for the clock's microseconds: nothing taken, and the
    // command line's fault.
    for (const int64_t late_ms : {int64_t{999'000}, int64_t{9'300'000'000'000'000}}) {
        SCOPED_TRACE(late_ms);
        pc::VirtualClock late_clock;
        pc::Machine late_machine(late_clock);
        record::SnapshotRecorder late(late_machine, {{late_ms, (dir.path / "late.png").string(),
                                                      record::SnapshotFormat::Png}});
        show::RunVelvet1(late_machine);
        EXPECT_THROW(late.finish(late_clock.now_us()), record::RecordUsageError);
        EXPECT_FALSE(late.failed());
        EXPECT_FALSE(fs::exists(dir.path / "late.png"));
    }
}

// Which frames a sampler handed on as changed from the one before.
struct ChangeLog final : record::FrameSink {
    void write_frame(int64_t, const picture::ScreenImage&, bool changed) override {
        changes.push_back(changed);
    }
    void finish() override {}
    std::vector<bool> changes;
};

// A moment that a wait ends at exactly shows the screen as the wait left it, before
// what the show writes next, and a moment inside a wait the screen as it stands: for
// the frames every picture output is made of (PNG frames, video, GIF, APNG, each at its
// rate), for a snapshot, and for a cast's refresh alike.
TEST(RecordMoments, AWaitEndingAtAMomentShowsTheScreenBeforeTheWritesThatFollow) {
    TempDir dir;
    pc::VirtualClock clock;
    pc::Machine machine(clock);
    // The top left character, its attribute kept.
    const auto put = [&machine](char character) {
        pc::Vga& vga = machine.vga();
        // Character and attribute are the low and high bytes of a cell's word. The character is
        // made unsigned before widening, since a negative char would otherwise spill ones into the
        // attribute.
        const uint8_t attribute = vga.read_byte(pc::kColorTextSegment, 1);
        vga.write_word(pc::kColorTextSegment, 0,
                       static_cast<uint16_t>(attribute << 8 | static_cast<uint8_t>(character)));
    };
    using record::SnapshotFormat;
    const std::string at_wait_end = (dir.path / "at-100.xb").string();
    const std::string inside_wait = (dir.path / "at-150.xb").string();
    const fs::path cast = dir.path / "moments.cast";
    // The first VGA refresh after 100 ms: a cast's moment that a wait can end at.
    const int64_t refresh_us = picture::VgaFrameStartUs(picture::VgaFrameAt(100'000) + 1);
    ChangeLog frames;
    {
        std::string error;
        // At 10 frames a second the sampled moments are 0, 100 and 200 ms. Errors arrive through
        // the callback, so they are collected and checked at the end of the block.
        record::FrameSampler sampler(machine, 10, {&frames},
                                     [&error](const std::string& why) { error = why; });
        record::SnapshotRecorder snapshots(machine, {{100, at_wait_end, SnapshotFormat::XBin},
                                                     {150, inside_wait, SnapshotFormat::XBin}});
        record::AsciicastSink cast_sink(machine, cast.string());
        put('#');
        machine.scheduler().idle_until_us(100'000);  // frame 1 at 10 fps, the snapshot's 100 ms
        // Written at exactly 100 ms, when the wait is over. Neither frame 1 nor the 100 ms
        // snapshot may show it, and it is gone again before frame 2.
        put('%');
        machine.scheduler().idle_until_us(refresh_us);
        put('&');
        machine.scheduler().idle_until_us(250'000);
        // The clock stands at 250 ms, so catching up must not produce a fourth frame. All three
        // recorders are finished while the machine they watch is still alive.
        sampler.catch_up(clock.now_us());
        snapshots.finish(clock.now_us());
        cast_sink.finish(clock.now_us());
        ASSERT_EQ(error, "");
    }
    // Frames 0 and 1 show '#', frame 2 (at 200 ms) '&'.
    EXPECT_EQ(frames.changes, (std::vector<bool>{true, false, true}));
    constexpr size_t kFirstCell = 11 + 48 + 4096;
    EXPECT_EQ(ReadFile(at_wait_end)[kFirstCell], '#');
    EXPECT_EQ(ReadFile(inside_wait)[kFirstCell], '&');
    // The cast: '%' at the refresh its wait ended at, '&' only at a later one.
    std::istringstream lines(ReadFile(cast));
    std::string line;
    std::getline(lines, line);
    // Minus one means not seen yet, so only the first event with the character sets the time. A
    // character that never appears fails the checks below.
    int64_t percent_us = -1, ampersand_us = -1;
    while (std::getline(lines, line)) {
        const int64_t time_us = std::llround(std::stod(line.substr(1)) * 1e6);
        if (percent_us < 0 && line.find('%') != std::string::npos) percent_us = time_us;
        if (ampersand_us < 0 && line.find('&') != std::string::npos) ampersand_us = time_us;
    }
    EXPECT_EQ(percent_us, refresh_us);
    EXPECT_GT(ampersand_us, refresh_us);
}

TEST(Apng, ChangedRectangles) {
    const int w = 4, h = 3;
    std::vector<uint8_t> a(w * h * 3, 0), b = a;
    EXPECT_EQ(record::FindChangedRect(a.data(), b.data(), w, h), record::ChangedRect{});
    // Only the middle byte of pixel (2,1) differs: one channel is enough to count the pixel as
    // changed.
    b[(1 * w + 2) * 3 + 1] = 9;
    EXPECT_EQ(record::FindChangedRect(a.data(), b.data(), w, h), (record::ChangedRect{2, 1, 1, 1}));
    // Adds pixel (0,2). The box around both spans columns 0 to 2 and rows 1 to 2, so it is 3 by 2
    // from (0,1).
    b[(2 * w + 0) * 3] = 9;
    EXPECT_EQ(record::FindChangedRect(a.data(), b.data(), w, h), (record::ChangedRect{0, 1, 3, 2}));
}

// The chunks of a PNG: type and data, each CRC checked.
std::vector<std::pair<std::string, std::vector<uint8_t>>> Chunks(const std::vector<uint8_t>& png) {
    std::vector<std::pair<std::string, std::vector<uint8_t>>> chunks;
    // Skips the eight-byte PNG signature.
    size_t pos = 8;
    auto be32 = [&](size_t at) {
        return uint32_t{png[at]} << 24 | uint32_t{png[at + 1]} << 16 | uint32_t{png[at + 2]} << 8 |
               png[at + 3];
    };
    // A chunk takes 12 bytes besides its data: length, type and CRC, four each.
    while (pos + 12 <= png.size()) {
        const uint32_t length = be32(pos);
        // The CRC covers the type and the data but not the length, hence the start at pos + 4 and
        // the four extra bytes.
        EXPECT_EQ(be32(pos + 8 + length), crc32(0, &png[pos + 4], length + 4));
        chunks.push_back({std::string(&png[pos + 4], &png[pos + 8]),
                          std::vector<uint8_t>(&png[pos + 8], &png[pos + 8 + length])});
        pos += 12 + length;
    }
    return chunks;
}

TEST(Apng, FramesLastExactlyOneOverFpsAndEachStoresWhatChanged) {
    record::ApngEncoder encoder({4, 2, 70});
    std::vector<uint8_t> png = encoder.start(0);
    std::vector<uint8_t> picture(4 * 2 * 3, 10);
    for (int frame = 0; frame < 3; ++frame) {
        // Byte 3 * 5 is the red of pixel 5, which in a picture 4 wide is 1 * 4 + 1. Frames 0 and 1
        // stay identical.
        if (frame == 2) picture[3 * 5] = 200;  // pixel (1,1)
        const auto bytes = encoder.frame(picture.data());
        png.insert(png.end(), bytes.begin(), bytes.end());
    }
    const auto end = encoder.end();
    png.insert(png.end(), end.begin(), end.end());
    // The number of frames is known only after the last one, so the real acTL is copied over the
    // one written at the start, at its fixed offset and without moving what follows.
    const auto actl = encoder.actl_chunk(encoder.frames());
    std::copy(actl.begin(), actl.end(), png.begin() + record::ApngEncoder::kActlOffset);

    std::vector<std::string> types;
    std::vector<std::vector<uint8_t>> controls;
    uint32_t expected_sequence = 0;
    for (const auto& [type, data] : Chunks(png)) {
        types.push_back(type);
        if (type == "acTL") {
            EXPECT_EQ(data, (std::vector<uint8_t>{0, 0, 0, 3, 0, 0, 0, 1}));
        }
        if (type == "fcTL" || type == "fdAT") {
            // fcTL and fdAT share one running sequence number, here 0 to 4. Its lowest byte is
            // enough for so few, and the number is cut off before the controls are compared.
            EXPECT_EQ(data[3], expected_sequence++);
            if (type == "fcTL") controls.emplace_back(data.begin() + 4, data.end());
        }
    }
    EXPECT_EQ(types, (std::vector<std::string>{"IHDR", "pHYs", "acTL", "fcTL", "IDAT", "fcTL",
                                               "fdAT", "fcTL", "fdAT", "IEND"}));
    // width, height, x, y, delay 1/70, dispose none, blend source
    const std::vector<std::vector<uint8_t>> want = {
        {0, 0, 0, 4, 0, 0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 70, 0, 0},
        {0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 70, 0, 0},
        {0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 1, 0, 70, 0, 0},
    };
    EXPECT_EQ(controls, want);
}

// .apng is taken by the same table as the ffmpeg formats but never looked up among them.
TEST(Apng, TheRecorderMakesOneFromTheVideoOption) {
    TempDir dir;
    const std::string path = (dir.path / "show.APNG").string();
    record::RecordProgram program;
    std::vector<std::string> show_args;
    const std::vector<std::string> args = {"--video", path, "--fps", "2"};
    ASSERT_EQ(program.parse_arguments(args, show_args), std::nullopt);
    pc::VirtualClock clock;
    pc::Machine machine(clock);
    process::ProcessSignals signals;
    std::string error;
    ASSERT_TRUE(program.attach(machine, signals, error)) << error;
    EXPECT_EQ(program.finish(show::RunVelvet1(machine), 0, {}), 0);
    const std::string png = ReadFile(path);
    const std::vector<uint8_t> bytes(png.begin(), png.end());
    const auto chunks = Chunks(bytes);
    ASSERT_FALSE(chunks.empty());
    EXPECT_EQ(chunks.front().first, "IHDR");
    // One frame each half second of the 74.04 s show, the last at its end.
    EXPECT_EQ(std::count_if(chunks.begin(), chunks.end(),
                            [](const auto& chunk) { return chunk.first == "fcTL"; }),
              149);
}

TEST(SquarePixels, SharpTapsDoubleColumnsAndBlendOnlyAtRowEdges) {
    // 720 doubled is already 1440, so no column is cut: both copies take their source column at
    // the full weight of 256.
    const auto columns = record::SharpTaps(720, 2, 1440);
    for (int x = 0; x < 1440; ++x) {
        ASSERT_EQ(columns[x].first, x / 2);
        ASSERT_EQ(columns[x].first_weight, 256);
    }
    // 400 rows tripled are 1200, squeezed into 1080, so an output row covers 10/9 of an upscaled
    // row and some must straddle two source rows.
    const auto rows = record::SharpTaps(400, 3, 1080);
    int blended = 0;
    for (int y = 0; y < 1080; ++y) {
        const record::LinearTap& tap = rows[y];
        ASSERT_TRUE(tap.second == tap.first || tap.second == tap.first + 1) << y;
        ASSERT_GT(tap.first_weight, 0);
        if (tap.first_weight < 256) ++blended;
        // Monotonic, and every source row shows.
        if (y > 0) {
            ASSERT_GE(tap.first, rows[y - 1].first);
        }
    }
    EXPECT_EQ(rows.front().first, 0);
    EXPECT_EQ(rows.back().second, 399);
    // 1200 upscaled rows into 1080: a blended row where an upscaled row is cut, at most
    // one in three (the three copies of a source row).
    EXPECT_GT(blended, 0);
    EXPECT_LE(blended, 1080 / 3 + 1);
}

TEST(SquarePixels, FlatColoursStayExactAndEdgesBlendBetweenTheTwo) {
    picture::ScreenImage image;
    image.palette[1] = {255, 0, 0};
    image.palette[2] = {0, 0, 255};
    // Pixels are palette indices. The colour changes at row 200 of 400, which lands at output row
    // 540 of 1080.
    for (int y = 0; y < picture::kScreenHeightPx; ++y)
        for (int x = 0; x < picture::kScreenWidthPx; ++x)
            image.pixels[y * picture::kScreenWidthPx + x] = y < 200 ? 1 : 2;
    std::vector<uint8_t> rgb;
    record::SquareScaler().scale(image, rgb);
    ASSERT_EQ(rgb.size(), size_t(1440) * 1080 * 3);
    auto at = [&](int x, int y) {
        const uint8_t* p = &rgb[(size_t(y) * 1440 + x) * 3];
        return std::vector<int>{p[0], p[1], p[2]};
    };
    EXPECT_EQ(at(0, 0), (std::vector<int>{255, 0, 0}));
    EXPECT_EQ(at(1439, 500), (std::vector<int>{255, 0, 0}));
    EXPECT_EQ(at(700, 560), (std::vector<int>{0, 0, 255}));
    EXPECT_EQ(at(1439, 1079), (std::vector<int>{0, 0, 255}));
    // Twenty rows around the edge at 540. The two weights must add up exactly even after rounding,
    // or the sum of red and blue would miss 255.
    for (int y = 530; y < 550; ++y) {
        const auto c = at(100, y);
        EXPECT_EQ(c[0] + c[2], 255) << y;  // a mix of the two, never another colour
        EXPECT_EQ(c[1], 0);
    }
}

TEST(SquarePixels, YuvFromRgbMatchesThePaletteConversion) {
    const picture::Palette8 palette = record::StandardTextPalette8();
    for (const pc::Rgb8 color : palette) {
        std::vector<uint8_t> rgb;
        // Four equal pixels, because one pair of chroma values is shared by a 2 by 2 block; with
        // one colour there is nothing to average.
        for (int i = 0; i < 4; ++i) rgb.insert(rgb.end(), {color.red, color.green, color.blue});
        // Four luma bytes, then one Cb and one Cr. The first and last luma are checked, then the
        // two chroma planes.
        uint8_t yuv[6];
        record::Rgb24ToYuv420p(rgb.data(), 2, 2, yuv);
        const record::Yuv8 want = record::Bt601StudioYuv(color);
        EXPECT_EQ(yuv[0], want.y);
        EXPECT_EQ(yuv[3], want.y);
        EXPECT_EQ(yuv[4], want.cb);
        EXPECT_EQ(yuv[5], want.cr);
    }
}

}  // namespace
