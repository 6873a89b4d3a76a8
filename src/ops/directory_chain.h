#pragma once
// Creating a folder together with every missing folder above it.
#include <string_view>

namespace tess {

// Splits the path at every separator and, from the first part on, opens or
// creates each folder in turn; the last part is a folder too. True when the
// whole chain exists afterwards.
bool makeDirectoryChain(std::string_view path);

}  // namespace tess
