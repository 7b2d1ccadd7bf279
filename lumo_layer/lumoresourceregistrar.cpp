// The UI resource handler lives for the whole program: its two type names
// are registered before main and unregistered at exit.
#include "lumo_layer/lumoresourcehandler.h"

namespace {
LumoResourceHandler s_lumoResourceHandler;
}  // namespace
