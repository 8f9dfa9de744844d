#pragma once
// The answers a caller's terminal gives to the door's questions, picked out of whatever
// else arrives (typing, pasting, line noise): device attributes (CTerm's own form among
// them), cursor position reports, palette colours, an SGR read back, a capability, a
// mode report and CTerm's answer about its audio decoder. Anything else, malformed or
// unknown, is dropped; no sequence grows without bound.

#include <string>
#include <string_view>
#include <vector>

namespace frontend {

struct CallerReply {
    enum class Kind {
        kDeviceAttributes,
        kCursorPosition,
        kPaletteColor,
        kSgrReport,
        kCapability,
        kModeReport,
        kAudioDecoder,
    };
    Kind kind = Kind::kDeviceAttributes;
    // Device attributes: CTerm's revision as major * 1000 + minor, or -1 for another terminal.
    int cterm_revision = -1;
    int row = 0, column = 0;  // cursor position, 1-based
    int index = 0;            // palette entry, or DEC mode
    int value = 0;            // DEC mode state
    bool present = false;     // capability known; audio decoder there
    std::string text;         // colour text, SGR parameters or capability name
};

class CallerReplyParser {
  public:
    void feed(std::string_view bytes, std::vector<CallerReply>& out);
    // Bytes fed so far that are no part of any sequence: the caller's typing.
    size_t keys() const { return keys_; }

  private:
    enum class State { kGround, kEscape, kCsi, kString, kStringEscape };
    void finish_csi(char final_byte, std::vector<CallerReply>& out);
    void finish_string(std::vector<CallerReply>& out);

    static constexpr size_t kMaxSequence = 256;
    State state_ = State::kGround;
    char string_kind_ = 0;  // ']' OSC, 'P' DCS, '_' APC
    bool overflow_ = false;
    size_t keys_ = 0;
    std::string sequence_;
};

// CTerm's revision from its device attributes parameters ("=67;84;101;114;109;1;332"):
// major * 1000 + minor, or -1 when they are not CTerm's.
int CtermRevision(std::string_view parameters);

// The revision from which CTerm plays audio sent through its APC.
inline constexpr int kCtermAudioRevision = 1329;

}  // namespace frontend
