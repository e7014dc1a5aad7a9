// The score of veck.gdm: phrases of one bar, patterns of four bars, the order of patterns.
// A minor, the chords A minor, F, C and G, one a bar, at 140 beats a minute.
#include "tools/music_parts.h"

// Melodic steps: "." holds, "A-4" or "C#5" plays that pitch (":n" sets its volume, "@n" its
// sample), "~" holds with vibrato, "^" cuts the note.
// Drum steps, one character each: "." rests, "x" hits, "1".."9" hits at that loudness,
// "h" a soft closed hat, "o" an open hat.
const Phrase kPhrases[] = {
    {"kick", "x...x...x...x..."},
    {"kick fill", "x...x...x...x.x."},
    {"snare", "....x.......x..."},
    {"snare fill", "....x.......x.5x"},
    {"snare roll", "2.3.3.4.4556677x"},
    {"hats", "hhohhhohhhohhhoh"},
    {"hats open", "..o...o...o...o."},
    {"hats light", "h.o.h.o.h.o.h.o."},

    {"bass am", "A-1 . A-2 . A-1 . A-2 . A-1 . A-2 . A-1 . A-2 ."},
    {"bass f", "F-1 . F-2 . F-1 . F-2 . F-1 . F-2 . F-1 . F-2 ."},
    {"bass c", "C-2 . C-3 . C-2 . C-3 . C-2 . C-3 . C-2 . C-3 ."},
    {"bass g", "G-1 . G-2 . G-1 . G-2 . G-1 . G-2 . B-1 . D-2 ."},
    {"long bass am", "A-1 . . . . . . . A-1 . . . . . A-2 ."},
    {"long bass f", "F-1 . . . . . . . F-1 . . . . . F-2 ."},
    {"long bass c", "C-2 . . . . . . . C-2 . . . . . C-3 ."},
    {"long bass g", "G-1 . . . . . . . G-1 . . . B-1 . D-2 ."},

    {"arp am", "A-4 C-5 E-5 A-5 C-5 E-5 A-5 C-6 A-4 C-5 E-5 A-5 C-5 E-5 A-5 E-5"},
    {"arp f", "F-4 A-4 C-5 F-5 A-4 C-5 F-5 A-5 F-4 A-4 C-5 F-5 A-4 C-5 F-5 C-5"},
    {"arp c", "G-4 C-5 E-5 G-5 C-5 E-5 G-5 C-6 G-4 C-5 E-5 G-5 C-5 E-5 G-5 E-5"},
    {"arp g", "G-4 B-4 D-5 G-5 B-4 D-5 G-5 B-5 G-4 B-4 D-5 G-5 B-4 D-5 G-5 D-5"},

    {"pad am", "A-3 . . . . . . . . . . . . . . ."},
    {"pad f", "F-3@9 . . . . . . . . . . . . . . ."},
    {"pad c", "C-4@9 . . . . . . . . . . . . . . ."},
    {"pad g", "G-3@9 . . . . . . . . . . . . . . ."},

    {"theme a1", "E-5 . . A-5 . . C-6 . B-5 . . A-5 . . G-5 ."},
    {"theme a2", "A-5 . . . . . F-5 . C-6 . . . A-5 . . ."},
    {"theme a3", "G-5 . . C-6 . . E-6 . D-6 . . C-6 . . B-5 ."},
    {"theme a4", "D-6 ~ ~ ~ ~ ~ B-5 . G-5 . . . B-5 . C-6 ."},
    {"theme b1", "E-6 . . D-6 . . C-6 . B-5 . C-6 . A-5 ~ ~ ~"},
    {"theme b2", "F-5 . A-5 . C-6 . F-6 ~ ~ ~ E-6 . C-6 ~ ~ ~"},
    {"theme b3", "E-6 . . D-6 . . C-6 . G-5 . C-6 . E-6 ~ ~ ~"},
    {"theme b4", "D-6 ~ ~ ~ ~ ~ C-6 . B-5 . G-5 . B-5 . D-6 ."},
    {"calm 1", "A-5:34 ~ ~ ~ ~ ~ ~ ~ C-6:34 ~ ~ ~ ~ ~ ~ ~"},
    {"calm 2", "A-5:34 ~ ~ ~ ~ ~ ~ ~ F-5:34 ~ ~ ~ ~ ~ ~ ~"},
    {"calm 3", "G-5:34 ~ ~ ~ ~ ~ ~ ~ E-5:34 ~ ~ ~ ~ ~ ~ ~"},
    {"calm 4", "B-5:34 ~ ~ ~ ~ ~ ~ ~ D-6:34 ~ ~ ~ ~ ~ ~ ~"},
};
const int kPhraseCount = sizeof(kPhrases) / sizeof(kPhrases[0]);

// Channels: kick, snare, hats, bass, lead, arpeggio, pad.
const PatternPlan kPatternPlans[] = {
    // 0: intro, the harmony alone, hats joining halfway.
    {{{{"", "", "", ""}},
      {{"", "", "", ""}},
      {{"", "", "hats light", "hats light"}},
      {{"", "", "", ""}},
      {{"", "", "", ""}},
      {{"arp am", "arp f", "arp c", "arp g"}},
      {{"pad am", "pad f", "pad c", "pad g"}}},
     -1},
    // 1: the groove comes in.
    {{{{"kick", "kick", "kick", "kick fill"}},
      {{"", "", "", "snare fill"}},
      {{"hats", "hats", "hats", "hats"}},
      {{"bass am", "bass f", "bass c", "bass g"}},
      {{"", "", "", ""}},
      {{"arp am", "arp f", "arp c", "arp g"}},
      {{"pad am", "pad f", "pad c", "pad g"}}},
     -1},
    // 2: the theme.
    {{{{"kick", "kick", "kick", "kick fill"}},
      {{"snare", "snare", "snare", "snare fill"}},
      {{"hats", "hats", "hats", "hats"}},
      {{"bass am", "bass f", "bass c", "bass g"}},
      {{"theme a1", "theme a2", "theme a3", "theme a4"}},
      {{"arp am", "arp f", "arp c", "arp g"}},
      {{"pad am", "pad f", "pad c", "pad g"}}},
     -1},
    // 3: its answer, an octave higher in places.
    {{{{"kick", "kick", "kick", "kick fill"}},
      {{"snare", "snare", "snare", "snare fill"}},
      {{"hats", "hats", "hats", "hats"}},
      {{"bass am", "bass f", "bass c", "bass g"}},
      {{"theme b1", "theme b2", "theme b3", "theme b4"}},
      {{"arp am", "arp f", "arp c", "arp g"}},
      {{"pad am", "pad f", "pad c", "pad g"}}},
     -1},
    // 4: breakdown, long notes over the arpeggio, a snare roll into the groove.
    {{{{"", "", "", ""}},
      {{"", "", "", "snare roll"}},
      {{"hats open", "hats open", "hats open", "hats open"}},
      {{"long bass am", "long bass f", "long bass c", "long bass g"}},
      {{"calm 1", "calm 2", "calm 3", "calm 4"}},
      {{"arp am", "arp f", "arp c", "arp g"}},
      {{"pad am", "pad f", "pad c", "pad g"}}},
     -1},
    // 5: the answer again, then back to the theme without a seam.
    {{{{"kick", "kick", "kick", "kick fill"}},
      {{"snare", "snare", "snare", "snare fill"}},
      {{"hats", "hats", "hats", "hats"}},
      {{"bass am", "bass f", "bass c", "bass g"}},
      {{"theme b1", "theme b2", "theme b3", "theme b4"}},
      {{"arp am", "arp f", "arp c", "arp g"}},
      {{"pad am", "pad f", "pad c", "pad g"}}},
     2},
};
const int kPatternPlanCount = sizeof(kPatternPlans) / sizeof(kPatternPlans[0]);

const uint8_t kOrders[] = {0, 1, 2, 3, 4, 1, 2, 5};
const int kOrderCount = sizeof(kOrders);

const uint8_t kChannelPanning[kChannels] = {7, 8, 10, 7, 6, 11, 4};
const uint8_t kChannelSample[kChannels] = {kKick, kSnare, kClosedHat, kBass,
                                           kLead, kPluck, kPadMinor};
