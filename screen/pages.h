// Off-screen pages and the whole-page and block copies the scenes use.
#pragma once
#include <cstdint>
#include <memory>

// The program-wide off-screen page; null between the scenes that use it.
extern uint8_t* WorkPage;

// Takes 64000 bytes from the heap (run-time error 203 when it cannot).
void AllocateWorkPage();
void FreeWorkPage();

void ClearPage(uint8_t colour, uint8_t* page);
void CopyPage(const uint8_t* source, uint8_t* destination);
// Copies count bytes rounded down to an even number, in 16-bit words.
void CopyBlock(const uint8_t* source, uint8_t* destination, uint16_t count);
// Rows of width bytes, packed in the source, onto the screen at (x, y).
void BlitToScreen(uint16_t x, uint16_t y, const uint8_t* source, uint16_t width, uint16_t height);
void PutPixel(int16_t x, int16_t y, uint8_t colour, uint8_t* page);

// A scene's own page: a heap block (run-time error 203 when it cannot be
// had) whose address stands in the scene's pointer while the block lives,
// and null once it is freed, however the scene ends.
class ScenePage {
 public:
  explicit ScenePage(uint8_t*& pointer);
  ScenePage(const ScenePage&) = delete;
  ScenePage& operator=(const ScenePage&) = delete;
  ~ScenePage() { Free(); }
  void Free();

 private:
  uint8_t*& pointer_;
  std::unique_ptr<uint8_t[]> block_;
};

void ResetPages();
