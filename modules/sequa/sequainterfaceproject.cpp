// The program's one interface object, constant-initialised before any
// constructor runs, so the game services may take its address at any time.
#include "modules/sequa/sequainterfaceproject.h"

namespace {

constinit SequaInterfaceProject g_sequaInterfaceProject;

}  // namespace

SequaInterfaceProject& SequaInterfaceProject::Get() { return g_sequaInterfaceProject; }
