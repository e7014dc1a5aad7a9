// A path as the run's lines name it and as two outputs are compared.
#pragma once
#include <filesystem>
#include <string>

// Absolute (relative paths from `from`, the current folder when empty),
// lexically normal and without a trailing slash; "" is `from` itself.
std::filesystem::path NormalPath(const std::string& path, const std::string& from = "");
