// Writes sb16.dat, the project's own driver file that the sound kit reads for "SoundBlaster".
//
// Layout, all of it, nothing after the last field:
//   bytes 0..25   identification: "CopperWalruses MSE driver" followed by the byte 0x1A
//   1 byte        n, the length of the device name, then n bytes of the name "SoundBlaster"
//   1 byte        port count, then that many 16-bit little-endian port addresses
//   1 byte        IRQ count, then one byte per IRQ line
//   1 byte        DMA count, then one byte per DMA channel
// The device answers on every port, IRQ and DMA channel listed; the lists hold every choice
// that the set-up prompts offer.
#include "tools/driver_file.h"

#include <cstdint>
#include <vector>

std::string MakeDriverFile() {
  const std::string identification = std::string("CopperWalruses MSE driver") + '\x1A';
  const std::string name = "SoundBlaster";
  const std::vector<uint16_t> ports = {0x218, 0x220, 0x230, 0x240, 0x250};
  const std::vector<uint8_t> irqs = {5, 6, 7, 10};
  const std::vector<uint8_t> dmas = {1, 2, 3, 4, 5};

  std::string out = identification;
  out.push_back(static_cast<char>(name.size()));
  out += name;
  out.push_back(static_cast<char>(ports.size()));
  for (uint16_t port : ports) {
    out.push_back(static_cast<char>(port & 0xFF));
    out.push_back(static_cast<char>(port >> 8));
  }
  out.push_back(static_cast<char>(irqs.size()));
  for (uint8_t irq : irqs) out.push_back(static_cast<char>(irq));
  out.push_back(static_cast<char>(dmas.size()));
  for (uint8_t dma : dmas) out.push_back(static_cast<char>(dma));
  return out;
}
