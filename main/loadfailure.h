#pragma once

// What leaves a run with nothing to show: the archive "\HALDEN.ZPK" there
// but refused, the front end's own data (its flow file or one of its two
// streams) refused, or a shared stream of the level being built that
// failed. Each is told in one line that names the file and what is wrong,
// the reason handed over by the loader that found it. Main thread only.

#include <string>

class FrontendMainLoop;

// After start-up: the archive's failure, or empty when it was mounted or
// is not there (loose files are no failure).
std::string FindArchiveFailure();

// While the front end or a level loads: the failure of either, or empty
// while they load or once they have loaded. `frontend` may be null.
std::string FindLoadFailure(const FrontendMainLoop* frontend);
