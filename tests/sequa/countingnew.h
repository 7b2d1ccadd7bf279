#pragma once

// The number of plain operator new calls the test program has made so far
// (tests/sequa/countingnew.cpp replaces the operators).

namespace test {
unsigned long CountedAllocations();
}
