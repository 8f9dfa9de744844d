#pragma once
// What the show did beyond DAC and cell stores, as trace lines in the order they came:
// "wait N", "pause N", events ("music start", "cursor 0", ...) and "exit N".

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "pc/machine.h"

struct ShowLog : pc::ShowObserver {
    std::vector<std::string> lines;
    void on_wait(int ms) override { lines.push_back("wait " + std::to_string(ms)); }
    void on_pause(int ms) override { lines.push_back("pause " + std::to_string(ms)); }
    void on_event(pc::EventReport event) override { lines.push_back(pc::EventText(event)); }
    void on_exit(int code) override { lines.push_back("exit " + std::to_string(code)); }
    int count(const std::string& line) const {
        return static_cast<int>(std::count(lines.begin(), lines.end(), line));
    }
};
