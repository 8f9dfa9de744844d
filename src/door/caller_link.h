#pragma once
// The connection to the caller, in whichever form the board or the system hands it
// over: standard input/output (a pty is set raw, as the board's line discipline would
// otherwise echo and translate), a socket inherited from the board that already carries
// its telnet session (0xFF doubled on output, telnet commands taken out of the input), or
// standard input/output as a raw telnet connection that this side negotiates. Output is
// queued and written without ever blocking, so the show never waits for a slow reader;
// the queue is the caller's to drain and the presenter's to keep small. A caller who
// stops reading cannot grow it either: past a bound, telnet answers are dropped and the
// caller's input is left unread (so the kernel holds the caller back).

#include <termios.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "process/emergency_bytes.h"
#include "process/signals.h"

struct telnet_t;
union telnet_event_t;

namespace door {

enum class LinkProtocol {
    kRaw,            // bytes as they are
    kTelnetSession,  // an established session: IAC escaped, commands dropped, none answered
    kTelnetServer,   // a fresh connection: this side negotiates (echo, SGA, binary, NAWS)
};

class CallerLink final : public process::EmergencyRestore {
  public:
    // Telnet answers are dropped while this much output waits, and the caller's input is
    // then left unread until it is below again: negotiation cannot grow the queue of a
    // caller who does not read.
    static constexpr size_t kAnswerLimitBytes = 4 * 1024;
    // Input is not read while this much output waits (a song chunk is larger, so this
    // happens to good callers too, whose input is ignored during the show anyway).
    static constexpr size_t kInputPauseBytes = 64 * 1024;

    // Standard input and output; null with a message when neither reaches anyone.
    static std::unique_ptr<CallerLink> open_standard_io(LinkProtocol protocol, std::string& error);
    // A socket handle inherited from the board, carrying its telnet session or (a board's
    // relay) the caller's bytes alone; null with a message when it is no connected stream
    // socket.
    static std::unique_ptr<CallerLink> open_socket(
        int handle, std::string& error, LinkProtocol protocol = LinkProtocol::kTelnetSession);
    // Standard input and output are each a terminal or a socket: a caller can be there.
    static bool standard_io_can_be_a_caller();
    ~CallerLink() override;
    CallerLink(const CallerLink&) = delete;
    CallerLink& operator=(const CallerLink&) = delete;

    // Appends the caller's bytes (telnet removed), waiting up to wait_ms for the first;
    // while output is backed up, waits for it to drain instead and reads nothing.
    void read(std::string& into, int wait_ms);
    // Queues `bytes` for the caller and sends what the connection takes now.
    void write(std::string_view bytes);
    // Sends what the connection takes now.
    void flush();
    // Waits up to timeout_ms for the queue to drain; false when it did not.
    bool drain(int timeout_ms);
    size_t pending_bytes() const { return pending_.size() - sent_; }
    // Every byte queued so far (after telnet's escaping): with pending_bytes(), how far
    // the connection has taken what was written.
    uint64_t bytes_queued() const { return bytes_queued_; }
    // The caller hung up, or the connection broke.
    bool lost() const { return lost_; }

    // The window telnet negotiation told (0 unknown).
    int window_columns() const { return window_columns_; }
    int window_rows() const { return window_rows_; }

    // From a signal handler: the bytes set below, then the terminal's settings and the
    // output's file status flags as they were (async-signal-safe).
    void restore_now() override;
    // What a signal that ends the door sends the caller to give the screen back (its
    // modes, not the picture); empty once the door has handed the screen back itself.
    void set_emergency_bytes(std::string_view bytes);

  private:
    CallerLink(int in_fd, int out_fd, LinkProtocol protocol);
    static void on_telnet_event(telnet_t* telnet, telnet_event_t* event, void* self);
    void send_raw(std::string_view bytes);
    void take_input(const char* bytes, size_t size, std::string& into);
    bool backed_up() const;
    void wait_for_output(int wait_ms);

    int in_fd_, out_fd_;
    LinkProtocol protocol_;
    bool out_is_socket_ = false;
    int saved_out_flags_ = -1;  // the output's file status flags, put back at the end
    bool termios_saved_ = false;
    struct termios saved_termios_ {};
    telnet_t* telnet_ = nullptr;
    std::string* telnet_input_ = nullptr;  // where telnet data goes while input is fed
    bool answering_ = false;               // what libtelnet sends now answers the caller
    bool answers_dropped_ = false;         // since the queue was last below the limit
    void restore_settings();

    process::EmergencyBytes<128> emergency_bytes_;
    std::string pending_;
    size_t sent_ = 0;
    uint64_t bytes_queued_ = 0;
    bool lost_ = false;
    int window_columns_ = 0, window_rows_ = 0;
};

}  // namespace door
