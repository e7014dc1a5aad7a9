// Paths made absolute and normal, one way for every line and comparison.
#include "run/paths.h"

namespace fs = std::filesystem;

fs::path NormalPath(const std::string& path, const std::string& from) {
  std::error_code error;
  const fs::path base = from.empty() ? fs::current_path(error) : fs::path(from);
  fs::path normal = (base / (path.empty() ? "." : path)).lexically_normal();
  if (normal.filename().empty() && normal.has_parent_path()) normal = normal.parent_path();
  return normal;
}
