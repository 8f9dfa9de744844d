#include "music/memory_file_provider.h"

#include <binstr.h>

namespace music {

binistream* MemoryFileProvider::open(std::string) const {
    // binisstream only reads through its pointer; it is declared non-const for its
    // read-write sibling.
    return new binisstream(const_cast<uint8_t*>(bytes_.data()), bytes_.size());
}

void MemoryFileProvider::close(binistream* stream) const {
    delete stream;
}

}  // namespace music
