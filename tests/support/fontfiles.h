#pragma once

// The two fonts the game services load at start-up, written under a data
// root so that start-up finds them ("d:\fonts\tsa16" and "terminal6"):
// outline metrics files, which need no texture.

#include "tests/support/kernelfixture.h"

namespace test {

inline bool WriteStartupFonts(const TempDrives& drives) {
    const char* metrics = "METRICS3\nn\n A\nbegin\nmoveto 0 0\nlineto 0.5 1\nlineto 0.6 0\nend\n";
    return drives.Write('D', "fonts/tsa16.met", metrics) && drives.Write('D', "fonts/terminal6.met", metrics);
}

}  // namespace test
