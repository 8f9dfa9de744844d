/*
 * Collects characters in a 64 KiB array and hands them to the StagedOutput when the array is full
 * or the stream is flushed; destruction sends nothing, so flush before the stream goes.
 */
#pragma once
// A std::ostream onto a StagedOutput, buffered, for outputs written as text (the trace).

#include <array>
#include <ostream>
#include <streambuf>

#include "process/staged_output.h"

namespace process {

class OutputStream final : public std::ostream {
  public:
    explicit OutputStream(StagedOutput& output) : std::ostream(&buffer_), buffer_(output) {}

  private:
    class Buffer final : public std::streambuf {
      public:
        explicit Buffer(StagedOutput& output) : output_(output) { reset(); }

      protected:
        int_type overflow(int_type c) override {
            // Emptying the array first makes room for c. A c of eof asks only for the sending, and
            // not_eof turns it into a value that means success.
            send();
            if (!traits_type::eq_int_type(c, traits_type::eof())) {
                *pptr() = traits_type::to_char_type(c);
                pbump(1);
            }
            return traits_type::not_eof(c);
        }
        int sync() override {
            send();
            return 0;
        }

      private:
        void send() {
            output_.write(pbase(), static_cast<size_t>(pptr() - pbase()));
            reset();
        }
        void reset() { setp(bytes_.data(), bytes_.data() + bytes_.size()); }

        StagedOutput& output_;
        std::array<char, 1 << 16> bytes_{};
    };
    Buffer buffer_;
};

}  // namespace process
