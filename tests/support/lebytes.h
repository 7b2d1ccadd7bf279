#pragma once

// The little-endian writers live with the data writers in tools/; this name
// stays for the tests that include it.
#include "tools/streamwriter/lebytes.h"
