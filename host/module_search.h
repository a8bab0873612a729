// Where kest-host looks for kest_anm before package.cpath's own entries.
#pragma once

#include <string>

namespace kest::host {

// The package.cpath templates ("DIR/?.so;...") for the module:
// - KEST_HOST_MODULE_DIR, when the build named one;
// - the program's own folder, when it holds kest_anm.so: the build tree,
//   where the two are built side by side;
// - otherwise the module folders of an install, relative to the program:
//   the one the build was configured to install into, and Lua's own layout
//   (PREFIX/lib/lua/5.1), where `cmake --install --prefix` puts it;
// - the build folder, when the program cannot tell where it is.
std::string ModuleSearchPath();

}  // namespace kest::host
