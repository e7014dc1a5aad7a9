// sb16.dat: the sound kit's driver file for the SoundBlaster choice.
#pragma once
#include <string>

std::string MakeDriverFile();
