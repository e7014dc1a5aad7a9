// A small PNG encoder: row filters, LZ77 with hash chains, fixed Huffman
// codes, the zlib and PNG framing with their checksums.
#include "tools/png_file.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>

namespace {

// The farthest distance the tables below can express: the last code starts at 24577 and its 13
// extra bits add up to 8191, which makes 32768.
constexpr int kWindow = 32768;
constexpr int kMinMatch = 3;
constexpr int kMaxMatch = 258;
// Limits the candidates tried at one position. A larger value costs time and may find longer
// matches; the stream is valid either way.
constexpr int kMaxChain = 128;

// clang-format off
constexpr std::array<int, 29> kLengthBase = {3, 4, 5, 6, 7, 8, 9, 10, 11, 13, 15, 17, 19, 23, 27, 31,
                                             35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
constexpr std::array<int, 29> kLengthExtra = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2, 2,
                                              3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
constexpr std::array<int, 30> kDistanceBase = {1, 2, 3, 4, 5, 7, 9, 13, 17, 25, 33, 49, 65, 97, 129,
                                               193, 257, 385, 513, 769, 1025, 1537, 2049, 3073,
                                               4097, 6145, 8193, 12289, 16385, 24577};
constexpr std::array<int, 30> kDistanceExtra = {0, 0, 0, 0, 1, 1, 2, 2, 3, 3, 4, 4, 5, 5, 6,
                                                6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};
// clang-format on

// Bits go out least significant first; Huffman codes most significant first.
class BitWriter {
 public:
  // Holds a reference and appends to it, so the vector must outlive the writer and may already
  // contain a header.
  explicit BitWriter(std::vector<uint8_t>& out) : out_(out) {}
  void Bits(uint32_t value, int count) {
    for (int i = 0; i < count; ++i) Bit((value >> i) & 1);
  }
  // Code 0x30 of length 8, written from a byte boundary, gives the bits 0,0,1,1,0,0,0,0 and so the
  // byte 0x0C.
  void Code(uint32_t code, int length) {
    for (int i = length - 1; i >= 0; --i) Bit((code >> i) & 1);
  }
  // Pads a partly filled byte with zero bits. On a byte boundary it adds nothing, so Bit can share
  // it for full bytes.
  void Flush() {
    if (filled_ > 0) out_.push_back(current_);
    current_ = 0;
    filled_ = 0;
  }

 private:
  void Bit(uint32_t bit) {
    current_ |= static_cast<uint8_t>(bit << filled_);
    if (++filled_ == 8) Flush();
  }
  std::vector<uint8_t>& out_;
  uint8_t current_ = 0;
  int filled_ = 0;
};

// The fixed code has four ranges with lengths of 8, 9, 7 and 8 bits. Literal 65 becomes 0x71 in 8
// bits, and the end symbol 256 becomes seven zero bits.
void LiteralOrLength(BitWriter& bits, int symbol) {
  if (symbol < 144) {
    bits.Code(0x30 + symbol, 8);
  } else if (symbol < 256) {
    bits.Code(0x190 + symbol - 144, 9);
  } else if (symbol < 280) {
    bits.Code(symbol - 256, 7);
  } else {
    bits.Code(0xC0 + symbol - 280, 8);
  }
}

// Picks the largest base not above the value and sends the rest as extra bits. Length 20 is symbol
// 269 (base 19) plus 1 in two bits; distance 100 is code 13 (base 97) plus 3 in five bits. Length
// must be 3 to 258 and distance 1 to 32768, or the searches leave the tables.
void Match(BitWriter& bits, int length, int distance) {
  int code = 28;
  while (kLengthBase[code] > length) --code;
  LiteralOrLength(bits, 257 + code);
  bits.Bits(length - kLengthBase[code], kLengthExtra[code]);
  int dcode = 29;
  while (kDistanceBase[dcode] > distance) --dcode;
  bits.Code(dcode, 5);
  bits.Bits(distance - kDistanceBase[dcode], kDistanceExtra[dcode]);
}

// Both sums stay below 65521, so they fit in 16 bits each. Empty input gives 1.
uint32_t Adler32(const std::vector<uint8_t>& bytes) {
  uint32_t a = 1, b = 0;
  for (const uint8_t byte : bytes) {
    a = (a + byte) % 65521;
    b = (b + a) % 65521;
  }
  return (b << 16) | a;
}

// The complement on entry and on exit lets a previous result be passed as crc to continue over
// more bytes.
uint32_t Crc32(const uint8_t* bytes, size_t size, uint32_t crc = 0) {
  static const std::array<uint32_t, 256> table = [] {
    std::array<uint32_t, 256> t{};
    for (uint32_t n = 0; n < 256; ++n) {
      uint32_t c = n;
      for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
      t[n] = c;
    }
    return t;
  }();
  crc = ~crc;
  for (size_t i = 0; i < size; ++i) crc = table[(crc ^ bytes[i]) & 0xFF] ^ (crc >> 8);
  return ~crc;
}

void Put32(std::vector<uint8_t>& out, uint32_t value) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<uint8_t>(value >> shift));
}

// The length counts the data alone, while the checksum covers the type and the data. The type must
// have four characters.
void Chunk(std::vector<uint8_t>& out, const char* type, const std::vector<uint8_t>& data) {
  Put32(out, static_cast<uint32_t>(data.size()));
  // An offset rather than a pointer, because the inserts may move the buffer.
  const size_t start = out.size();
  out.insert(out.end(), type, type + 4);
  out.insert(out.end(), data.begin(), data.end());
  Put32(out, Crc32(out.data() + start, out.size() - start));
}

// Picks the neighbour nearest to a + b - c. With a = 50, b = 60, c = 52 the estimate is 58, so b
// wins. Ties go to a, then b; a PNG decoder uses the same order, so it must not change.
uint8_t Paeth(int a, int b, int c) {
  const int p = a + b - c;
  const int pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
  return static_cast<uint8_t>(pa <= pb && pa <= pc ? a : pb <= pc ? b : c);
}

}  // namespace

// Greedy: it takes the longest match found at each position and never defers it. Empty input still
// yields a valid stream. Positions are ints, which bounds the input size.
std::vector<uint8_t> ZlibCompress(const std::vector<uint8_t>& bytes) {
  std::vector<uint8_t> out = {0x78, 0x01};
  BitWriter bits(out);
  bits.Bits(1, 1);  // the last block
  bits.Bits(1, 2);  // fixed codes
  const int size = static_cast<int>(bytes.size());
  constexpr int kHashSize = 1 << 15;
  // head holds the newest position for each hash and previous links to the one before it; -1 ends
  // a chain.
  std::vector<int> head(kHashSize, -1), previous(bytes.size(), -1);
  // Reads three bytes, so callers check that they exist. Collisions do no harm, as the search
  // compares the bytes themselves.
  auto hash = [&](int at) {
    return ((bytes[at] << 10) ^ (bytes[at + 1] << 5) ^ bytes[at + 2]) & (kHashSize - 1);
  };
  auto insert = [&](int at) {
    if (at + kMinMatch > size) return;
    const int h = hash(at);
    previous[at] = head[h];
    head[h] = at;
  };
  for (int at = 0; at < size;) {
    int best_length = 0, best_distance = 0;
    if (at + kMinMatch <= size) {
      const int limit = std::min(kMaxMatch, size - at);
      int chain = 0;
      // Chains run from newest to oldest, so the first candidate beyond the window ends the
      // search.
      for (int candidate = head[hash(at)];
           candidate >= 0 && at - candidate <= kWindow && chain < kMaxChain;
           candidate = previous[candidate], ++chain) {
        // A match may overlap the position it fills: in a run of equal bytes, distance 1 can cover
        // the whole rest.
        int length = 0;
        while (length < limit && bytes[candidate + length] == bytes[at + length]) ++length;
        // Strictly greater, so the nearest of equally long matches stays, which never needs more
        // distance bits.
        if (length > best_length) {
          best_length = length;
          best_distance = at - candidate;
          if (length == limit) break;
        }
      }
    }
    if (best_length >= kMinMatch) {
      Match(bits, best_length, best_distance);
      // Every covered position is entered, so that later matches can start inside this one.
      for (int i = 0; i < best_length; ++i) insert(at + i);
      at += best_length;
    } else {
      LiteralOrLength(bits, bytes[at]);
      insert(at);
      ++at;
    }
  }
  LiteralOrLength(bits, 256);
  // The checksum must begin on a byte boundary.
  bits.Flush();
  Put32(out, Adler32(bytes));
  return out;
}

// The pixels must hold width times height times channels bytes without row padding; this is not
// checked here.
std::vector<uint8_t> EncodePng(const PngImage& image) {
  const int channels = image.indexed ? 1 : 3;
  const size_t stride = static_cast<size_t>(image.width) * channels;
  // Each row filtered as None, Sub, Up or Paeth, whichever leaves the
  // smallest bytes (taken as signed), the usual choice.
  std::vector<uint8_t> filtered;
  // The zero row stands in for the row above the first one.
  std::vector<uint8_t> zero(stride, 0), trial(stride);
  filtered.reserve((stride + 1) * image.height);
  for (int y = 0; y < image.height; ++y) {
    const uint8_t* row = image.pixels.data() + stride * y;
    const uint8_t* up = y > 0 ? row - stride : zero.data();
    int best_filter = 0;
    long best_cost = -1;
    std::vector<uint8_t> best;
    // Visits filters 0, 1, 2 and 4, stepping over 3.
    for (int filter = 0; filter < 5; filter += (filter == 2 ? 2 : 1)) {
      for (size_t x = 0; x < stride; ++x) {
        const int a = x >= static_cast<size_t>(channels) ? row[x - channels] : 0;
        const int c = x >= static_cast<size_t>(channels) ? up[x - channels] : 0;
        const int predictor = filter == 1   ? a
                              : filter == 2 ? up[x]
                              : filter == 4 ? Paeth(a, up[x], c)
                                            : 0;
        // Wraps modulo 256: 3 predicted as 250 is stored as 9, and a decoder's 250 + 9 wraps back
        // to 3.
        trial[x] = static_cast<uint8_t>(row[x] - predictor);
      }
      long cost = 0;
      for (const uint8_t v : trial) cost += v < 128 ? v : 256 - v;
      if (best_cost < 0 || cost < best_cost) {
        best_cost = cost;
        best_filter = filter;
        best = trial;
      }
    }
    filtered.push_back(static_cast<uint8_t>(best_filter));
    filtered.insert(filtered.end(), best.begin(), best.end());
  }

  std::vector<uint8_t> png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  std::vector<uint8_t> header;
  Put32(header, static_cast<uint32_t>(image.width));
  Put32(header, static_cast<uint32_t>(image.height));
  header.insert(header.end(), {8, static_cast<uint8_t>(image.indexed ? 3 : 2), 0, 0, 0});
  Chunk(png, "IHDR", header);
  // The palette has to precede the image data.
  if (image.indexed) Chunk(png, "PLTE", image.palette);
  Chunk(png, "IDAT", ZlibCompress(filtered));
  Chunk(png, "IEND", {});
  return png;
}

bool WritePng(const std::string& path, const PngImage& image) {
  const std::vector<uint8_t> png = EncodePng(image);
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (!file) return false;
  const bool written = std::fwrite(png.data(), 1, png.size(), file) == png.size();
  // Closing comes first so that it happens even after a short write, and its result counts because
  // buffered bytes may fail only then.
  return std::fclose(file) == 0 && written;
}
