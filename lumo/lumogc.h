#pragma once

// The collector's reference walk: every value's MarkReferences reports each
// value it refers to through the one global reference visitor, with itself as
// referrer and the member's name. The collector installs its marker here;
// the graph dumps install their printers. Player thread only.

#include <cstdint>

class LumoValue;

using LumoReferenceVisitor = void (*)(LumoValue* referrer, LumoValue* value, const char* name);

// Null while nothing walks; a visit with no visitor does nothing.
extern LumoReferenceVisitor gpReferenceVisitor;

// Reports one reference through the installed visitor.
void LumoVisitReference(LumoValue* referrer, LumoValue* value, const char* name);

class LumoCIH;

// The mark-and-sweep collector over the collected value heap, and its two
// value-graph dumps (printed through the player's debug print).
class LumoGC {
public:
    // One full collection: values that no root reaches are deleted, cycles
    // included. Native code must root what it keeps: development builds
    // assert that the operand stack is empty.
    static void Sweep();
    // Destroys every collected value; the player's shutdown only.
    static void CleanAll();
    static void DumpObjectGraph(const char* name);
    static void DumpExternalReferences(LumoCIH* animation);
    // The visitor installed while marking.
    static void MarkValue(LumoValue* referrer, LumoValue* value, const char* name);
    // The index of the next graph dump.
    static int32_t GetDumpCounter();
};
