// Turns the song's score (a small tracker-like text: named instruments, phrases and
// patterns) into the bytes of an HSC-Tracker module, written as a C++ header for the
// program image and as a plain .hsc file for other players.
//
// Usage: song_compiler SCORE.txt OUT_HEADER.h OUT_MODULE.hsc
//
// The score's grammar is described at the top of the score itself.

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "music/song_layout.h"

namespace {

using music::kChannels;
using music::kRowsPerPattern;

constexpr int kPatternCount = 9;
constexpr size_t kModuleSize = music::kPatternsOffset + music::kPatternSize * kPatternCount;

struct Cell {
    uint8_t note = 0;
    uint8_t effect = 0;
};
using Track = std::vector<Cell>;

struct ScoreError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

struct Operator {
    int mult = 1, level = 0, attack = 15, decay = 0, sustain = 0, release = 0, wave = 0;
    int tremolo = 0, vibrato = 0, hold = 0, ksr = 0, ksl = 0;
};

struct Instrument {
    int number = -1;
    std::string name;
    Operator carrier, modulator;
    int feedback = 0, additive = 0, finetune = 0;
};

std::string Trim(const std::string& text) {
    const size_t first = text.find_first_not_of(" \t\r");
    if (first == std::string::npos) return "";
    const size_t last = text.find_last_not_of(" \t\r");
    return text.substr(first, last - first + 1);
}

std::vector<std::string> Words(const std::string& text) {
    std::istringstream in(text);
    std::vector<std::string> words;
    for (std::string word; in >> word;) words.push_back(word);
    return words;
}

int ParseInt(const std::string& text, int low, int high, const std::string& what) {
    size_t used = 0;
    int value = 0;
    try {
        value = std::stoi(text, &used, 10);
    } catch (const std::exception&) {
        throw ScoreError(what + ": '" + text + "' is not a number");
    }
    if (used != text.size()) throw ScoreError(what + ": '" + text + "' is not a number");
    if (value < low || value > high)
        throw ScoreError(what + " " + text + " outside " + std::to_string(low) + ".." +
                         std::to_string(high));
    return value;
}

// Note names: C, C#, Db, ... B with an octave digit; A4 is 440 Hz. The player's note 1
// is C#0 (its frequency table starts one semitone above C), so note = MIDI number - 12.
uint8_t ParseNote(const std::string& text) {
    static const std::map<char, int> kSemitone = {{'C', 0}, {'D', 2}, {'E', 4}, {'F', 5},
                                                  {'G', 7}, {'A', 9}, {'B', 11}};
    if (text.size() < 2 || !kSemitone.count(text[0])) throw ScoreError("bad note '" + text + "'");
    int semitone = kSemitone.at(text[0]);
    size_t at = 1;
    if (text[at] == '#') {
        ++semitone;
        ++at;
    } else if (text[at] == 'b') {
        --semitone;
        ++at;
    }
    const int octave = ParseInt(text.substr(at), 0, 8, "octave of " + text);
    const int note = 12 * (octave + 1) + semitone - 12;
    if (note < 1 || note > 96) throw ScoreError("note " + text + " outside C#0..C8");
    return static_cast<uint8_t>(note);
}

uint8_t ParseEffect(const std::string& text) {
    if (text.size() < 2) throw ScoreError("bad effect '" + text + "'");
    const std::string arg = text.substr(1);
    switch (text[0]) {
        case 'a':  // carrier attenuation, 4 units a step
            return uint8_t(0xA0 | ParseInt(arg, 0, 15, "carrier volume"));
        case 'b':  // modulator attenuation
            return uint8_t(0xB0 | ParseInt(arg, 0, 15, "modulator volume"));
        case 'c':  // both operators
            return uint8_t(0xC0 | ParseInt(arg, 0, 15, "instrument volume"));
        case 'u':  // frequency slide up this row
            return uint8_t(0x10 | ParseInt(arg, 1, 15, "slide up"));
        case 'd':  // frequency slide down this row
            return uint8_t(0x20 | ParseInt(arg, 1, 15, "slide down"));
        case 'x':
            return uint8_t(std::stoi(arg, nullptr, 16) & 0xFF);
        default:
            throw ScoreError("unknown effect '" + text + "'");
    }
}

class Score {
  public:
    void parse(std::istream& in);
    std::vector<uint8_t> module_bytes() const;

  private:
    enum class Block { None, Instrument, Phrase, Pattern };

    void parse_top_line(const std::vector<std::string>& words);
    void parse_instrument_line(const std::vector<std::string>& words);
    void parse_pattern_line(const std::string& line);
    Track expand(const std::string& tokens) const;
    void expand_token(const std::string& token, Track& out) const;
    void finish_pattern();

    std::vector<Instrument> instruments_;
    std::map<std::string, int> instrument_numbers_;
    std::vector<std::string> channel_names_;
    std::map<std::string, std::string> phrases_;
    std::map<int, std::array<Track, kChannels>> patterns_;
    std::vector<int> order_;

    Block block_ = Block::None;
    std::string phrase_name_;
    int pattern_number_ = -1;
    std::map<int, std::string> pattern_text_;  // channel -> its tokens
    int pattern_channel_ = -1;
};

void Score::parse(std::istream& in) {
    std::string raw;
    int line_number = 0;
    while (std::getline(in, raw)) {
        ++line_number;
        try {
            const size_t hash = raw.find('#');
            // '#' also marks a sharp: only a '#' at the start of a word opens a comment.
            std::string line = raw;
            for (size_t at = hash; at != std::string::npos; at = line.find('#', at + 1)) {
                if (at == 0 || line[at - 1] == ' ' || line[at - 1] == '\t') {
                    line = line.substr(0, at);
                    break;
                }
            }
            if (Trim(line).empty()) continue;
            const bool indented = line[0] == ' ' || line[0] == '\t';
            if (!indented) {
                if (block_ == Block::Pattern) finish_pattern();
                parse_top_line(Words(line));
                continue;
            }
            switch (block_) {
                case Block::Instrument:
                    parse_instrument_line(Words(line));
                    break;
                case Block::Phrase:
                    phrases_[phrase_name_] += " " + Trim(line);
                    break;
                case Block::Pattern:
                    parse_pattern_line(Trim(line));
                    break;
                case Block::None:
                    throw ScoreError("indented line outside any block");
            }
        } catch (const ScoreError& error) {
            throw ScoreError("line " + std::to_string(line_number) + ": " + error.what());
        }
    }
    if (block_ == Block::Pattern) finish_pattern();
}

void Score::parse_top_line(const std::vector<std::string>& words) {
    const std::string& keyword = words[0];
    if (keyword == "instrument") {
        if (words.size() != 3) throw ScoreError("instrument NUMBER NAME");
        Instrument instrument;
        instrument.number = ParseInt(words[1], 0, 127, "instrument number");
        instrument.name = words[2];
        if (instrument_numbers_.count(instrument.name))
            throw ScoreError("instrument twice: " + instrument.name);
        instrument_numbers_[instrument.name] = instrument.number;
        instruments_.push_back(instrument);
        block_ = Block::Instrument;
    } else if (keyword == "channels") {
        if (words.size() != kChannels + 1) throw ScoreError("channels needs 9 names");
        channel_names_.assign(words.begin() + 1, words.end());
        block_ = Block::None;
    } else if (keyword == "phrase") {
        if (words.size() != 2) throw ScoreError("phrase NAME");
        phrase_name_ = words[1];
        if (phrases_.count(phrase_name_)) throw ScoreError("phrase twice: " + phrase_name_);
        phrases_[phrase_name_] = "";
        block_ = Block::Phrase;
    } else if (keyword == "pattern") {
        if (words.size() != 2) throw ScoreError("pattern NUMBER");
        pattern_number_ = ParseInt(words[1], 0, kPatternCount - 1, "pattern number");
        if (patterns_.count(pattern_number_)) throw ScoreError("pattern twice: " + words[1]);
        pattern_text_.clear();
        pattern_channel_ = -1;
        block_ = Block::Pattern;
    } else if (keyword == "order") {
        for (size_t i = 1; i < words.size(); ++i)
            order_.push_back(ParseInt(words[i], 0, kPatternCount - 1, "order entry"));
        block_ = Block::None;
    } else {
        throw ScoreError("unknown keyword '" + keyword + "'");
    }
}

void Score::parse_instrument_line(const std::vector<std::string>& words) {
    Instrument& instrument = instruments_.back();
    Operator* op = nullptr;
    if (words[0] == "carrier") {
        op = &instrument.carrier;
    } else if (words[0] == "modulator") {
        op = &instrument.modulator;
    } else if (words[0] != "voice") {
        throw ScoreError("expected carrier, modulator or voice");
    }
    for (size_t i = 1; i < words.size(); ++i) {
        const size_t eq = words[i].find('=');
        if (eq == std::string::npos) throw ScoreError("expected key=value, got " + words[i]);
        const std::string key = words[i].substr(0, eq);
        const std::string value = words[i].substr(eq + 1);
        if (op) {
            const std::map<std::string, std::pair<int*, int>> fields = {
                {"mult", {&op->mult, 15}},       {"level", {&op->level, 63}},
                {"attack", {&op->attack, 15}},   {"decay", {&op->decay, 15}},
                {"sustain", {&op->sustain, 15}}, {"release", {&op->release, 15}},
                {"wave", {&op->wave, 3}},        {"tremolo", {&op->tremolo, 1}},
                {"vibrato", {&op->vibrato, 1}},  {"hold", {&op->hold, 1}},
                {"ksr", {&op->ksr, 1}},          {"ksl", {&op->ksl, 3}}};
            auto field = fields.find(key);
            if (field == fields.end()) throw ScoreError("unknown operator field " + key);
            *field->second.first = ParseInt(value, 0, field->second.second, key);
            // The HSC replay code flips key-scale bit 7 whenever bit 6 is set; values with
            // bit 6 clear mean the same to every player.
            if (key == "ksl" && (op->ksl & 1))
                throw ScoreError("ksl must be 0 or 2 (register bit 6 clear)");
        } else {
            if (key == "feedback") {
                instrument.feedback = ParseInt(value, 0, 7, key);
            } else if (key == "additive") {
                instrument.additive = ParseInt(value, 0, 1, key);
            } else if (key == "finetune") {
                instrument.finetune = ParseInt(value, 0, 15, key);
            } else {
                throw ScoreError("unknown voice field " + key);
            }
        }
    }
}

void Score::parse_pattern_line(const std::string& line) {
    const std::vector<std::string> words = Words(line);
    const std::string& first = words[0];
    if (first.back() == ':') {
        const std::string name = first.substr(0, first.size() - 1);
        pattern_channel_ = -1;
        for (size_t c = 0; c < channel_names_.size(); ++c)
            if (channel_names_[c] == name) pattern_channel_ = int(c);
        if (pattern_channel_ < 0) throw ScoreError("unknown channel " + name);
        if (pattern_text_.count(pattern_channel_)) throw ScoreError("channel twice: " + name);
        pattern_text_[pattern_channel_] = line.substr(first.size());
        return;
    }
    if (pattern_channel_ < 0) throw ScoreError("pattern line before any channel");
    pattern_text_[pattern_channel_] += " " + line;
}

void Score::finish_pattern() {
    std::array<Track, kChannels> tracks;
    for (size_t c = 0; c < kChannels; ++c) {
        auto text = pattern_text_.find(int(c));
        if (text == pattern_text_.end()) {
            tracks[c].assign(kRowsPerPattern, Cell{});
            continue;
        }
        tracks[c] = expand(text->second);
        if (tracks[c].size() != kRowsPerPattern)
            throw ScoreError("pattern " + std::to_string(pattern_number_) + " channel " +
                             channel_names_[c] + " has " + std::to_string(tracks[c].size()) +
                             " rows, not 64");
    }
    patterns_[pattern_number_] = tracks;
    block_ = Block::None;
}

Track Score::expand(const std::string& tokens) const {
    Track track;
    for (const std::string& token : Words(tokens)) expand_token(token, track);
    return track;
}

// One token: a note, rest or note-off with an optional /rows and :effect; an arpeggio
// {N,N,..}ROWS[/STEP]; an instrument change @name; or a phrase $name[+T|-T][>D][*N].
void Score::expand_token(const std::string& token, Track& out) const {
    if (token[0] == '$') {
        size_t end = 1;
        while (end < token.size() && (std::isalnum(uint8_t(token[end])) || token[end] == '_'))
            ++end;
        const std::string name = token.substr(1, end - 1);
        auto phrase = phrases_.find(name);
        if (phrase == phrases_.end()) throw ScoreError("unknown phrase " + name);
        int transpose = 0, delay = 0, repeat = 1;
        std::string rest = token.substr(end);
        while (!rest.empty()) {
            const char op = rest[0];
            size_t digits = 1;
            while (digits < rest.size() && std::isdigit(uint8_t(rest[digits]))) ++digits;
            const int value =
                ParseInt(rest.substr(1, digits - 1), 0, 64, std::string("phrase ") + op);
            if (op == '+')
                transpose = value;
            else if (op == '-')
                transpose = -value;
            else if (op == '>')
                delay = value;
            else if (op == '*')
                repeat = value;
            else
                throw ScoreError("bad phrase modifier in " + token);
            rest = rest.substr(digits);
        }
        Track body = expand(phrase->second);
        for (Cell& cell : body) {
            if (cell.note == 0 || cell.note >= music::kNoteOff) continue;
            const int note = cell.note + transpose;
            if (note < 1 || note > 96) throw ScoreError("transposed note out of range in " + token);
            cell.note = uint8_t(note);
        }
        if (delay > 0) {
            Track shifted(size_t(delay), Cell{});
            shifted.insert(shifted.end(), body.begin(),
                           body.end() - std::min<size_t>(delay, body.size()));
            body = shifted;
        }
        for (int i = 0; i < repeat; ++i) out.insert(out.end(), body.begin(), body.end());
        return;
    }
    if (token[0] == '@') {
        auto instrument = instrument_numbers_.find(token.substr(1));
        if (instrument == instrument_numbers_.end())
            throw ScoreError("unknown instrument " + token);
        out.push_back(Cell{music::kNoteInstrument, uint8_t(instrument->second)});
        return;
    }
    if (token[0] == '{') {
        const size_t close = token.find('}');
        if (close == std::string::npos) throw ScoreError("unclosed arpeggio " + token);
        std::vector<uint8_t> notes;
        std::stringstream list(token.substr(1, close - 1));
        for (std::string note; std::getline(list, note, ',');) notes.push_back(ParseNote(note));
        std::string tail = token.substr(close + 1);
        int step = 1;
        if (const size_t slash = tail.find('/'); slash != std::string::npos) {
            step = ParseInt(tail.substr(slash + 1), 1, 64, "arpeggio step");
            tail = tail.substr(0, slash);
        }
        const int rows = ParseInt(tail, 1, 64, "arpeggio rows");
        for (int row = 0; row < rows; ++row)
            out.push_back(row % step == 0 ? Cell{notes[size_t(row / step) % notes.size()], 0}
                                          : Cell{});
        return;
    }
    // NOTE, then "/rows" and ":effect" in either order.
    const size_t mark = token.find_first_of("/:");
    const std::string body = token.substr(0, mark);
    uint8_t effect = 0;
    int rows = 1;
    for (size_t at = mark; at != std::string::npos;) {
        const size_t next = token.find_first_of("/:", at + 1);
        const std::string part =
            token.substr(at + 1, next == std::string::npos ? std::string::npos : next - at - 1);
        if (token[at] == '/') {
            rows = ParseInt(part, 1, 64, "length");
        } else {
            effect = ParseEffect(part);
        }
        at = next;
    }
    Cell first;
    if (body == ".") {
        first.note = music::kNoteNone;
    } else if (body == "^") {
        first.note = music::kNoteOff;
    } else {
        first.note = ParseNote(body);
    }
    first.effect = effect;
    out.push_back(first);
    for (int row = 1; row < rows; ++row) out.push_back(Cell{});
}

std::vector<uint8_t> Score::module_bytes() const {
    std::vector<uint8_t> module(kModuleSize, 0);
    for (const Instrument& instrument : instruments_) {
        uint8_t* record = &module[music::kInstrumentRecordSize * size_t(instrument.number)];
        auto characteristic = [](const Operator& op) {
            return uint8_t(op.tremolo << 7 | op.vibrato << 6 | op.hold << 5 | op.ksr << 4 |
                           op.mult);
        };
        const Operator& car = instrument.carrier;
        const Operator& mod = instrument.modulator;
        record[0] = characteristic(car);
        record[1] = characteristic(mod);
        record[2] = uint8_t(car.ksl << 6 | car.level);
        record[3] = uint8_t(mod.ksl << 6 | mod.level);
        record[4] = uint8_t(car.attack << 4 | car.decay);
        record[5] = uint8_t(mod.attack << 4 | mod.decay);
        record[6] = uint8_t(car.sustain << 4 | car.release);
        record[7] = uint8_t(mod.sustain << 4 | mod.release);
        record[8] = uint8_t(instrument.feedback << 1 | instrument.additive);
        record[9] = uint8_t(car.wave);
        record[10] = uint8_t(mod.wave);
        record[11] = uint8_t(instrument.finetune << 4);
    }
    if (order_.empty() || order_.size() >= music::kOrderListSize - 1)
        throw ScoreError("order list needs 1..49 entries");
    for (size_t i = 0; i < music::kOrderListSize - 1; ++i)
        module[music::kOrderListOffset + i] =
            i < order_.size() ? uint8_t(order_[i]) : music::kOrderEnd;
    module[music::kOrderListOffset + music::kOrderListSize - 1] = 0;
    for (const auto& [number, tracks] : patterns_) {
        for (size_t row = 0; row < kRowsPerPattern; ++row) {
            for (size_t c = 0; c < kChannels; ++c) {
                const Cell& cell = tracks[c][row];
                module[music::CellOffset(size_t(number), row, c)] = cell.note;
                module[music::CellOffset(size_t(number), row, c) + 1] = cell.effect;
            }
        }
    }
    return module;
}

void WriteFile(const std::string& path, const std::string& bytes) {
    const std::string temp = path + ".tmp";
    {
        std::ofstream out(temp, std::ios::binary | std::ios::trunc);
        out.write(bytes.data(), std::streamsize(bytes.size()));
        if (!out) throw std::runtime_error("cannot write " + temp);
    }
    if (std::rename(temp.c_str(), path.c_str()) != 0)
        throw std::runtime_error("cannot create " + path);
}

std::string Header(const std::vector<uint8_t>& module) {
    std::ostringstream out;
    out << "// Generated by song_compiler from the song's score. Do not edit.\n"
        << "#pragma once\n#include <cstdint>\n\nnamespace music::generated {\n\n"
        << "inline constexpr uint8_t kSongModuleBytes[" << module.size() << "] = {";
    for (size_t i = 0; i < module.size(); ++i) {
        out << (i % 16 == 0 ? "\n    " : " ") << int(module[i]) << ",";
    }
    out << "\n};\n\n}  // namespace music::generated\n";
    return out.str();
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: song_compiler SCORE.txt OUT_HEADER.h OUT_MODULE.hsc\n");
        return 2;
    }
    try {
        std::ifstream in(argv[1]);
        if (!in) throw std::runtime_error(std::string("cannot read ") + argv[1]);
        Score score;
        score.parse(in);
        const std::vector<uint8_t> module = score.module_bytes();
        WriteFile(argv[2], Header(module));
        WriteFile(argv[3], std::string(module.begin(), module.end()));
    } catch (const std::exception& error) {
        std::fprintf(stderr, "%s: %s\n", argv[1], error.what());
        return 1;
    }
    return 0;
}
