// EBML elements of a live Matroska stream: a header, then one cluster per
// picture holding its time and one SimpleBlock.
#include "capture/raw_video_stream.h"

namespace {
// An element ID as it is written (its length marker included).
void PutId(std::string& out, uint32_t id) {
  for (int shift = 24; shift >= 0; shift -= 8) {
    if ((id >> shift) != 0) out += static_cast<char>(id >> shift);
  }
}

// A size in the shortest EBML variable-length form (all ones is reserved).
void PutSize(std::string& out, uint64_t size) {
  int length = 1;
  while (length < 8 && size >= (uint64_t{1} << (7 * length)) - 1) ++length;
  const uint64_t coded = size | (uint64_t{1} << (7 * length));
  for (int i = length - 1; i >= 0; --i) out += static_cast<char>(coded >> (8 * i));
}

void PutElement(std::string& out, uint32_t id, const std::string& data) {
  PutId(out, id);
  PutSize(out, data.size());
  out += data;
}

std::string Unsigned(uint64_t value) {
  std::string bytes;
  for (int shift = 56; shift >= 0; shift -= 8) {
    if (!bytes.empty() || (value >> shift) != 0 || shift == 0) {
      bytes += static_cast<char>(value >> shift);
    }
  }
  return bytes;
}

void PutUnsigned(std::string& out, uint32_t id, uint64_t value) {
  PutElement(out, id, Unsigned(value));
}

// Element IDs of the Matroska container, as its readers know them.
constexpr uint32_t kEbml = 0x1A45DFA3, kEbmlVersion = 0x4286, kEbmlReadVersion = 0x42F7,
                   kEbmlMaxIdLength = 0x42F2, kEbmlMaxSizeLength = 0x42F3, kDocType = 0x4282,
                   kDocTypeVersion = 0x4287, kDocTypeReadVersion = 0x4285, kSegment = 0x18538067,
                   kInfo = 0x1549A966, kTimestampScale = 0x2AD7B1, kMuxingApp = 0x4D80,
                   kWritingApp = 0x5741, kTracks = 0x1654AE6B, kTrackEntry = 0xAE,
                   kTrackNumber = 0xD7, kTrackUid = 0x73C5, kTrackType = 0x83, kCodecId = 0x86,
                   kVideo = 0xE0, kPixelWidth = 0xB0, kPixelHeight = 0xBA, kColourSpace = 0x2EB524,
                   kCluster = 0x1F43B675, kTimestamp = 0xE7, kSimpleBlock = 0xA3;
}  // namespace

std::string RawVideoStreamHeader(int width, int height, const char (&fourcc)[5]) {
  std::string ebml;
  PutUnsigned(ebml, kEbmlVersion, 1);
  PutUnsigned(ebml, kEbmlReadVersion, 1);
  PutUnsigned(ebml, kEbmlMaxIdLength, 4);
  PutUnsigned(ebml, kEbmlMaxSizeLength, 8);
  PutElement(ebml, kDocType, "matroska");
  PutUnsigned(ebml, kDocTypeVersion, 4);
  PutUnsigned(ebml, kDocTypeReadVersion, 2);
  std::string out;
  PutElement(out, kEbml, ebml);
  // A live segment: its size is not known (eight bytes of all ones).
  PutId(out, kSegment);
  out += std::string("\x01\xFF\xFF\xFF\xFF\xFF\xFF\xFF", 8);
  std::string info;
  PutUnsigned(info, kTimestampScale, 1);
  PutElement(info, kMuxingApp, "copper-walruses");
  PutElement(info, kWritingApp, "copper-walruses");
  PutElement(out, kInfo, info);
  std::string video;
  PutUnsigned(video, kPixelWidth, static_cast<uint64_t>(width));
  PutUnsigned(video, kPixelHeight, static_cast<uint64_t>(height));
  PutElement(video, kColourSpace, std::string(fourcc, 4));
  std::string track;
  PutUnsigned(track, kTrackNumber, 1);
  PutUnsigned(track, kTrackUid, 1);
  PutUnsigned(track, kTrackType, 1);
  PutElement(track, kCodecId, "V_UNCOMPRESSED");
  PutElement(track, kVideo, video);
  std::string tracks;
  PutElement(tracks, kTrackEntry, track);
  PutElement(out, kTracks, tracks);
  return out;
}

std::string RawVideoFrameHeader(int64_t time_ns, std::size_t picture_bytes) {
  // Track 1, time 0 relative to the cluster, a key frame.
  const std::string block_start("\x81\x00\x00\x80", 4);
  std::string timestamp;
  PutUnsigned(timestamp, kTimestamp, static_cast<uint64_t>(time_ns < 0 ? 0 : time_ns));
  std::string block;
  PutId(block, kSimpleBlock);
  PutSize(block, block_start.size() + picture_bytes);
  block += block_start;
  std::string out;
  PutId(out, kCluster);
  PutSize(out, timestamp.size() + block.size() + picture_bytes);
  out += timestamp;
  out += block;
  return out;
}
