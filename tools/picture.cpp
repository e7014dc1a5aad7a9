// Palette ramps, the median-cut reduction, and the PCX and raw-image writers.
#include "tools/picture.h"

#include <algorithm>
#include <numeric>

namespace {

// Reduces true-colour pixels to at most 256 six-bit palette entries and serialises indexed
// pictures. Quantise counts the distinct colours, then cuts one shared colour list into boxes that
// are index ranges over it, so Measure has to run again whenever a box's bounds change. Box
// averages become palette entries, colours are matched to them by Distance, and the entries are
// renumbered before pixels are written. PcxFile widens the palette to eight bits, while SciFile
// writes its channels unchanged.
struct ColourCount {
  Rgb colour;
  int64_t count = 0;
};

int Channel(const Rgb& c, int axis) { return axis == 0 ? c.r : axis == 1 ? c.g : c.b; }
int Luma(const Rgb& c) { return 30 * c.r + 59 * c.g + 11 * c.b; }

struct Box {
  size_t begin = 0;
  size_t end = 0;
  int axis = 0;
  int range = 0;
  int64_t count = 0;
};

void Measure(const std::vector<ColourCount>& colours, Box& box) {
  int lo[3] = {255, 255, 255}, hi[3] = {0, 0, 0};
  box.count = 0;
  for (size_t i = box.begin; i < box.end; ++i) {
    for (int a = 0; a < 3; ++a) {
      lo[a] = std::min(lo[a], Channel(colours[i].colour, a));
      hi[a] = std::max(hi[a], Channel(colours[i].colour, a));
    }
    box.count += colours[i].count;
  }
  box.axis = 0;
  // Green weighs most and blue least, as the eye does.
  const int weight[3] = {3, 4, 2};
  for (int a = 1; a < 3; ++a) {
    // The strict comparison keeps the earlier axis on a tie: spans of 8 in red and 6 in green both
    // weigh 24, so red stays.
    if ((hi[a] - lo[a]) * weight[a] > (hi[box.axis] - lo[box.axis]) * weight[box.axis])
      box.axis = a;
  }
  box.range = (hi[box.axis] - lo[box.axis]) * weight[box.axis];
}

// Uses the same 3:4:2 weights as Measure. The square root is left out because the results are only
// compared with each other.
int64_t Distance(const Rgb& a, const Rgb& b) {
  const int64_t dr = a.r - b.r, dg = a.g - b.g, db = a.b - b.b;
  return 3 * dr * dr + 4 * dg * dg + 2 * db * db;
}

// Low byte first: 320 (0x140) is stored as 0x40, 0x01. Both bytes must already exist in the
// string.
void PutWord(std::string& out, size_t at, int value) {
  out[at] = static_cast<char>(value & 0xFF);
  out[at + 1] = static_cast<char>((value >> 8) & 0xFF);
}

}  // namespace

void FillRamp(Palette& palette, const std::vector<RampStop>& stops) {
  for (size_t s = 0; s + 1 < stops.size(); ++s) {
    const RampStop& a = stops[s];
    const RampStop& b = stops[s + 1];
    // Both ends are included, so neighbouring segments each write their shared stop. Stops must
    // come in rising index order, as a descending pair writes nothing.
    for (int i = a.index; i <= b.index; ++i) {
      // The span is kept at 1 or more even when two stops share an index.
      palette[i] = LerpRgb(a.colour, b.colour, i - a.index, std::max(1, b.index - a.index));
    }
  }
}

// Adding 127 rounds to nearest: 128 gives 8191 / 255 = 32, where plain division would give 31.
int To6(int v8) { return (v8 * 63 + 127) / 255; }
// Repeating the top two bits at the bottom makes 63 reach 255; a shift alone would stop at 252.
int To8(int v6) { return (v6 << 2) | (v6 >> 4); }

IndexedPicture Quantise(const RgbImage& image) {
  std::vector<int64_t> histogram(1 << 18, 0);
  // Packs three six-bit channels into 18 bits, hence the 1 << 18 table sizes: (1, 2, 3) becomes
  // 4096 + 128 + 3 = 4227. A larger channel would spill into its neighbour.
  auto key = [](const Rgb& c) { return (c.r << 12) | (c.g << 6) | c.b; };
  std::vector<int> keys(image.pixels.size());
  for (size_t i = 0; i < image.pixels.size(); ++i) {
    const Rgb& p = image.pixels[i];
    keys[i] = key(Rgb{To6(p.r), To6(p.g), To6(p.b)});
    ++histogram[keys[i]];
  }
  std::vector<ColourCount> colours;
  for (int k = 0; k < (1 << 18); ++k) {
    if (histogram[k]) colours.push_back({Rgb{k >> 12, (k >> 6) & 63, k & 63}, histogram[k]});
  }

  // Median cut: split the box whose colours spread furthest (weighed by its pixel count).
  std::vector<Box> boxes(1);
  boxes[0].end = colours.size();
  Measure(colours, boxes[0]);
  while (boxes.size() < 256) {
    int best = -1;
    int64_t best_priority = 0;
    for (size_t b = 0; b < boxes.size(); ++b) {
      if (boxes[b].end - boxes[b].begin < 2) continue;
      // The root damps the pixel count, and the factor 16 keeps two more bits of it. Range 60 with
      // 100 pixels scores 60 * 40 = 2400, the same as range 20 with 900 pixels.
      const int64_t priority = int64_t{boxes[b].range} * IntSqrt(boxes[b].count * 16);
      if (priority > best_priority) {
        best_priority = priority;
        best = static_cast<int>(b);
      }
    }
    // No box holds two colours any more, so the picture needs fewer than 256 entries.
    if (best < 0) break;
    Box box = boxes[best];
    // Only this box's slice is reordered, so the other boxes' ranges stay valid. Keys are
    // distinct, which makes the order fully determined.
    std::sort(colours.begin() + box.begin, colours.begin() + box.end,
              [&](const ColourCount& a, const ColourCount& b) {
                const int ka = Channel(a.colour, box.axis), kb = Channel(b.colour, box.axis);
                if (ka != kb) return ka < kb;
                return key(a.colour) < key(b.colour);
              });
    int64_t half = 0;
    size_t split = box.begin + 1;
    // Stopping before the last colour leaves both halves non-empty. Counts 1, 1, 5 never reach
    // half of 7 within the loop, so the split falls before the 5.
    for (size_t i = box.begin; i < box.end - 1; ++i) {
      half += colours[i].count;
      split = i + 1;
      if (half * 2 >= box.count) break;
    }
    Box low = box, high = box;
    low.end = split;
    high.begin = split;
    Measure(colours, low);
    Measure(colours, high);
    boxes[best] = low;
    boxes.push_back(high);
  }

  struct Entry {
    Rgb colour;
    int64_t count;
  };
  std::vector<Entry> entries;
  for (const Box& box : boxes) {
    int64_t sum[3] = {0, 0, 0};
    for (size_t i = box.begin; i < box.end; ++i) {
      for (int a = 0; a < 3; ++a) sum[a] += Channel(colours[i].colour, a) * colours[i].count;
    }
    // Pixel-weighted mean, rounded half up: a sum of 7 over 2 pixels gives (14 + 2) / 4 = 4.
    Rgb mean{static_cast<int>((sum[0] * 2 + box.count) / (2 * box.count)),
             static_cast<int>((sum[1] * 2 + box.count) / (2 * box.count)),
             static_cast<int>((sum[2] * 2 + box.count) / (2 * box.count))};
    // Usage starts at zero rather than at the box's count, because a colour may lie nearer to
    // another box's mean.
    entries.push_back({mean, 0});
  }

  // Map each colour to its nearest entry and count how often each entry is used.
  std::vector<int> nearest(1 << 18, -1);
  for (const ColourCount& c : colours) {
    int best = 0;
    for (size_t e = 1; e < entries.size(); ++e) {
      if (Distance(c.colour, entries[e].colour) < Distance(c.colour, entries[best].colour)) {
        best = static_cast<int>(e);
      }
    }
    // Every pixel's key was counted in the histogram, so the final lookup never meets the -1
    // filler.
    nearest[key(c.colour)] = best;
    entries[best].count += c.count;
  }

  // Busiest entries first (they get the one-byte codes), each group in order of brightness.
  std::vector<int> order(entries.size());
  std::iota(order.begin(), order.end(), 0);
  std::sort(order.begin(), order.end(), [&](int a, int b) {
    if (entries[a].count != entries[b].count) return entries[a].count > entries[b].count;
    return key(entries[a].colour) < key(entries[b].colour);
  });
  auto by_brightness = [&](int a, int b) {
    const int la = Luma(entries[a].colour), lb = Luma(entries[b].colour);
    if (la != lb) return la < lb;
    return key(entries[a].colour) < key(entries[b].colour);
  };
  // The first sort chose which entries belong to the busy group; sorting each part separately
  // keeps that membership.
  const size_t busy = std::min<size_t>(192, order.size());
  std::sort(order.begin(), order.begin() + busy, by_brightness);
  std::sort(order.begin() + busy, order.end(), by_brightness);
  std::vector<int> index_of(entries.size());
  IndexedPicture picture;
  picture.width = image.width;
  picture.height = image.height;
  for (size_t i = 0; i < order.size(); ++i) {
    // Inverts order: it lists old entry numbers by new index, while pixels need the new index of
    // an old entry.
    index_of[order[i]] = static_cast<int>(i);
    picture.palette[i] = entries[order[i]].colour;
  }
  picture.pixels.resize(image.pixels.size());
  for (size_t i = 0; i < keys.size(); ++i) {
    picture.pixels[i] = static_cast<uint8_t>(index_of[nearest[keys[i]]]);
  }
  return picture;
}

std::string PcxFile(const IndexedPicture& picture) {
  std::string out(128, '\0');
  out[0] = 10;  // ZSoft
  out[1] = 5;   // version 3.0 with a 256-colour palette
  out[2] = 1;   // run-length coded
  out[3] = 8;   // bits per pixel
  PutWord(out, 4, 0);
  PutWord(out, 6, 0);
  // The header stores the last column and row, inclusive, so a width of 320 is written as 319.
  PutWord(out, 8, picture.width - 1);
  PutWord(out, 10, picture.height - 1);
  PutWord(out, 12, 320);  // dots per inch, as painting programs of the time wrote them
  PutWord(out, 14, 200);
  out[65] = 1;  // planes
  PutWord(out, 66, picture.width);
  PutWord(out, 68, 1);  // colour palette
  for (int y = 0; y < picture.height; ++y) {
    const uint8_t* row = &picture.pixels[static_cast<size_t>(y) * picture.width];
    int x = 0;
    while (x < picture.width) {
      int run = 1;
      while (x + run < picture.width && run < 63 && row[x + run] == row[x]) ++run;
      // A byte with its top two bits set is a count, leaving six bits and a limit of 63. Five 7s
      // become 0xC5 0x07, a lone 7 stays 0x07, and a lone 200 needs 0xC1 0xC8 so that it isn't
      // read as a count.
      if (run > 1 || row[x] >= 192) out.push_back(static_cast<char>(0xC0 | run));
      out.push_back(static_cast<char>(row[x]));
      x += run;
    }
  }
  out.push_back(12);
  for (const Rgb& c : picture.palette) {
    out.push_back(static_cast<char>(To8(c.r)));
    out.push_back(static_cast<char>(To8(c.g)));
    out.push_back(static_cast<char>(To8(c.b)));
  }
  return out;
}

// Neither width nor height is written here, so a reader must get them from the leading bytes or
// know them beforehand.
std::string SciFile(const std::string& leading, const IndexedPicture& picture) {
  std::string out = leading;
  for (const Rgb& c : picture.palette) {
    out.push_back(static_cast<char>(c.r));
    out.push_back(static_cast<char>(c.g));
    out.push_back(static_cast<char>(c.b));
  }
  out.append(picture.pixels.begin(), picture.pixels.end());
  return out;
}
