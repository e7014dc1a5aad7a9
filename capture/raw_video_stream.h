// A Matroska stream of uncompressed pictures, each with its exact time, for
// an encoder reading a pipe: pictures that repeat need not be sent.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

// The stream's start: one video track of the given size whose pictures are
// laid out as the four-character code says ("I420", "BGR\0", ...). Times
// count in nanoseconds.
std::string RawVideoStreamHeader(int width, int height, const char (&fourcc)[5]);
// What precedes the picture_bytes of one picture shown from time_ns on.
std::string RawVideoFrameHeader(int64_t time_ns, std::size_t picture_bytes);
