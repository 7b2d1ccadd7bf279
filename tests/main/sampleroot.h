#pragma once

// A fresh copy of the sample data root as the working directory, as the
// program runs in its data root; the copy is removed and the directory
// restored at the end of the scope.

#include <filesystem>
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

}  // namespace test
