// The messages of the driver's and the module's failure codes, in code page 437.
#include "sound/music.h"

// Each entry carries its own code, so gaps such as 4 and 5 are harmless to the search and order
// does not matter. A code left out of the table does not stop the start-up.
const FailureMessage kDriverFailures[10] = {
    {1, "Wrong port selected (?) <g>..."},   {2, "IRQ error.fix it..."},
    {3, "DMA-channel doesn't respond."},     {6, "Sound device does not respond"},
    {7, "Memory control blocks destroyed"},  {8, "Insufficient memory for mixing buffers"},
    {9, "Insufficient memory for MSE file"}, {10, "MSE has invalid identification string"},
    {11, "MSE disk read failure"},           {12, "MVSOUND.SYS not loaded"},
};

// The hex escapes are single code page 437 bytes; each ends at the following letter because r and
// n are not hex digits.
const FailureMessage kModuleFailures[6] = {
    {1, "Module is corrupt"},         {2, "Could not autodetect module type (N/A)"},
    {3, "Bad file format ID string"}, {4, "Varf\x94r ska alltid minnet kr\x86ngla?"},
    {5, "Can not unpack samples"},    {6, "AdLib instruments not supported"},
};
