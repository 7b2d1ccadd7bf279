// The component program interpreter, the 40 component kinds, the player
// with its input handlers, and the numeric helpers they share.
#include <cmath>
#include <cstring>
#include <limits>

#include "audio/snd/cmn/sndbank.h"
#include "audio/snd/cmn/sndi.h"
#include "audio/snd/cmn/sndvelm.h"
#include "audio/snd/cmn/sndvoice.h"
#include "audio/snd/xbox/sndplat.h"
#include "common/byteorder.h"

namespace {

// Runs a sound program as a list of steps, each pairing one component function with a block of the
// instance's data area. SNDVELMI_runprogram reads a step, builds a Step over its block, calls the
// function that the type byte selects in kComponents, then copies the result or other words along
// the step's routes into other blocks. Components share no variables with one another: their
// inputs, settings and memory between runs are words at fixed offsets in the block, so those
// offsets are a data format. The player component additionally drives a voice, using one handler
// table for start options and another for changes while it sounds.
constexpr int32_t kIntMin = std::numeric_limits<int32_t>::min();

// One step's view of its block. Every access is checked against the data
// area (and the module data for what relocated words point to); one that
// falls outside marks the step faulty, reads 0 and writes nothing, and the
// step's routes are skipped.
struct Step {
    SNDVELMINSTANCE* instance;
    uint8_t* data;
    uint32_t size;
    // Byte offset of the step's block in the data area. Component offsets are relative to it, and
    // routes may use negative ones to reach earlier blocks.
    uint32_t dp;
    // Sticky for the whole step: nothing clears it, so a component may do several reads and test
    // it once. Writes made before the fault are not undone.
    bool fault = false;
    bool reported = false;  // the fault's own warning is out
    bool destroyed = false;

    // A value of the bank or of the instance the component cannot use: the
    // step is skipped with `text` as its warning.
    int32_t Skip(const char* text, int32_t value) {
        SNDI_printf("[VELM] Warning - %s %i, step skipped.\n", text, value);
        fault = reported = true;
        return 0;
    }

    // The sum is formed in 64 bits so that a negative or large offset cannot wrap into range. With
    // size 40 and dp 32, four bytes at offset 4 just fit (36 to 39), while offset 8 leaves no
    // bytes and faults.
    bool Has(int64_t offset, uint64_t bytes) {
        const int64_t at = int64_t{dp} + offset;
        if (at >= 0 && static_cast<uint64_t>(at) <= size && bytes <= size - static_cast<uint64_t>(at)) return true;
        fault = true;
        return false;
    }
    template <class T>
    T Get(int64_t offset) {
        // memcpy keeps the read legal at unaligned offsets, and the zeroed value is what a failed
        // check returns.
        T value{};
        if (Has(offset, sizeof(T))) std::memcpy(&value, data + dp + offset, sizeof(T));
        return value;
    }
    template <class T>
    void Set(int64_t offset, T value) {
        if (Has(offset, sizeof(T))) std::memcpy(data + dp + offset, &value, sizeof(T));
    }
    int32_t I32(int64_t offset) { return Get<int32_t>(offset); }
    void SetI32(int64_t offset, int32_t value) { Set(offset, value); }
    float F32(int64_t offset) { return Get<float>(offset); }
    uint8_t U8(int64_t offset) { return Get<uint8_t>(offset); }
    uint16_t U16(int64_t offset) { return Get<uint16_t>(offset); }

    // The module data a relocated word points into.
    const SNDVELMBANK* Bank() const { return instance->cls->bank; }
    template <class T>
    T Module(uint64_t offset) {
        T value{};
        if (SNDVELMI_inside(Bank(), offset, sizeof(T))) std::memcpy(&value, Bank()->data + offset, sizeof(T));
        else fault = true;
        return value;
    }
};

// Time that one run of the program stands for. Timers, envelopes, delays and slews count in it, so
// their time words must use the same unit.
float Period() { return g_snd.workingPeriod; }

// These three go through unsigned arithmetic because signed overflow is undefined. The result
// wraps instead: Add(2147483647, 1) gives -2147483648.
int32_t Add(int32_t a, int32_t b) { return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b)); }
int32_t Sub(int32_t a, int32_t b) { return static_cast<int32_t>(static_cast<uint32_t>(a) - static_cast<uint32_t>(b)); }
int32_t Mul(int32_t a, int32_t b) { return static_cast<int32_t>(static_cast<uint32_t>(a) * static_cast<uint32_t>(b)); }

// ------------------------------------------------------ simple components

int32_t DestructorEvent(Step& s) {
    const int32_t word = s.I32(16);
    // Clearing the word on read makes the event last for one step; without this it would be
    // reported again on the next run. EventWord works the same way.
    s.SetI32(16, 0);
    return word;
}
int32_t MemberValue(Step& s) { return s.I32(20); }
int32_t GlobalValue(Step& s) { return s.I32(24); }
int32_t EventWord(Step& s) {
    const int32_t word = s.I32(0);
    s.SetI32(0, 0);
    return word;
}
int32_t DestroyCheck(Step& s) {
    // The call may end the instance along with its data area. The flag tells SNDVELMI_runprogram
    // to leave at once, before it touches the block or the routes.
    s.destroyed = SNDVELMI_updatedestroy(s.instance);
    return 0;
}

// Clamps `count` i32 values at `values` to the {min, max} pairs at `ranges`.
void ClampValues(Step& s, int64_t ranges, int64_t values, uint32_t count) {
    // The clamped values are written back into the block, so later readers of these words see them
    // clamped too.
    for (uint32_t i = 0; i < count; ++i)
        s.SetI32(values + 4 * i, SNDI_clamp(s.I32(values + 4 * i), s.I32(ranges + 8 * i), s.I32(ranges + 8 * i + 4)));
}

// Arguments and member values handed to subscribers, which copy as many
// as their own records hold (up to 255): the block's values padded with 0,
// so no subscriber reads past the caller's data area or into its own.
struct ValueBlock {
    int32_t values[256] = {};
    ValueBlock(const Step& s, int64_t offset, uint32_t count) {
        // Copies without a bounds check, so the caller must first have passed the range through
        // Has. A count read from one byte is at most 255, which leaves at least one zero word at
        // the end.
        std::memcpy(values, s.data + s.dp + offset, 4u * count);
    }
};

// The block's layout depends on its own header: range pairs are present only if byte 8 is set, and
// the trigger and arguments follow them. With two arguments and ranges, the trigger is at 12 + 16
// = 28 and the arguments start at 32. Arguments are clamped on each step, but subscribers are
// called only while the trigger is nonzero.
int32_t FunctionCaller(Step& s) {
    const bool ranges = s.U8(8) != 0;
    const uint32_t n = s.U8(9);
    const int64_t trigger = 12 + (ranges ? 8 * n : 0);
    if (!s.Has(0, static_cast<uint64_t>(trigger) + 4 + 4 * n)) return 0;
    if (ranges) ClampValues(s, 12, trigger + 4, n);
    if (s.I32(trigger) != 0)
        if (SNDVELMHANDLE* handle = SNDVELMI_handle(s.instance, s.dp, SNDVELMKIND_FUNCTION))
            Kori::Function::CallFast(&handle->function, ValueBlock(s, trigger + 4, n).values);
    return 0;
}

// An input inside min..max is passed straight through and leaves the stored count alone. Otherwise
// the trigger at 16 advances the count by the signed step at 12. Passing an end lands on the
// opposite end, without carrying the excess: with 0..7, count 6 and step 3, the result is 0, not
// 1.
int32_t WrappingCounter(Step& s) {
    const int32_t min = s.I32(0), max = s.I32(4), input = s.I32(20);
    if (min <= input && input <= max) return input;
    int32_t current = s.I32(8);
    if (s.I32(16) >= 1) {
        current = Add(current, s.Get<int8_t>(12));
        if (current > max) current = min;
        else if (current < min) current = max;
        s.SetI32(8, current);
    }
    return current;
}

// Picks a new value only while the trigger is nonzero and otherwise repeats the stored one. Base
// 10 with range 5 yields 10 to 14.
int32_t RandomValue(Step& s) {
    if (s.I32(12) == 0) return s.I32(8);
    const uint32_t range = s.Get<uint32_t>(4);
    // A range of 0 has no values to pick from: the base itself.
    const uint32_t pick = range == 0 ? 0 : SNDI_random() % range;
    const int32_t value = Add(s.I32(0), static_cast<int32_t>(pick));
    s.SetI32(8, value);
    return value;
}

// Deals the elements in random order without repeats, shuffling in place: those before the
// position are already dealt in this pass, and the pick comes from the rest. The block keeps the
// order, the position and the last output between runs, and without a trigger the last output is
// returned again.
int32_t Shuffle(Step& s) {
    if (s.I32(s.U16(0)) != 0) {
        const uint32_t width = s.U8(2) == 1 ? 1 : 2;
        const int32_t wrapped = s.Get<int8_t>(3);
        const int32_t position = s.U16(8);
        const int32_t count = s.U16(10);
        // The wrapped flag is 1 on the first pick of a new pass. The element dealt last then sits
        // at the end, and taking one candidate away excludes it. With four elements at position 0,
        // k is 0 to 2, so element 3 cannot come twice in a row.
        const int32_t candidates = count - position - wrapped;
        // Without candidates the element at the position is taken.
        const int32_t k = candidates > 0 ? position + static_cast<int32_t>(SNDI_random() % static_cast<uint32_t>(candidates))
                                         : position;
        if (k >= count || !s.Has(16 + int64_t{width} * k, width) || !s.Has(16 + int64_t{width} * position, width))
            return 0;
        auto element = [&](int32_t i) { return width == 1 ? uint32_t{s.U8(16 + i)} : uint32_t{s.U16(16 + 2 * i)}; };
        auto store = [&](int32_t i, uint32_t v) {
            if (width == 1) s.Set<uint8_t>(16 + i, static_cast<uint8_t>(v));
            else s.Set<uint16_t>(16 + 2 * i, static_cast<uint16_t>(v));
        };
        // Swaps the pick into the dealt part. The pick must be read before its slot is
        // overwritten, and the swap also holds when k equals the position.
        const uint32_t output = element(k);
        store(k, element(position));
        store(position, output);
        s.SetI32(12, Add(static_cast<int32_t>(output), s.I32(4)));
        const int32_t next = position + 1;
        s.Set<uint16_t>(8, static_cast<uint16_t>(next >= count ? 0 : next));
        s.Set<int8_t>(3, static_cast<int8_t>(next >= count ? 1 : 0));
    }
    return s.I32(12);
}

// Draws r from 0 to 99 and takes the first entry whose running sum of weights exceeds it. With
// weights 50, 30 and 20, r = 79 gives index 1 (sum 80) and r = 80 gives index 2 (sum 100). If the
// weights never exceed r, the previous value stays. The index is added to the base at 4.
int32_t WeightedChoice(Step& s) {
    int32_t value = s.I32(12);
    if (s.I32(16) == 0) return value;
    const uint32_t weights = s.Get<uint32_t>(0);
    const int32_t count = s.I32(8);
    const uint32_t r = SNDI_random() % 100;
    uint32_t sum = 0;
    for (int32_t i = 0; i < count && !s.fault; ++i) {
        sum += static_cast<uint32_t>(static_cast<int32_t>(s.Module<int8_t>(uint64_t{weights} + 16 + i)));
        if (s.fault) break;
        if (sum > r) {
            value = Add(s.I32(4), i);
            break;
        }
    }
    s.SetI32(12, value);
    return value;
}

// Returns 1 for a single step when the input enters the firing range at 0 and 4, then stays silent
// until the input has been in the rearming range at 8 and 12. Firing on 80..100 and rearming on
// 0..20, the inputs 90, 50, 90, 10, 90 give 1, 0, 0, 0, 1. Byte 16 is the latch and byte 17
// mirrors the result.
int32_t Hysteresis(Step& s) {
    const int32_t input = s.I32(20);
    if (s.I32(0) <= input && input <= s.I32(4)) {
        if (s.Get<int8_t>(16) != 0) {
            s.Set<uint8_t>(17, 0);
            return 0;
        }
        s.Set<int8_t>(16, 1);
        s.Set<uint8_t>(17, 1);
        return 1;
    }
    if (s.I32(8) <= input && input <= s.I32(12)) s.Set<int8_t>(16, 0);
    s.Set<uint8_t>(17, 0);
    return 0;
}

// A negative elapsed time means idle, and a nonzero word at 8 restarts from 0. The comparison
// comes before the period is added, so a duration of 0 fires in the restarting step. With a period
// of 10 and a duration of 25, the stored times run 10, 20, 30 and the fourth step fires. Holding
// the restart word keeps a positive duration from expiring.
int32_t OneShotTimer(Step& s) {
    float elapsed = s.F32(0);
    if (s.I32(8) != 0) elapsed = 0.0f;
    if (elapsed >= 0.0f) {
        if (elapsed >= static_cast<float>(s.I32(12))) {
            s.Set<float>(0, -1.0f);
            s.Set<uint8_t>(4, 1);
            return 1;
        }
        elapsed += Period();
    }
    s.Set<float>(0, elapsed);
    s.Set<uint8_t>(4, 0);
    return 0;
}

// Returns the value paired with the first nonzero condition, so earlier conditions take priority.
// If none is set, the last chosen value at 4 is kept.
int32_t FirstTrue(Step& s) {
    const int64_t conditions = s.U16(0);
    const uint32_t n = s.U8(2);
    for (uint32_t i = 0; i < n && !s.fault; ++i)
        if (s.I32(conditions + 4 * i) != 0) {
            s.SetI32(4, s.I32(8 + 4 * i));
            break;
        }
    return s.I32(4);
}

int32_t AnyTrue(Step& s) {
    const uint32_t n = s.U8(0);
    for (uint32_t i = 0; i < n; ++i)
        if (s.I32(4 + 4 * i) != 0) return 1;
    return 0;
}

// The control word, found through the offset at 0, selects the mode: 1 runs the envelope, 3
// releases it, 2 freezes it and other values silence it. Because a start needs the last control to
// be 0, going from 1 to 2 and back to 1 continues where it stopped. State is held in locals and
// stored only at the end, so a faulty step leaves the block as it was.
int32_t Envelope(Step& s) {
    const int32_t c = s.I32(s.U16(0));
    const int8_t last = s.Get<int8_t>(2);
    uint8_t segment = s.U8(3);
    float remaining = s.F32(4), change = s.F32(8), current = s.F32(12);
    const uint8_t segments = s.U8(16);
    const int16_t release = s.Get<int16_t>(18);
    // Each segment is a pair of duration and target level starting at 24. The slope is taken from
    // the level reached so far, so a release entered in mid segment begins without a jump. From
    // level 100 to 0 over 50 with a period of 10, the change is -20 a step.
    auto setUp = [&](uint32_t index) {
        remaining = s.F32(24 + 8 * int64_t{index});
        change = (s.F32(28 + 8 * int64_t{index}) - current) / remaining * Period();
    };
    if (c == 1 && last == 0) {
        segment = 0;
        current = s.F32(20);
        // The starting step outputs the initial level; the slope is first applied on the next run.
        setUp(0);
    } else if (c == 3 && last != 3 && segment < release) {
        segment = static_cast<uint8_t>(release);
        setUp(segment);
    } else if ((c == 1 || c == 3) && segment < segments) {
        remaining -= Period();
        if (remaining <= 0.0f) {
            // Takes the exact target rather than the accumulated sum, which drops rounding drift
            // and the overshoot of a partial step. After the last segment the output falls to 0,
            // whatever its target was.
            current = s.F32(28 + 8 * int64_t{segment});
            ++segment;
            if (segment < segments) setUp(segment);
            else current = 0.0f;
        } else {
            current += change;
        }
    } else if (c != 2) {
        current = 0.0f;
    }
    if (s.fault) return 0;
    s.Set<uint8_t>(3, segment);
    s.Set<float>(4, remaining);
    s.Set<float>(8, change);
    s.Set<float>(12, current);
    s.Set<int8_t>(2, static_cast<int8_t>(c & 0xFF));
    return SNDI_ftoround(current);
}

// The table in the module data has a 16-byte header (entry size, count, input minimum and maximum,
// scale) followed by signed entries of 1, 2 or 4 bytes. The input is clamped, moved to start at 0
// and scaled into a position. An input equal to the previous one returns the stored output without
// touching the table.
int32_t TableLookup(Step& s) {
    const int32_t input = s.I32(12);
    if (input == s.I32(4)) return s.I32(8);
    const uint64_t table = s.Get<uint32_t>(0);
    const int32_t entrySize = s.Module<uint8_t>(table);
    const int32_t count = s.Module<uint16_t>(table + 2);
    const int32_t min = s.Module<int32_t>(table + 4), max = s.Module<int32_t>(table + 8);
    const float scale = s.Module<float>(table + 12);
    if (s.fault) return 0;
    if (entrySize != 1 && entrySize != 2 && entrySize != 4) return s.Skip("table entry size unexpected:", entrySize);
    auto entry = [&](int64_t i) -> int32_t {
        // A position beyond the entries is a fault rather than being clamped, so the limits and
        // scale in the header have to agree with the count.
        if (i < 0 || i >= count) {
            s.fault = true;
            return 0;
        }
        const uint64_t at = table + 16 + static_cast<uint64_t>(i) * entrySize;
        if (entrySize == 1) return s.Module<int8_t>(at);
        if (entrySize == 2) return s.Module<int16_t>(at);
        return s.Module<int32_t>(at);
    };
    // 64 bits, because the distance between two i32 values may not fit in 32.
    const int64_t x = int64_t{SNDI_clamp(input, min, max)} - min;
    int32_t output;
    if (scale == 1.0f) {
        output = entry(x);
    } else {
        const float f = static_cast<float>(x) * scale;
        // A negative scale or a range whose minimum passes its maximum.
        if (!(f >= 0.0f)) return s.Skip("table position negative or not a number from input", input);
        const int32_t i = SNDI_ftoitruncpositive(f);
        // The right neighbour stops at the last entry, so a position there interpolates with
        // itself. For position 1.5 between entries of 10 and 20, the output is 10 * 0.5 + 10 = 15.
        const int64_t j = int64_t{i} + 1 < count - 1 ? int64_t{i} + 1 : count - 1;
        const int32_t ei = entry(i), ej = entry(j);
        output = SNDI_ftoround(static_cast<float>(int64_t{ej} - ei) * (f - static_cast<float>(i)) + static_cast<float>(ei));
    }
    if (s.fault) return 0;
    // Input and output are remembered together and only after success, so an input that faulted is
    // looked up again next time.
    s.SetI32(4, input);
    s.SetI32(8, output);
    return output;
}

// A ring of words starting at 12, with a write index running ahead of a read index by the delay in
// steps. The input word and the requested delay sit side by side at the offset held in word 0.
int32_t DelayLine(Step& s) {
    const int64_t source = s.U16(0);
    const int32_t slots = s.U16(2);
    int32_t write = s.U16(4), read = s.U16(6);
    int32_t delay = s.I32(source + 4);
    if (slots == 0 || s.fault) {
        s.fault = true;
        return 0;
    }
    if (delay != s.I32(8)) {
        s.SetI32(8, delay);
        if (delay < 0) {
            delay = 0;
            s.SetI32(source + 4, 0);
        }
        // Moving only the write index keeps the output position steady when the delay changes. A
        // delay of 30 with a period of 10 puts it 3 slots ahead. It is held to slots - 1, since a
        // full ring's distance would look like no delay.
        int32_t n = SNDI_ftoiroundpositive(static_cast<float>(delay) / Period());
        if (n > slots - 1) n = slots - 1;
        write = read + n;
    }
    // The indices are stored after their increment and may equal the slot count, so they wrap here
    // on the next run. A new write index is at most 2 * slots - 1, which one subtraction brings
    // into range. It has to come before the read index is reset, as it may have been derived from
    // it.
    if (write >= slots) write -= slots;
    if (read >= slots) read = 0;
    if (write >= slots) {
        s.fault = true;
        return 0;
    }
    // Writing before reading lets a delay of 0 pass the input through in the same step.
    s.SetI32(12 + 4 * int64_t{write}, s.I32(source));
    const int32_t out = s.I32(12 + 4 * int64_t{read});
    s.Set<uint16_t>(4, static_cast<uint16_t>(write + 1));
    s.Set<uint16_t>(6, static_cast<uint16_t>(read + 1));
    return out;
}

// The index counts from 1: with three values, 1 to 3 select one, and 0 or 4 gives 0.
int32_t SelectByIndex(Step& s) {
    const int32_t n = s.U8(0), index = s.I32(4);
    return index >= 1 && index <= n ? s.I32(8 + 4 * int64_t{index - 1}) : 0;
}

// Puts the input into the one output word chosen by a 1-based index and keeps the others at 0 by
// clearing the output used last. The return value is output 1; further outputs are picked up by
// routes that name their offset.
int32_t Demultiplexer(Step& s) {
    const int32_t n = s.U8(0);
    const int32_t last = s.Get<int16_t>(2);
    const int32_t index = s.I32(4);
    const int32_t input = s.I32(8);
    if (last < 0 || last > n) {
        s.fault = true;
        return 0;
    }
    // Must follow the read of the input: a last index of 0 addresses the input word itself at 8,
    // not an output.
    s.SetI32(8 + 4 * int64_t{last}, 0);
    if (index >= 1 && index <= n) {
        s.SetI32(8 + 4 * int64_t{index}, input);
        s.Set<int16_t>(2, static_cast<int16_t>(index));
    }
    return s.I32(12);
}

template <bool kMax>
int32_t Extreme(Step& s) {
    const uint32_t n = s.U8(0);
    if (n == 0) return 0;
    int32_t best = s.I32(4);
    for (uint32_t i = 1; i < n; ++i) {
        const int32_t v = s.I32(4 + 4 * int64_t{i});
        if (kMax ? v > best : v < best) best = v;
    }
    return best;
}

// Multiplies in float, so a large product saturates in SNDI_ftoround instead of wrapping as
// Product does. With no factors the result is the rounded scale alone.
int32_t ScaledProduct(Step& s) {
    const uint32_t n = s.U8(0);
    float product = 1.0f;
    for (uint32_t i = 0; i < n; ++i) product *= static_cast<float>(s.I32(8 + 4 * int64_t{i}));
    return SNDI_ftoround(product * s.F32(4));
}

int32_t SumOf(Step& s, int64_t count, int64_t values) {
    const uint32_t n = s.U8(count);
    int32_t sum = 0;
    for (uint32_t i = 0; i < n; ++i) sum = Add(sum, s.I32(values + 4 * int64_t{i}));
    return sum;
}
int32_t Sum(Step& s) { return SumOf(s, 0, 4); }
int32_t Difference(Step& s) { return Sub(s.I32(0), s.I32(4)); }
int32_t Product(Step& s) { return Mul(s.I32(0), s.I32(4)); }

int32_t Quotient(Step& s) {
    const int32_t a = s.I32(0), b = s.I32(4);
    if (b == 0) return 0;
    // The true quotient, 2147483648, has no i32 and the division would be undefined, so the
    // wrapped result is returned.
    if (a == kIntMin && b == -1) return kIntMin;
    return a / b;
}
int32_t Remainder(Step& s) {
    const int32_t a = s.I32(0), b = s.I32(4);
    // A remainder by -1 is 0 for any value; answering directly avoids the undefined case of the
    // smallest i32.
    if (b == 0 || b == -1) return 0;
    return a % b;
}

// The quarter-wave table: Q[k] = min(65535, floor(65536 sin(pi k / 512))).
struct QuarterWave {
    uint16_t q[257];
    QuarterWave() {
        // Entry 256 exists so that the mirrored quadrants can read q[256 - k] at k = 0. Its sine
        // is 1, giving 65536, which does not fit in 16 bits and is capped to 65535.
        for (int k = 0; k <= 256; ++k) {
            const double v = std::floor(65536.0 * std::sin(M_PI * k / 512.0));
            q[k] = static_cast<uint16_t>(v > 65535.0 ? 65535.0 : v);
        }
    }
};
// Filled during static initialisation, so SNDVELMI_sine must not be called from another file's
// static initialisers, which may run first.
const QuarterWave kQuarterWave;

// The phase at 4 is a fraction of a turn and advances by the run period over the oscillator's
// period: 10 over 1000 adds 0.01, or 100 steps a turn. A period below 1 gives 0 and leaves the
// phase where it is. The sum is stored unreduced, and the next run takes off the whole turns.
int32_t Oscillator(Step& s) {
    const int32_t period = s.I32(8);
    if (period < 1) return 0;
    const float increment = Period() / static_cast<float>(period);
    float phase = s.F32(4);
    // Subtracting whole turns one at a time is exact below 2^24; floor
    // gives the same fraction and cannot spin on a huge routed phase.
    if (phase >= 1.0f) phase -= std::floor(phase);
    const float amplitude = static_cast<float>(s.I32(12));
    const uint32_t waveform = s.Get<uint32_t>(0);
    if (s.fault) return 0;
    float value;
    switch (waveform) {
        case 0:
            // The sine has 1024 positions a turn, and rounding up to 1024 simply wraps to 0. This
            // waveform swings to both sides of 0, while the other three stay between 0 and the
            // amplitude.
            value = amplitude * static_cast<float>(SNDVELMI_sine(SNDI_ftoround(phase * 1024.0f))) * (1.0f / 65536.0f);
            break;
        case 1: value = phase < 0.5f ? 0.0f : amplitude; break;
        case 2: value = phase * amplitude; break;
        case 3: value = (phase < 0.5f ? 2.0f * phase : 2.0f * (1.0f - phase)) * amplitude; break;
        default: return s.Skip("unknown oscillator waveform", static_cast<int32_t>(waveform));
    }
    s.Set<float>(4, phase + increment);
    return SNDI_ftoround(value);
}

// Moves the current value toward the target in a straight line. The step is computed only when the
// target or the time changes, but the speed word at 20 multiplies it on each run, so a speed
// change acts at once.
int32_t Slew(Step& s) {
    const int32_t target = s.I32(24), time = s.I32(16);
    float current = s.F32(0);
    if (s.fault) return 0;
    if (static_cast<float>(target) == current) return target;
    float step = s.F32(4);
    if (target != s.I32(8) || time != s.I32(12)) {
        s.SetI32(8, target);
        s.SetI32(12, time);
        // Without a positive time the value jumps to the target, which also avoids dividing by 0.
        if (time < 1) {
            s.Set<float>(0, static_cast<float>(target));
            return target;
        }
        // The last factor is 1/4096, so a speed word of 4096 covers the distance in exactly the
        // given time. From 0 to 100 over 1000 with a period of 10, that is 1 a run; a speed of
        // 8192 makes it 2.
        step = (static_cast<float>(target) - current) * Period() / static_cast<float>(time) * 0.00024414063f;
        s.Set<float>(4, step);
    }
    current += static_cast<float>(s.I32(20)) * step;
    // The sign of the step tells from which side the target is approached. Landing exactly on it
    // lets the equality test above end the movement.
    if (step >= 0.0f ? current > static_cast<float>(target) : current < static_cast<float>(target))
        current = static_cast<float>(target);
    s.Set<float>(0, current);
    return SNDI_ftoround(current);
}

int32_t CappedSum(Step& s) {
    const int32_t sum = SumOf(s, 0, 8), cap = s.I32(4);
    return sum < cap ? sum : cap;
}
int32_t FlooredDifference(Step& s) {
    const int32_t d = Sub(s.I32(4), s.I32(8)), floor = s.I32(0);
    return d > floor ? d : floor;
}
int32_t CappedProduct(Step& s) {
    // The cap is applied to the product after it has wrapped to 32 bits.
    const int32_t p = Mul(s.I32(4), s.I32(8)), cap = s.I32(0);
    return p < cap ? p : cap;
}
int32_t MinOfTwo(Step& s) {
    const int32_t a = s.I32(0), b = s.I32(4);
    return a < b ? a : b;
}
int32_t MaxOfTwo(Step& s) {
    const int32_t a = s.I32(0), b = s.I32(4);
    return a > b ? a : b;
}
int32_t ScaledProductOfTwo(Step& s) {
    return SNDI_ftoround(static_cast<float>(s.I32(4)) * static_cast<float>(s.I32(8)) * s.F32(0));
}
int32_t SumOfTwo(Step& s) { return Add(s.I32(0), s.I32(4)); }
int32_t FunctionCalled(Step& s) {
    const int32_t flag = s.U8(25);
    s.Set<uint8_t>(25, 0);
    return flag;
}

// The class-controller slot index of the block, or -1.
int32_t ControllerSlot(const Step& s) {
    const SNDVELMCLASS* cls = s.instance->cls;
    // Behind the class record come one offset word per player and then one per controller. The
    // controller whose word equals this block's offset gives the index into the instance's
    // controllers array.
    const uint8_t* slots = cls->bank->data + cls->record + SNDVELM_CLASSRECORDBYTES + 4u * cls->players;
    for (uint32_t c = 0; c < cls->controllers; ++c)
        if (LoadLE32(slots + 4 * c) == s.dp) return static_cast<int32_t>(c);
    return -1;
}

// Keeps at most one instance of another class. The word after the create word releases it and
// takes priority over creation. While the create word stays set, an existing instance gets no new
// member values; they are passed on only in steps where both words are 0. The result is the
// reference count, or 0 with nothing held.
int32_t ClassController(Step& s) {
    const bool ranges = s.U8(12) != 0;
    const uint32_t n = s.U8(13);
    const int64_t create = 16 + (ranges ? 8 * n : 0);
    const int32_t slot = ControllerSlot(s);
    if (slot < 0 || !s.Has(0, static_cast<uint64_t>(create) + 8 + 4 * n)) {
        s.fault = true;
        return 0;
    }
    Kori::Class*& held = s.instance->controllers[slot];
    if (s.I32(create + 4) != 0) {
        if (held != nullptr) {
            Kori::Class::ReleaseFast(held);
            // Clearing the pointer along with the release prevents a second release and allows a
            // later creation.
            held = nullptr;
        }
    } else if (s.I32(create) != 0) {
        if (held == nullptr) {
            if (ranges) ClampValues(s, 16, create + 8, n);
            SNDVELMHANDLE* handle = SNDVELMI_handle(s.instance, s.dp, SNDVELMKIND_CLASS);
            if (handle == nullptr ||
                Kori::Class::CreateInstanceFast(&handle->cls, ValueBlock(s, create + 8, n).values, &held) < 0) {
                SNDI_printf("[VELM] Warning - Error instantiating class controller component.\n");
                // The slot must read as empty after a failure, so that a later step can try again
                // and nothing uses it as an instance.
                held = nullptr;
            }
        }
    } else if (held != nullptr) {
        if (ranges) ClampValues(s, 16, create + 8, n);
        Kori::Class::SetMemberDataFast(held, ValueBlock(s, create + 8, n).values);
    }
    // The 32-bit pointer word only says whether an instance is held.
    s.SetI32(8, held != nullptr ? slot + 1 : 0);
    int32_t count = 0;
    if (held != nullptr) Kori::Class::GetRefCount(held, &count);
    return count;
}

int32_t GlobalSetter(Step& s) {
    const int32_t input = s.I32(20);
    // Compares the raw input, not the clamped value, and sets the global only on a change. With
    // limits 0..100, going from 150 to 200 sets 100 twice, while a constant input leaves values
    // set by others in place.
    if (!s.Has(0, 24) || input == s.I32(16)) return 0;
    s.SetI32(16, input);
    const uint32_t value = static_cast<uint32_t>(SNDI_clamp(input, s.I32(8), s.I32(12)));
    if (SNDVELMHANDLE* handle = SNDVELMI_handle(s.instance, s.dp, SNDVELMKIND_GLOBAL))
        Kori::GlobalVariable::SetFast(&handle->global, &value);
    return 0;
}

// ------------------------------------------------------------------ player

enum : int32_t {
    // Offsets in the player's block. From 28 on there are 12 bytes per input: the kind at +0, the
    // value last applied at +4 and the wanted value at +8. If outputs are on, two words follow the
    // inputs: time remaining and time played. The type word is -1 while nothing plays.
    kPlayerGroup = 4,
    kPlayerVoice = 8,
    kPlayerControl = 12,
    kPlayerPrevious = 13,
    kPlayerInputs = 14,
    kPlayerOutputsOn = 15,
    kPlayerType = 16,
    kPlayerSelect = 20,
    kPlayerInput = 24,
    kPlayerInputBase = 28,
    kInputBytes = 12,
    kInputKinds = 12,
    kNoInput = 4,  // a kind whose handlers do nothing
};

const char* const kTimeMultWarning = "[VELM Player] Warning - timeMult of %i out of range, clamping to %i.\n";

// Levels use 0..32767, so that a shift by 8 gives 0..127, which fits the signed 8-bit option
// fields.
int32_t Clamp15(int32_t value) { return SNDI_clamp(value, 0, 32767); }
int32_t Clamp16(int32_t value) { return SNDI_clamp(value, 0, 65535); }

void OptPitch(SNDPLAYOPTS* o, int32_t v) { o->pitchmult = static_cast<uint16_t>(Clamp16(v)); }
void OptTime(SNDPLAYOPTS* o, int32_t v) {
    o->timemult = static_cast<uint16_t>(SNDVOICEI_clamptimemult(v, kTimeMultWarning, false));
}
void OptVolume(SNDPLAYOPTS* o, int32_t v) { o->vol = static_cast<int8_t>(Clamp15(v) >> 8); }
// An angle wraps instead of clamping: 65536 becomes 0 and -1 becomes 65535.
void OptAzimuth(SNDPLAYOPTS* o, int32_t v) { o->azimuth = static_cast<uint16_t>(v & 0xFFFF); }
void OptFx(SNDPLAYOPTS* o, int32_t v) { o->fxlevel0 = static_cast<int8_t>(Clamp15(v) >> 8); }
void OptLowpass(SNDPLAYOPTS* o, int32_t v) { o->lowpass = static_cast<uint16_t>(Clamp16(v)); }
void OptHighpass(SNDPLAYOPTS* o, int32_t v) { o->highpass = static_cast<uint16_t>(Clamp16(v)); }
void OptDry(SNDPLAYOPTS* o, int32_t v) { o->drylevel = static_cast<int8_t>(Clamp15(v) >> 8); }
void OptNone(SNDPLAYOPTS*, int32_t) {}

void VoicePitch(int32_t voice, int32_t v) {
    SNDVOICEI_record(voice)->finalpitch = static_cast<uint16_t>(Clamp16(v));
    SNDPLATFORM_setpitch(voice);
}
void VoiceTime(int32_t voice, int32_t v) {
    const uint16_t multiplier = static_cast<uint16_t>(SNDVOICEI_clamptimemult(v, kTimeMultWarning, false));
    SNDVOICEI_record(voice)->timemult = multiplier;
    SNDPLATFORM_timemult(voice, multiplier);
}
void VoiceVolume(int32_t voice, int32_t v) {
    // The factor is about 1/32767, turning the level into 0..1. The program volume is kept apart
    // from the final one, which includes the master volume.
    const float program = static_cast<float>(Clamp15(v)) * 3.051851e-5f;
    const float final = program * g_snd.masterVolume;
    int32_t channels[SNDVOICE_MAXCHANNELS];
    const int32_t n = SNDVOICEI_channels(voice, channels);
    // A sound may occupy several voices, one per channel, and each must get the same level.
    for (int32_t i = 0; i < n; ++i) {
        SNDVOICE* record = SNDVOICEI_record(channels[i]);
        record->progvol = program;
        record->finalvol = final;
        SNDI_applyvol(channels[i]);
    }
}
void VoiceAzimuth(int32_t voice, int32_t v) {
    SNDVOICE* record = SNDVOICEI_record(voice);
    // Panning applies only to single-channel sounds; others ignore this input.
    if (record->channelcount != 1) return;
    record->azimuth = static_cast<uint16_t>(v & 0xFFFF);
    Snd::Hal::SetPan(voice);
}
void VoiceFx(int32_t voice, int32_t v) {
    SNDVOICE* record = SNDVOICEI_record(voice);
    record->fxlevel = static_cast<uint8_t>(Clamp15(v) >> 8);
    record->fxlevels[0] = static_cast<float>(record->fxlevel) / 127.0f;
    SNDPLATFORM_setfxsend(voice);
}
void VoiceLowpass(int32_t voice, int32_t v) { SNDPLATFORM_lowpass(voice, Clamp16(v)); }
void VoiceHighpass(int32_t voice, int32_t v) { SNDPLATFORM_highpass(voice, Clamp16(v)); }
void VoiceDry(int32_t voice, int32_t v) {
    int32_t channels[SNDVOICE_MAXCHANNELS];
    const int32_t n = SNDVOICEI_channels(voice, channels);
    for (int32_t i = 0; i < n; ++i) {
        SNDVOICEI_record(channels[i])->drylevel = static_cast<uint8_t>(Clamp15(v) >> 8);
        SNDPLATFORM_setdryvol(channels[i]);
    }
}
void VoiceNone(int32_t, int32_t) {}

// Both tables are indexed by input kind and must keep the same order, so that an input means the
// same at the start as during play. Kinds without an effect need an entry too, since the tables
// are called without a null check.
constexpr void (*kOptionHandlers[kInputKinds])(SNDPLAYOPTS*, int32_t) = {
    OptPitch, OptTime, OptVolume, OptAzimuth, OptNone, OptFx, OptLowpass, OptHighpass, OptDry, OptNone, OptNone, OptNone};
constexpr void (*kVoiceHandlers[kInputKinds])(int32_t, int32_t) = {
    VoicePitch,   VoiceTime,     VoiceVolume, VoiceAzimuth, VoiceNone, VoiceFx,
    VoiceLowpass, VoiceHighpass, VoiceDry, VoiceNone, VoiceNone, VoiceNone};

// The result is a valid index for both tables even when the kind is unknown; Skip then marks the
// step faulty and the no-op handler runs.
uint8_t InputKind(Step& s, uint32_t i) {
    const uint8_t kind = s.U8(kPlayerInputBase + kInputBytes * int64_t{i});
    if (kind < kInputKinds) return kind;
    s.Skip("unknown player input kind", kind);
    return kNoInput;
}

// Marks the player idle and zeroes both time outputs, so later readers do not see the times of a
// finished sound. With two inputs the outputs are at 52 and 56.
void EndPlaying(Step& s) {
    s.SetI32(kPlayerType, -1);
    if (s.U8(kPlayerOutputsOn) != 0) {
        const int64_t outputs = kPlayerInputBase + kInputBytes * int64_t{s.U8(kPlayerInputs)};
        s.SetI32(outputs, 0);
        s.SetI32(outputs + 4, 0);
    }
}

// The operations of entry type 0, a patch of the module's main bank.
int32_t BankStart(Step& s, uint64_t entry) {
    SNDPLAYOPTS options;
    SNDplaysetdef(&options);
    const uint32_t n = s.U8(kPlayerInputs);
    for (uint32_t i = 0; i < n; ++i) {
        const int64_t input = kPlayerInputBase + kInputBytes * int64_t{i};
        const int32_t value = s.I32(input + 8);
        kOptionHandlers[InputKind(s, i)](&options, value);
        // Records the value as applied, so that BankUpdate acts only on later changes.
        s.SetI32(input + 4, value);
    }
    return SNDBANK_play(s.Bank()->mainbank, s.Module<int32_t>(entry + 4), &options);
}
void BankStop(Step& s) { SNDstop(s.I32(kPlayerVoice)); }
// Pausing mutes the voice and sets its pitch to 0 instead of stopping it, so the handle stays
// usable for BankResume.
void BankPause(int32_t handle) {
    SNDvol(handle, 0);
    SNDpitchmult(handle, 0);
}
// Undoes BankPause by setting pitch and volume from their inputs, or to the defaults if the player
// has none of that kind. Changes to other inputs during the pause still differ from their recorded
// values, so the BankUpdate that follows in the same step applies them. It also handles a voice
// that has ended meanwhile.
void BankResume(Step& s) {
    const int32_t voice = SNDVOICEI_getvoice(s.I32(kPlayerVoice));
    if (voice < 0) return;
    int32_t pitch = 4096, volume = 32767;
    const uint32_t n = s.U8(kPlayerInputs);
    for (uint32_t i = 0; i < n; ++i) {
        const int64_t input = kPlayerInputBase + kInputBytes * int64_t{i};
        const uint8_t kind = s.U8(input);
        if (kind != 0 && kind != 2) continue;
        (kind == 0 ? pitch : volume) = s.I32(input + 8);
        s.SetI32(input + 4, s.I32(input + 8));
    }
    VoicePitch(voice, pitch);
    VoiceVolume(voice, volume);
}
// Applies changed inputs to the live voice and refreshes the time outputs. Returns 1 while the
// voice exists; once its handle no longer resolves, the player becomes idle and 0 is returned.
int32_t BankUpdate(Step& s) {
    const int32_t voice = SNDVOICEI_getvoice(s.I32(kPlayerVoice));
    if (voice < 0) {
        EndPlaying(s);
        return 0;
    }
    const uint32_t n = s.U8(kPlayerInputs);
    for (uint32_t i = 0; i < n; ++i) {
        const int64_t input = kPlayerInputBase + kInputBytes * int64_t{i};
        const int32_t value = s.I32(input + 8);
        if (value == s.I32(input + 4)) continue;
        kVoiceHandlers[InputKind(s, i)](voice, value);
        s.SetI32(input + 4, value);
    }
    if (s.U8(kPlayerOutputsOn) != 0) {
        const SNDVOICE* record = SNDVOICEI_record(voice);
        const float msPerFrame = 1000.0f / static_cast<float>(record->samplerate);
        const int32_t frame = SNDPLATFORM_getcurframe(voice);
        if (frame < 0) SNDI_ABORT("SNDVELMI_playeroutputbank - INVALID SAMPLE.\n");
        const int64_t outputs = kPlayerInputBase + kInputBytes * int64_t{n};
        // Times are in milliseconds. At 48000 Hz with 96000 frames, frame 24000 gives 1500
        // remaining and 500 played. A looping sound has no end to count towards and reports 0
        // remaining.
        const int32_t remaining =
            record->loopend < 1
                ? SNDI_ftoround(static_cast<float>(static_cast<int64_t>(record->framecount) - frame) * msPerFrame)
                : 0;
        s.SetI32(outputs, remaining);
        s.SetI32(outputs + 4, SNDI_ftoround(static_cast<float>(frame) * msPerFrame));
    }
    return 1;
}

bool Playing(Step& s) { return s.I32(kPlayerType) != -1; }

// Picks one entry of the player's group and starts it. The group is a count followed by 12-byte
// entries, so entry 2 is at group + 28. A selection outside the group is reported and moved to the
// nearest entry.
void StartSound(Step& s) {
    const uint64_t group = s.Get<uint32_t>(kPlayerGroup);
    const int32_t count = s.Module<int32_t>(group);
    if (s.fault) return;
    if (count < 1) {
        s.Skip("player group of no entries:", count);
        return;
    }
    int32_t select = s.I32(kPlayerSelect);
    if (select >= count) {
        SNDI_printf("[SNDVELMI_updateplayer] Warning - sampleselect of %i out of range (group size = %i).\n", select,
                    count);
        select = count - 1;
    } else if (select < 0) {
        SNDI_printf("[SNDVELMI_updateplayer] Warning - sampleselect of %i invalid for a player.\n", select);
        select = 0;
    }
    const uint64_t entry = group + 4 + 12ull * static_cast<uint32_t>(select);
    const int32_t type = s.Module<int8_t>(entry);
    // Read only for its bounds check: a cut-off entry must fault before the type word marks the
    // player as playing. BankStart reads the value again.
    s.Module<int32_t>(entry + 4);
    if (s.fault) return;
    // Only bank samples play here: streamed and MIDI entries have no player
    // in this library.
    if (type != 0) {
        s.Skip("sample entry type not playable:", type);
        return;
    }
    s.SetI32(kPlayerType, type);
    const int32_t handle = BankStart(s, entry);
    s.SetI32(kPlayerVoice, handle);
    // The type was set before the start was known to succeed, so a negative handle has to set the
    // player back to idle.
    if (handle < 0) EndPlaying(s);
}

// Acts on changes of the control input: 0 stops, 1 plays, 2 pauses. The new control is stored even
// if the start failed, so a failing sound is not retried on each run. Returns the control while
// something plays and 0 otherwise.
int32_t Player(Step& s) {
    if (!s.Has(0, kPlayerInputBase + kInputBytes * uint64_t{s.U8(kPlayerInputs)} + (s.U8(kPlayerOutputsOn) ? 8 : 0)))
        return 0;
    const int32_t pc = SNDI_clamp(s.I32(kPlayerInput), 0, 2);
    const int8_t current = s.Get<int8_t>(kPlayerControl);
    if (pc != current) {
        if (pc == 0) {
            if (Playing(s)) {
                BankStop(s);
                EndPlaying(s);
            }
        } else if (pc == 2) {
            if (Playing(s)) BankPause(s.I32(kPlayerVoice));
        } else if (Playing(s)) {
            BankResume(s);
        } else if (!(current == 2 && s.Get<int8_t>(kPlayerPrevious) == 1)) {
            StartSound(s);
        }
        s.Set<int8_t>(kPlayerPrevious, current);
        s.Set<int8_t>(kPlayerControl, static_cast<int8_t>(pc));
    }
    int32_t result = pc;
    // Inputs are not applied while paused; a changed volume or pitch would undo the pause.
    if (pc == 1 && Playing(s)) result = BankUpdate(s);
    return Playing(s) ? result : 0;
}

// -------------------------------------------------------------- dispatch

using Component = int32_t (*)(Step&);
// The index is the type byte stored in the program, so the order is part of the bank format:
// moving an entry changes what existing programs do.
constexpr Component kComponents[SNDVELM_COMPONENTS] = {
    DestructorEvent, MemberValue,   GlobalValue,    EventWord,       DestroyCheck,      FunctionCaller, WrappingCounter,
    RandomValue,     Shuffle,       WeightedChoice, Hysteresis,      OneShotTimer,      FirstTrue,      AnyTrue,
    Envelope,        TableLookup,   DelayLine,      SelectByIndex,   Demultiplexer,     Extreme<false>, Extreme<true>,
    ScaledProduct,   Sum,           Difference,     Product,         Quotient,          Remainder,      Player,
    Oscillator,      Slew,          CappedSum,      FlooredDifference, CappedProduct,   MinOfTwo,       MaxOfTwo,
    ScaledProductOfTwo, SumOfTwo,   FunctionCalled, ClassController, GlobalSetter};

}  // namespace

// One turn is 1024 positions; bits 8 and 9 choose the quadrant, and the quarter table is read
// forwards, mirrored or negated. Position 300 is quadrant 1 with k = 44, so it reads entry 212.
// Higher bits are ignored, which wraps any input.
int32_t SNDVELMI_sine(int32_t i) {
    const int32_t q = (i >> 8) & 3, k = i & 255;
    switch (q) {
        case 0: return kQuarterWave.q[k];
        case 1: return kQuarterWave.q[256 - k];
        case 2: return -kQuarterWave.q[k];
        default: return -kQuarterWave.q[256 - k];
    }
}

int32_t SNDI_ftoround(float f) {
    // Saturates where the value has no i32: NaN and infinities come from
    // routed words, never from a sound program that works.
    if (!(f == f)) return 0;
    if (f >= 2147483648.0f) return std::numeric_limits<int32_t>::max();
    if (f <= -2147483648.0f) return kIntMin;
    // Rounds by the current floating-point mode; in the default one, halves go to the even
    // neighbour, so 2.5 gives 2 and 3.5 gives 4.
    return static_cast<int32_t>(std::nearbyint(f));
}

int32_t SNDI_ftoitruncpositive(float f) {
    if (f < 0.0f) SNDI_ABORT("SNDI_ftoitruncpositive - NEGATIVE FLOAT PASSED IN (%f).\n", static_cast<double>(f));
    if (!(f == f)) return 0;
    if (f >= 2147483648.0f) return std::numeric_limits<int32_t>::max();
    return static_cast<int32_t>(f);
}

// Rounds, then checks the result against the truncated value, aborting if the rounding mode is not
// to nearest. For 2.7, r = 3, t = 2 and d = 0.7 pass; rounding down would give r = 2 and abort.
// The margins around 0.5 allow halves to go either way.
int32_t SNDI_ftoiroundpositive(float f) {
    if (f < 0.0f) SNDI_ABORT("SNDI_ftoiroundpositive - NEGATIVE FLOAT PASSED IN (%f).\n", static_cast<double>(f));
    const int32_t r = SNDI_ftoround(f);
    const int32_t t = SNDI_ftoitruncpositive(f);
    const float d = f - static_cast<float>(t);
    if (f < 2147483648.0f && ((r == t && d > 0.51f) || (r == t + 1 && d < 0.49f)))
        SNDI_ABORT("SNDI_ftoround - UNEXPECTED RESULT (%f -> %i).\n", static_cast<double>(f), r);
    return r;
}

// Runs the program once. A step is a type byte, a route count, routes of 8 bytes from +4, and a
// signed advance to the next block. With two routes the advance is at +20 and the next step at
// +24. A value routed to a later step is seen in this run, one routed to an earlier step in the
// next.
void SNDVELMI_runprogram(SNDVELMINSTANCE* instance) {
    const SNDVELMBANK* bank = instance->cls->bank;
    uint64_t at = instance->cls->program;
    int64_t dp = 0;
    while (SNDVELMI_inside(bank, at, 1) && bank->data[at] != SNDVELM_ENDPROGRAM) {
        const uint8_t type = bank->data[at];
        const uint32_t routes = SNDVELMI_inside(bank, at, 2) ? bank->data[at + 1] : 0;
        if (!SNDVELMI_inside(bank, at, 8 + 8ull * routes)) return;  // addition saw the whole program
        if (type >= SNDVELM_COMPONENTS) {  // addition refuses these; the program stops here
            SNDI_printf("[VELM] Warning - component %i unsupported, program stopped.\n", type);
            return;
        }
        Step step{instance, instance->data, instance->size, static_cast<uint32_t>(dp)};
        const int32_t result = kComponents[type](step);
        if (step.destroyed) return;  // the data area is gone
        const uint8_t* route = bank->data + at + 4;
        if (step.fault) {
            if (!step.reported)
                SNDI_printf("[VELM] Warning - component %i at %u reaches outside its instance, step skipped.\n",
                            type, static_cast<unsigned>(dp));
        } else {
            // A route is a source and a destination, both relative to this block; the source
            // 0xFFFFFFFF stands for the component's result. Routes run in order, so one may read
            // what an earlier one wrote. A route outside the data area drops the remaining ones
            // but keeps those already done.
            for (uint32_t r = 0; r < routes; ++r, route += 8) {
                const uint32_t source = LoadLE32(route);
                int32_t value = result;
                if (source != 0xFFFFFFFFu) {
                    value = step.I32(static_cast<int32_t>(source));
                    if (step.fault) break;
                }
                step.SetI32(static_cast<int32_t>(LoadLE32(route + 4)), value);
                if (step.fault) break;
            }
        }
        // Applied after a faulty step as well, since the following blocks are found by adding up
        // the advances.
        dp += static_cast<int32_t>(LoadLE32(bank->data + at + 4 + 8ull * routes));
        if (dp < 0 || dp > instance->size) return;
        at += 8 + 8ull * routes;
    }
}

void SNDVELMI_stopplayer(SNDVELMINSTANCE* instance, uint32_t offset) {
    Step step{instance, instance->data, instance->size, offset};
    // Checks just the fixed part of the block, as the inputs are not touched. Without a playing
    // sound the stored handle must not be used.
    if (!step.Has(0, kPlayerInputBase) || !Playing(step)) return;
    BankStop(step);
    step.SetI32(kPlayerType, -1);
}
