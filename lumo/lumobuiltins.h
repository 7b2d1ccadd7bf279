#pragma once

// The Math, Key and Stage objects: one each, made at start-up and pinned as
// collector roots. Their members are answered by name; each method is one
// native function made at its first lookup and shared for the player's life
// (every later lookup gives the same value), released by ReleaseStatics at
// shutdown. Player thread only.

#include <cstdint>

#include "lumo/lumoobject.h"

// Eighteen single-precision functions of the float conversions of their
// arguments; too few arguments give undefined.
class LumoMathObj : public LumoObject {
public:
    LumoMathObj() : LumoObject(LumoVFT_Math) {}
    LumoValue* GetNativeMember(LumoValue* context, const ZuString* name) override;
    static void ReleaseStatics();
};

// Key-code constants and the methods over the input word of the event the
// player is dispatching (0: none).
class LumoKeyObj : public LumoObject {
public:
    LumoKeyObj() : LumoObject(LumoVFT_Key) {}
    LumoValue* GetNativeMember(LumoValue* context, const ZuString* name) override;
    static void ReleaseStatics();
    // Codes 32..126 upper-cased, codes below 20 through the pad table, others kept.
    static int32_t TranslateCode(uint32_t code);
};

// The host's stage size; alignment and scale mode read undefined.
class LumoStageObj : public LumoObject {
public:
    LumoStageObj() : LumoObject(LumoVFT_Stage) {}
    LumoValue* GetNativeMember(LumoValue* context, const ZuString* name) override;
};

class LumoKeywordTable;

// A name that matches an entry of the table only without regard to case is
// printed with the format (its one %s) and asserted as "0": the script most
// likely meant the member. True when it was reported.
bool LumoReportIncorrectCase(const LumoKeywordTable& table, const ZuString& name, const char* format);

// Every class's ReleaseStatics, in one call for the player's shutdown.
void LumoReleaseBuiltinStatics();
