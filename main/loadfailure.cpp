// A run's load failures, told with the reason their loaders handed over.
#include "main/loadfailure.h"

#include "framework/core/filesystem/basaltfilesystem.h"
#include "system/levels.h"
#include "system/loadfault.h"
#include "system/mainloops.h"
#include "vandre/src/qvfile.h"

namespace {

// An empty reason gets a stock ending, so a file "x" without one reads "...x: it did not load".
std::string Told(const char* what, const std::string& file, const std::string& reason) {
    return std::string(what) + file + ": " + (reason.empty() ? "it did not load" : reason);
}

}  // namespace

std::string FindArchiveFailure() {
    // Only an archive that exists on the host and still gave no big VFS counts as refused.
    if (BasaltFileSystem::GetBigVFS() || !QvCoreFiles::QvFexist(kHostArchivePath)) return {};
    const BasaltFileSystem* files = BasaltFileSystem::GetSingletonPtr();
    return Told("the archive cannot be used: ", kHostArchivePath, files != nullptr ? files->GetBigFileRefusal() : "");
}

std::string FindLoadFailure(const FrontendMainLoop* frontend) {
    if (frontend != nullptr) {
        const LoadFault fault = frontend->GetLoadFault();
        if (fault.Failed()) return Told("the front end cannot load: ", fault.file, fault.what);
    }
    // The front end was asked first, so its fault wins when both have one. The casts give the
    // braced list a single element type, and a null singleton stands in as a default LoadFault.
    for (const Level* level : {static_cast<const Level*>(SinglePlayerLevel::GetSingletonPtr()),
                               static_cast<const Level*>(MultiplayerLevel::GetSingletonPtr())}) {
        const LoadFault fault = level != nullptr ? level->GetLoadFault() : LoadFault{};
        if (fault.Failed()) return Told("the level cannot load: ", fault.file, fault.what);
    }
    return {};
}
