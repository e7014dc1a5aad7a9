// Texts as the intro holds them: code page 437 bytes, at most 255 of them.
#pragma once
#include <cstddef>
#include <string>
#include <string_view>

using PString = std::string;

// A text stored into a slot of smaller maximum length is cut to it.
inline PString CutToLength(std::string_view text, std::size_t max_length) {
  return PString(text.substr(0, max_length < 255 ? max_length : 255));
}
