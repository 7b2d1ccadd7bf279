// The graphics resource handler lives for the whole program: its type names
// are registered before main and unregistered at exit.
#include "framework/toolkits/qvgfxresource/vandreresource.h"

namespace {
CVandreResource s_vandreResource;
}  // namespace
