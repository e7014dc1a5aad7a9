// Tables of the instruments: tuning ratios and the hi-hats' square-wave pitches.
#include "tools/music_parts.h"

// 2^(k/12) for k = 0..11, of 65536.
const int32_t kSemitoneRatioQ16[12] = {65536, 69433, 73562,  77936,  82570,  87480,
                                       92682, 98193, 104032, 110218, 116772, 123715};

// Six squares at unrelated pitches, in thousandths of a hertz; high-passed they clash into a
// metallic hiss.
const int64_t kHatSquaresMilliHz[kHatSquareCount] = {2053000, 3044000, 3696000,
                                                     5227000, 5400000, 8000000};
