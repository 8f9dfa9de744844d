#pragma once
// A pseudo-terminal for tests of the terminal front end: the program's side (the slave,
// which it opens as its terminal) and the side a test plays the terminal on (the master),
// of a given size in cells. Both are closed when it goes.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace testing_terminal {

class PtyPair {
  public:
    PtyPair(int columns, int rows) {
        master_ = ::posix_openpt(O_RDWR | O_NOCTTY);
        EXPECT_GE(master_, 0);
        EXPECT_EQ(::grantpt(master_), 0);
        EXPECT_EQ(::unlockpt(master_), 0);
        slave_ = ::open(::ptsname(master_), O_RDWR | O_NOCTTY);
        EXPECT_GE(slave_, 0);
        resize(columns, rows);
    }
    ~PtyPair() {
        ::close(slave_);
        if (master_ >= 0) ::close(master_);
    }
    PtyPair(const PtyPair&) = delete;
    PtyPair& operator=(const PtyPair&) = delete;

    int master() const { return master_; }
    int slave() const { return slave_; }
    void resize(int columns, int rows) {
        winsize size{};
        size.ws_col = static_cast<unsigned short>(columns);
        size.ws_row = static_cast<unsigned short>(rows);
        ::ioctl(master_, TIOCSWINSZ, &size);
    }

    // The terminal goes away: the program's side is hung up.
    void close_master() {
        ::close(master_);
        master_ = -1;
    }

  private:
    int master_ = -1, slave_ = -1;
};

}  // namespace testing_terminal
