// The text resource handler lives for the whole program: its type name is
// registered before main and unregistered at exit.
#include "framework/toolkits/txtresource/txtresource.h"

namespace {
CTxtResource s_txtResource;
}  // namespace
