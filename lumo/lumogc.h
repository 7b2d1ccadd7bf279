#pragma once

// The collector's reference walk: every value's MarkReferences reports each
// value it refers to through the one global reference visitor, with itself as
// referrer and the member's name. The collector installs its marker here;
// the graph dumps install their printers. Player thread only.

class LumoValue;

using LumoReferenceVisitor = void (*)(LumoValue* referrer, LumoValue* value, const char* name);

// Null while nothing walks; a visit with no visitor does nothing.
extern LumoReferenceVisitor gpReferenceVisitor;

// Reports one reference through the installed visitor.
void LumoVisitReference(LumoValue* referrer, LumoValue* value, const char* name);
