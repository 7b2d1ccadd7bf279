#pragma once

// A fresh copy of the sample data root as the working directory, as the
// program runs in its data root; the copy is removed and the directory
// restored at the end of the scope. And the same files written onto a drive
// double, for the tests that run the game's loops on it.

#include <cstddef>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>

namespace test {

class SampleRoot {
public:
    explicit SampleRoot(const char* name)
        : m_root(std::filesystem::temp_directory_path() / (std::string(name) + "-" + std::to_string(std::random_device{}()))),
          m_previous(std::filesystem::current_path()) {
        std::filesystem::copy(HALDEN_SAMPLE_DATA, m_root, std::filesystem::copy_options::recursive);
        std::filesystem::current_path(m_root);
    }
    ~SampleRoot() {
        std::filesystem::current_path(m_previous);
        std::error_code ignored;
        std::filesystem::remove_all(m_root, ignored);
    }
    SampleRoot(const SampleRoot&) = delete;
    SampleRoot& operator=(const SampleRoot&) = delete;

private:
    std::filesystem::path m_root;
    std::filesystem::path m_previous;
};

// Every file of the sample data root onto the drive of `drives` (a drive
// double's Write), under its path below the root; how many, or 0 when one
// would not write.
template <class Drives>
size_t WriteSampleRoot(const Drives& drives, char drive) {
    const std::filesystem::path root(HALDEN_SAMPLE_DATA);
    size_t written = 0;
    for (const std::filesystem::directory_entry& entry : std::filesystem::recursive_directory_iterator(root)) {
        if (!entry.is_regular_file()) continue;
        std::ifstream in(entry.path(), std::ios::binary);
        const std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
        if (!drives.Write(drive, std::filesystem::relative(entry.path(), root).generic_string(), bytes)) return 0;
        ++written;
    }
    return written;
}

}  // namespace test
