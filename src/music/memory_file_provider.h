#pragma once
// Hands AdPlug's loaders a module that lies in memory, as the song lies in the program
// image: opening any name gives a stream over the same bytes. The HSC loader looks at the
// name's extension, so callers pass a name ending in ".hsc".

#include <adplug/fprovide.h>

#include <cstdint>
#include <span>

namespace music {

class MemoryFileProvider : public CFileProvider {
  public:
    explicit MemoryFileProvider(std::span<const uint8_t> bytes) : bytes_(bytes) {}

    binistream* open(std::string name) const override;
    void close(binistream* stream) const override;

  private:
    std::span<const uint8_t> bytes_;
};

}  // namespace music
