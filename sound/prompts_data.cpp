// The prompts' texts: every item 23 characters, centred with its spaces.
#include "sound/prompts.h"

// These tables feed the prompts, which pick a result by item number minus one, so items and
// results must stay in the same order.
const char kDevicePromptTitle[] = "Please choose a SoundDevice :";
// Equal item lengths keep the menu's bar aligned, as it uses the column of the last item written.
const char* const kDevicePromptItems[2] = {
    "      SoundBlaster     ",
    "      NoSound :)       ",
};
const char* const kDevicePromptResults[2] = {"sb16.dat", ""};

// Choosing item 3 returns results[2], 0x230.
const PromptTable kPortPrompt = {
    " Please choose a Port :",
    5,
    {
        "        $218           ",
        "        $220           ",
        "        $230           ",
        "        $240           ",
        "        $250           ",
    },
    {0x218, 0x220, 0x230, 0x240, 0x250},
};

// Only four of the five slots are filled; item_count keeps the menu away from the null fifth item.
const PromptTable kIrqPrompt = {
    " Please choose a IRQ :",
    4,
    {
        "         5             ",
        "         6             ",
        "         7             ",
        "         10            ",
    },
    {5, 6, 7, 10},
};

const PromptTable kDmaPrompt = {
    "  Please choose a DMA :",
    5,
    {
        "         1             ",
        "         2             ",
        "         3             ",
        "         4             ",
        "         5             ",
    },
    {1, 2, 3, 4, 5},
};
