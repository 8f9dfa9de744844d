/*
 * Maps vectors to far addresses and those addresses to handlers, so raise looks up the vector and
 * call runs what is registered there, if anything.
 */
#include "pc/interrupts.h"

namespace pc {

InterruptVectorTable::InterruptVectorTable() {
    vectors_.fill(kBiosDummyIret);
    vectors_[kIntCtrlC] = kDosCtrlCHandler;
}

FarPtr InterruptVectorTable::register_handler(const std::string& name, Handler handler) {
    auto found = names_.find(name);
    FarPtr address;
    if (found != names_.end()) {
        address = found->second;
    } else {
        address = FarPtr{0x2000, next_handler_offset_};
        next_handler_offset_ += 0x10;
        names_[name] = address;
    }
    // A repeated name replaces the handler but keeps its address, so vectors saved earlier still
    // lead to it.
    handlers_[address] = std::move(handler);
    return address;
}

void InterruptVectorTable::raise(uint8_t vector) {
    call(vectors_[vector]);
}

void InterruptVectorTable::call(FarPtr address) {
    auto found = handlers_.find(address);
    if (found != handlers_.end()) found->second();
}

}  // namespace pc
