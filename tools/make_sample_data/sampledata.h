#pragma once

// The sample data set: the files of a data root that runs the program from
// its front end into a level and out, made with the project's own writers
// only, and the two roots written from them (loose files, and the same files
// in one "HALDEN.ZPK" archive). Every id is fixed, so the same build writes
// the same bytes every time.
//
// SampleFiles needs a started engine with the world attached and a started
// physics kit. WriteRoot builds the new root beside the old one and swaps it
// in only when every file is written: a failure names the file and leaves
// the old root whole, and no file of an old root survives a success.

#include <cstdint>
#include <string>
#include <vector>

namespace sampledata {

struct SampleFile {
    std::string path;  // relative to the root, "/" between directories
    std::vector<uint8_t> bytes;
};

// Every file of the loose root, in a fixed order; empty (with the reason in
// `error`) when a writer refused.
std::vector<SampleFile> SampleFiles(std::string* error);

// The archive root: "HALDEN.ZPK" holding the files under their archive
// names ("\" between directories).
std::vector<SampleFile> ArchiveRoot(const std::vector<SampleFile>& files);

// Writes `files` as the directory `root`; false with the failing file in `error`.
bool WriteRoot(const std::string& root, const std::vector<SampleFile>& files, std::string* error);

}  // namespace sampledata
