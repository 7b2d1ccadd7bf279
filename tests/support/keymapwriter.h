#pragma once

// Writes a keyboard map file ("keys.txt"): one "key = control" a line, with
// an optional comment line first.

#include <string>
#include <utility>
#include <vector>

namespace test {

inline std::string KeyMapText(const std::vector<std::pair<std::string, std::string>>& lines,
                              const std::string& comment = "") {
    std::string text = comment.empty() ? "" : "# " + comment + "\n";
    for (const auto& [key, control] : lines) text += key + " = " + control + "\n";
    return text;
}

}  // namespace test
