// veck.gdm: the intro's tune, composed, synthesised and written as a GDM module.
#pragma once
#include <string>

std::string MakeModule();
