#pragma once

// The two fonts the game services load at start-up, written under a data
// root so that start-up finds them ("d:\fonts\tsa16" and "terminal6"). Only
// their metrics files are looked for until the font reader exists.

#include "tests/support/kernelfixture.h"

namespace test {

inline bool WriteStartupFonts(const TempDrives& drives) {
    return drives.Write('D', "fonts/tsa16.met", "") && drives.Write('D', "fonts/terminal6.met", "");
}

}  // namespace test
