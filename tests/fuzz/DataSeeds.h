#pragma once
#include <string>

namespace DataSeeds {
// Writes the data targets' seeds below root, one folder per target; the
// number of files written.
int Write(const std::string& root);
} // namespace DataSeeds
