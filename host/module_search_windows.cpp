// On Windows kest_anm.dll is the one beside kest-host.exe: the kit unpacks
// them into one folder.
#include "host/module_search.h"
#include "host/windows_arguments.h"

namespace kest::host {

std::string ModuleSearchPath() { return ProgramFolder() + "\\?.dll"; }

}  // namespace kest::host
