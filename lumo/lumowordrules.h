#pragma once

// The operator rules on words (numbers and booleans held on the stack and
// in the registers unboxed), shared by the operator rows and the run loop's
// own rows. Each gives the rule's result as a word, exactly as the value
// rule would for the value objects, or answers false to leave the pair to
// the value rule. Words are never undefined, so no version-7 rule applies
// to them. Player thread only.

#include <cmath>
#include <cstdint>

#include "lumo/lumoslot.h"

namespace LumoWordRules {

namespace W = LumoSlots;

// Integer arithmetic wraps: computed on unsigned words.
inline int32_t Wrap(uint32_t value) { return static_cast<int32_t>(value); }

// The integer conversion of a word that is no float.
inline int32_t WholeOf(LumoSlot s) { return W::IsInteger(s) ? W::IntegerOf(s) : int32_t(W::BooleanOf(s)); }

// The operations of the arithmetic rows, on wrapping integers and on floats.
struct Plus {
    uint32_t operator()(uint32_t x, uint32_t y) const { return x + y; }
    float operator()(float x, float y) const { return x + y; }
};
struct Minus {
    uint32_t operator()(uint32_t x, uint32_t y) const { return x - y; }
    float operator()(float x, float y) const { return x - y; }
};
struct Times {
    uint32_t operator()(uint32_t x, uint32_t y) const { return x * y; }
    float operator()(float x, float y) const { return x * y; }
};

// Arithmetic: integers when both are, floats of the conversions otherwise.
template <typename Op>
inline bool Arithmetic(LumoSlot a, LumoSlot b, LumoSlot* out) {
    constexpr Op op{};
    if (W::IsInteger(a) && W::IsInteger(b))
        *out = W::Integer(Wrap(op(uint32_t(W::IntegerOf(a)), uint32_t(W::IntegerOf(b)))));
    else
        *out = W::Float(op(W::ToFloat(a), W::ToFloat(b)));
    return true;
}

// The typed add: integers when either is one and neither is a float.
inline bool Add2(LumoSlot a, LumoSlot b, LumoSlot* out) {
    if ((W::IsInteger(a) || W::IsInteger(b)) && !W::IsFloat(a) && !W::IsFloat(b))
        *out = W::Integer(Wrap(uint32_t(WholeOf(a)) + uint32_t(WholeOf(b))));
    else
        *out = W::Float(W::ToFloat(a) + W::ToFloat(b));
    return true;
}

inline bool Less(LumoSlot a, LumoSlot b, LumoSlot* out) {
    if (W::IsInteger(a) && W::IsInteger(b))
        *out = W::Boolean(W::IntegerOf(a) < W::IntegerOf(b));
    else
        *out = W::Boolean(W::ToFloat(a) < W::ToFloat(b));
    return true;
}

// A boolean is not a number to the typed compare: such pairs take the value rule.
inline bool Less2(LumoSlot a, LumoSlot b, LumoSlot* out) {
    if (!W::IsNumber(a) || !W::IsNumber(b)) return false;
    return Less(a, b, out);
}

inline bool Equals(LumoSlot a, LumoSlot b, LumoSlot* out) {
    if (W::IsInteger(a) && W::IsInteger(b))
        *out = W::Boolean(W::IntegerOf(a) == W::IntegerOf(b));
    else
        *out = W::Boolean(std::fabs(double(W::ToFloat(a)) - double(W::ToFloat(b))) < 0.001);
    return true;
}

// Pairs of one kind, and an integer with a float (near enough when one has
// a fraction); a boolean beside a number takes the value rule.
inline bool Equals2(LumoSlot a, LumoSlot b, LumoSlot* out) {
    if ((a & W::kTagMask) == (b & W::kTagMask)) {
        *out = W::IsFloat(a) ? W::Boolean(W::FloatOf(a) == W::FloatOf(b)) : W::Boolean(a == b);
        return true;
    }
    if (!W::IsNumber(a) || !W::IsNumber(b)) return false;
    *out = W::Boolean(std::fabs(W::ToFloat(b) - W::ToFloat(a)) < 0.001f);
    return true;
}

// Floats take the value rule's conversion.
template <typename Op>
inline bool Bitwise(LumoSlot a, LumoSlot b, LumoSlot* out, Op op) {
    if (W::IsFloat(a) || W::IsFloat(b)) return false;
    *out = W::Integer(Wrap(op(uint32_t(WholeOf(a)), uint32_t(WholeOf(b)))));
    return true;
}
inline bool BitAnd(LumoSlot a, LumoSlot b, LumoSlot* out) {
    return Bitwise(a, b, out, [](uint32_t x, uint32_t y) { return x & y; });
}

inline LumoSlot Not(LumoSlot a) { return W::Boolean(!W::ToBoolean(a)); }

template <int32_t Step>
inline LumoSlot StepBy(LumoSlot a) {
    if (W::IsInteger(a)) return W::Integer(Wrap(uint32_t(W::IntegerOf(a)) + uint32_t(Step)));
    return W::Float(W::ToFloat(a) + float(Step));
}

}  // namespace LumoWordRules
