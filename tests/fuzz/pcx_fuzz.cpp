// libFuzzer target: LoadPcx and ShowPicture on a file of any content and
// size. The result code follows from the header, the length and the marker
// byte; nothing is written outside the destination and the palette; only a
// file shorter than its header stops the program (a short read); a picture
// that loads is on the screen with its palette, any other ends with its
// message in text mode.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

#include "images/pcx.h"
#include "platform/console.h"
#include "platform/vga.h"
#include "tests/fuzz/fuzz_support.h"

namespace {
uint16_t Word(const uint8_t* data, int offset) {
  return static_cast<uint16_t>(data[offset] | data[offset + 1] << 8);
}

bool HeaderPasses(const uint8_t* data) {
  return data[0] == 10 && data[1] == 5 && data[3] == 8 && data[65] == 1;
}

// The code the decoder must give, from the header test, the size tests
// and the marker byte, in their order.
uint8_t ExpectedCode(const uint8_t* data, std::size_t size) {
  if (!HeaderPasses(data)) return 2;
  if ((uint64_t{Word(data, 8)} + 1) * (uint64_t{Word(data, 10)} + 1) > 64000) return 3;
  if (size > 64000 + 897) return 3;
  if (size < 897) return 2;
  return data[size - 769] == 12 ? 0 : 2;
}

std::string RowOfText(int row, std::size_t length) {
  std::string text;
  for (std::size_t i = 0; i < length; ++i) text += static_cast<char>(TextScreen[160 * row + 2 * i]);
  return text;
}
}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::MakeDirectory("pcx-fuzz");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::StartMachine();
  fuzz::WriteFile("hej.pcx", data, size);

  fuzz::Guarded destination(64000);
  fuzz::Guarded palette(768);
  uint8_t code = 0;
  try {
    code = LoadPcx("hej.pcx", destination.data(), palette.data());
  } catch (const ProgramEnd& end) {
    fuzz::Check(size < 128, "only a file shorter than the header stops the decoder");
    fuzz::Check(end.exit_code == 100, "a short header is run-time error 100");
    fuzz::Check(destination.Untouched() && palette.Untouched(), "a stop writes nothing");
    fuzz::StartMachine();
    try {
      ShowPicture(1);
    } catch (const ProgramEnd& show_end) {
      fuzz::Check(show_end.exit_code == 100, "ShowPicture stops the same way");
      return 0;
    }
    fuzz::Check(false, "ShowPicture stops on a short header");
  }
  fuzz::Check(size >= 128, "a file shorter than the header does not load");
  fuzz::Check(code == ExpectedCode(data, size), "the result code follows the rule");
  fuzz::Check(code == LastPcxError, "LastPcxError holds the result");
  fuzz::Check(destination.GuardsIntact(), "nothing written outside the destination");
  fuzz::Check(palette.GuardsIntact(), "nothing written outside the palette");
  if (code == 0) {
    for (int i = 0; i < 768; ++i) {
      fuzz::Check(palette.data()[i] == data[size - 768 + i] >> 2, "the palette is shifted");
    }
  } else {
    fuzz::Check(palette.Untouched(), "a failing load leaves the palette");
  }
  if (code == 3 || size < 897 || !HeaderPasses(data)) {
    fuzz::Check(destination.Untouched(), "a load refused before decoding writes nothing");
  }

  // The same file through ShowPicture, on a fresh machine in text mode.
  fuzz::StartMachine();
  InitTextConsole();
  try {
    ShowPicture(1);
  } catch (const ProgramEnd& end) {
    fuzz::Check(code != 0, "a picture that loads is shown");
    fuzz::Check(end.exit_code == 0, "a decoder failure ends with exit code 0");
    fuzz::Check(CurrentDisplayMode() == DisplayMode::kText, "the message stays in text mode");
    const std::string message = "An error ocured: " + PcxErrorText();
    fuzz::Check(RowOfText(0, message.size()) == message, "the message is on the screen");
    return 0;
  }
  fuzz::Check(code == 0, "a picture that does not load ends the program");
  fuzz::Check(CurrentDisplayMode() == DisplayMode::kGraphics, "the picture is in graphics mode");
  // What ShowPicture shows is the picture decoded into a black page.
  std::unique_ptr<uint8_t[]> page(new uint8_t[64000]());
  uint8_t shifted[768];
  fuzz::Check(LoadPcx("hej.pcx", page.get(), shifted) == 0, "the same file loads again");
  fuzz::Check(std::memcmp(VisibleScreen, page.get(), 64000) == 0, "the screen holds the picture");
  fuzz::Check(std::memcmp(DacRegisters(), shifted, 768) == 0, "the registers hold its palette");
  return 0;
}
