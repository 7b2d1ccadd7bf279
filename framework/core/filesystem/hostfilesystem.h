#pragma once

// The host file system: how the game sits on the core runtime's file library.

// The ReadFileFailCallback that the host installs in FILESYSOPTS before
// FILE_init. It runs the host's disc-error handling and answers true, so that
// a console file that cannot be opened or read makes its operation fail
// instead of parking the device's worker for good.
bool HostReadFileFail();
