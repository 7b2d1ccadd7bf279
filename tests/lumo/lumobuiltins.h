#pragma once

// Calls of the built-in classes' methods from the test side: the arguments
// go on the value stack as a script's call leaves them (first on top), the
// member is looked up on the receiver and run, and the result is described.

#include <fstream>
#include <initializer_list>
#include <sstream>
#include <string>
#include <vector>

#include "lumo/lumoarray.h"
#include "lumo/lumostring.h"
#include "tests/lumo/lumointerpretertest.h"

namespace test {

// The "LumoTrace: " lines of the printed text, each with its newline.
inline std::string TraceLines(const std::string& printed) {
    std::string traced, line;
    for (std::istringstream in(printed); std::getline(in, line);)
        if (line.rfind("LumoTrace: ", 0) == 0) traced += line + "\n";
    return traced;
}

// A recorded log in tests/data/lumo (empty when the file is missing).
inline std::string RecordedLog(const char* name) {
    std::ifstream file(std::string(HALDEN_SOURCE_DIR) + "/tests/data/lumo/" + name);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

class LumoBuiltinsTest : public LumoInterpreterTest {
protected:
    static LumoValue* S(const char* text) { return LumoNewString(text); }
    static LumoValue* I(int32_t value) { return LumoNewInteger(value); }
    static LumoArray* A(std::initializer_list<LumoValue*> values) {
        LumoArray* array = CreateArray();
        for (LumoValue* value : values) array->Push(value);
        return array;
    }

    // The member's value run on the receiver; "<no member>" when the lookup finds none.
    static std::string Call(LumoValue* self, const char* member, std::initializer_list<LumoValue*> args = {}) {
        LumoActionInterpreter& in = gLumoActionInterpreter;
        const ZuString name(member);
        LumoValue* function = self->GetNativeMember(self, &name);
        if (!function) return "<no member>";
        for (auto it = std::rbegin(args); it != std::rend(args); ++it) in.Push(*it);
        in.CallFunction(self, function, static_cast<int32_t>(args.size()));
        LumoValue* result = in.stack.Top();
        // Pop and shift hand their result over, as the method call expects.
        const bool handedOver = function == LumoArray::spPopMethod || function == LumoArray::spShiftMethod;
        if (handedOver && !result->isUndefined()) result->Release();
        std::string text = Describe(result);
        in.Pop();
        return text;
    }
};

}  // namespace test
