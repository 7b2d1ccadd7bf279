// Speaker placement for the output layout, the channel maps and the output
// modes of the object layer.
#include "audio/snd/cmn/sndmap.h"

#include <cmath>

#include "audio/snd/cmn/sndi.h"
#include "audio/snd/cmn/sndvoice.h"
#include "platform/kernel/audiosetting.h"

namespace {

// A table row covers one turn in 256 steps and is indexed by the high byte of a 16-bit azimuth, so
// a step is 360 / 256 = 1.40625 degrees.
constexpr int kTableSteps = 256;
constexpr int kMaxSpeakers = 5;
// Marks a channel count that has no default placement. It is tested in the first column only,
// where the real azimuths are 0, 192 and 224, so 1 cannot be mistaken for one.
constexpr uint8_t kUnsupported = 1;
constexpr double kPi = 3.14159265358979323846;

struct Layout {
    int32_t channels;
    int32_t downmix;
    int32_t speakers;  // main speakers (table rows)
    // Degrees clockwise from straight ahead, in ascending order. The interval search in
    // SNDI_buildspeakertable depends on that order.
    double angles[kMaxSpeakers];
};
constexpr Layout kLayouts[] = {
    {1, 0, 1, {0}},
    {2, 1, 2, {90, 270}},
    {4, 2, 4, {45, 135, 225, 315}},
    {6, 3, 5, {0, 45, 135, 225, 315}},
};

// Default azimuths (>> 8) per downmix mode and source channel count 1..6.
constexpr uint8_t kDefaultAzimuths[4][6][6] = {
    // mono
    {{0}, {0, 0}, {kUnsupported}, {0, 0, 0, 0}, {kUnsupported}, {0, 0, 0, 0, 0, 0}},
    // stereo
    {{0}, {192, 64}, {kUnsupported}, {192, 64, 192, 64}, {kUnsupported}, {192, 0, 64, 192, 64, 0}},
    // quad
    {{0}, {224, 32}, {kUnsupported}, {224, 32, 160, 96}, {kUnsupported}, {224, 0, 32, 160, 96, 0}},
    // 5.1
    {{0}, {224, 32}, {kUnsupported}, {224, 32, 160, 96}, {kUnsupported}, {224, 0, 32, 160, 96, 0}},
};

// Lies outside the source channel numbers 0..5, so an empty place differs from channel 0.
constexpr int8_t kNone = -128;
// Per output channel count 1..6: the source channel feeding each speaker.
constexpr int8_t kSourceMap[6][6] = {
    {kNone, kNone, kNone, kNone, kNone, kNone},
    {2, 1, kNone, kNone, kNone, kNone},
    {kNone, kNone, kNone, kNone, kNone, kNone},
    {2, 4, 3, 1, kNone, kNone},
    {kNone, kNone, kNone, kNone, kNone, kNone},
    {0, 2, 4, 3, 1, 5},
};

// Indexed by output mode. kModeCount is the bound for this array and must change with it.
constexpr const char* kModeNames[] = {
    "Mono", "Stereo", "4.0", "5.1", "DTS 4.0", "DTS 5.1", "Dolby Digital 5.1", "Dolby ProLogic", "Dolby ProLogic II",
};
constexpr int32_t kModeCount = 9;
constexpr int32_t kSupportedMode = 3;

struct MapState {
    // Points at the six-channel row until a table is built, so SNDI_downmixmode and the other
    // readers have a layout from the start.
    const Layout* layout = &kLayouts[3];
};
MapState g_map;

// fmod keeps the sign of its argument, so a negative remainder is moved up one turn: -pi/2 becomes
// 3pi/2.
double Reduce(double x) {
    const double turn = 2.0 * kPi;
    x = std::fmod(x, turn);
    if (x < 0) x += turn;
    return x;
}

// Rounds to nearest, then clamps, since a series sum can land slightly outside 0..1 and the cast
// to a byte would wrap.
uint8_t Gain255(double gain) {
    const double v = std::floor(gain * 255.0 + 0.5);
    return static_cast<uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v);
}

// Constant-power pan between speaker a at angle alpha and speaker b at beta: t runs from 0 at beta
// to pi/2 at alpha, so the squared gains add up to one. Halfway, both get 0.7071 * 255, stored as
// 180. The angles must differ, and the caller unwraps them so that x lies between them.
void Pan(int i, int a, double alpha, int b, double beta, double x) {
    const double t = (x - beta) / (alpha - beta) * (kPi / 2.0);
    g_snd.speakerTable[a * kTableSteps + i] = Gain255(SNDI_sine(t));
    g_snd.speakerTable[b * kTableSteps + i] = Gain255(SNDI_cosine(t));
}

}  // namespace

double SNDI_sine(double x) {
    x = Reduce(x);
    double term = x, sum = x;
    for (int n = 1; n < 40; ++n) {
        // Each term comes from the one before, which avoids separate powers and factorials. With x
        // below 2 pi the 39 steps run far past double precision.
        term *= -x * x / ((2.0 * n) * (2.0 * n + 1.0));
        sum += term;
    }
    return sum;
}

double SNDI_cosine(double x) {
    x = Reduce(x);
    double term = 1.0, sum = 1.0;
    for (int n = 1; n < 40; ++n) {
        term *= -x * x / ((2.0 * n - 1.0) * (2.0 * n));
        sum += term;
    }
    return sum;
}

// The new table replaces the pointer in g_snd, so an earlier table has to go through
// SNDI_freespeakertable first. An unknown channel count aborts before the layout or the table
// changes.
void SNDI_buildspeakertable(int32_t channels) {
    const Layout* layout = nullptr;
    for (const Layout& l : kLayouts)
        if (l.channels == channels) layout = &l;
    if (layout == nullptr)
        SNDI_ABORT("Snd::System::Init - INTERNAL ERROR, UNSUPPORTED OUTPUT CHANNELS (%i).\n", channels);
    g_map.layout = layout;
    const int n = layout->speakers;
    g_snd.speakerTable = static_cast<uint8_t*>(SNDMEMI_allocid("Azimuth to Spkr Table", n * kTableSteps));
    if (n == 1) {
        // One speaker has nothing to pan between, so each azimuth gets the same 127, about half of
        // full gain.
        for (int i = 0; i < kTableSteps; ++i) g_snd.speakerTable[i] = 127;
        return;
    }
    const double* ang = layout->angles;
    for (int i = 0; i < kTableSteps; ++i) {
        // Step i stands for azimuth i * 256, here in degrees: step 64 gives 90.
        const double a = i * 256.0 * 360.0 / 65536.0;
        for (int k = 0; k < n; ++k) g_snd.speakerTable[k * kTableSteps + i] = 0;
        // Angles up to the first speaker. In the smaller layouts they lie between the last
        // speaker, taken one turn back, and speaker 0: with four speakers, 0 degrees is halfway
        // from -45 to 45 and both get 180. With five, speaker 0 is at 0, so only step 0 comes here
        // and gives it 255.
        if (a <= ang[0]) {
            if (n < 5)
                Pan(i, 0, ang[0], n - 1, ang[n - 1] - 360.0, a);
            else
                Pan(i, 0, ang[0], 1, ang[1], a);
        } else if (a >= ang[n - 1]) {
            // Past the last speaker the arc crosses straight ahead, so both that speaker and the
            // angle move back one turn. With five speakers, 337.5 becomes -22.5, midway between
            // -45 and 0.
            Pan(i, 0, ang[0], n - 1, ang[n - 1] - 360.0, a - 360.0);
        } else {
            // The two branches above leave angles from ang[0] up to but not including ang[n - 1],
            // so the search stops before k + 1 leaves the row.
            int k = 0;
            while (!(ang[k] <= a && a < ang[k + 1])) ++k;
            Pan(i, k + 1, ang[k + 1], k, ang[k], a);
        }
    }
}

void SNDI_freespeakertable() {
    if (g_snd.speakerTable != nullptr) SNDMEMI_free(g_snd.speakerTable);
    g_snd.speakerTable = nullptr;
}

uint8_t SNDI_speakertableentry(int32_t speaker, uint16_t azimuth) {
    // Rows exist for main speakers only, so speaker 5, like a call without a table, yields 0.
    if (g_snd.speakerTable == nullptr || speaker < 0 || speaker >= g_map.layout->speakers) return 0;
    return g_snd.speakerTable[speaker * kTableSteps + (azimuth >> 8)];
}

void SNDI_speakergains(uint16_t azimuth, float* gains) {
    // All six places are cleared first, because the layout may fill fewer; gains must have room
    // for six.
    for (int k = 0; k < 6; ++k) gains[k] = 0.0f;
    for (int k = 0; k < g_map.layout->speakers; ++k) gains[k] = SNDI_speakertableentry(k, azimuth) / 255.0f;
}

int32_t SNDI_downmixmode() { return g_map.layout->downmix; }

uint16_t SNDI_packetazimuth(int32_t channels, int32_t channel) {
    static constexpr uint16_t kAzimuths[7][6] = {
        {},
        {0},
        {57344, 8192},
        {},
        {57344, 8192, 40960, 24576},
        {57344, 0, 8192, 40960, 24576},
        {57344, 0, 8192, 40960, 24576, 0},
    };
    if (channels < 1 || channels > 6 || channel < 0 || channel >= channels) return 0;
    if (channels == 3) return SNDI_opts().defaultazimuths[channel];
    // On stereo output a pair is spread to 270 and 90 degrees, exactly where the two speakers
    // stand, so each channel feeds one speaker. The 315 and 45 degrees of the general table would
    // leak into both.
    if (channels == 2 && SNDI_opts().outputchannels == 2) return channel == 0 ? 49152 : 16384;
    return kAzimuths[channels][channel];
}

void Snd::Util::SetDefaultAzimuths(int32_t voice) {
    SNDVOICE* v = SNDVOICEI_record(voice);
    if (v == nullptr) return;
    const int32_t n = v->channelcount;
    // The range test must come first, as it guards the index n - 1. Counts 3 and 5 carry the mark
    // in every downmix mode.
    if (n < 1 || n > 6 || kDefaultAzimuths[SNDI_downmixmode()][n - 1][0] == kUnsupported)
        SNDI_ABORT("Snd::Util::SetDefaultAzimuths - UNSUPPORTED CONVERSION.\n");
    // The table holds high bytes: 224 << 8 is 57344, or 315 degrees.
    for (int32_t j = 0; j < n; ++j)
        v->channelazimuths[j] = static_cast<uint16_t>(kDefaultAzimuths[SNDI_downmixmode()][n - 1][j] << 8);
}

// Searches the speaker row of the current layout for the source channel. With six outputs, source
// 1 is found at place 4, the speaker at 315 degrees. With two outputs only sources 1 and 2 are
// found, and the mono row is empty, so other requests abort.
int32_t Snd::mapChannelToOutput(int32_t sourceChannel) {
    const int32_t channels = g_map.layout->channels;
    for (int32_t k = 0; k < 6; ++k)
        if (kSourceMap[channels - 1][k] != kNone && kSourceMap[channels - 1][k] == sourceChannel) return k;
    SNDI_ABORT("%s - INVALID SOURCE CHANNEL %i.\n", "Snd::mapChannelToOutput", sourceChannel);
}

// -------------------------------------------------------------- output modes

int32_t Snd::System::GetOutputModeName(int32_t mode, const char** name) {
    SNDI_objectguard();
    if (mode < 0 || mode >= kModeCount) {
        SNDI_ABORT("Snd::System::GetOutputModeName - MODE NOT RECOGNIZED.\n");
    }
    *name = kModeNames[mode];
    return 0;
}

int32_t Snd::System::IsOutputModeSupported(int32_t mode, bool* supported) {
    SNDI_objectguard();
    *supported = mode == kSupportedMode;
    return 0;
}

int32_t Snd::System::SetOutputMode(int32_t mode) {
    SNDI_objectguard();
    if (mode != kSupportedMode) return SNDERR_INVALID;
    // While g_snd.state is set the mode is only recorded as pending and outputMode stays as it is;
    // otherwise it takes effect at once.
    if (g_snd.state) {
        g_snd.pendingMode = true;
        g_snd.pendingModeValue = mode;
    } else {
        g_snd.outputMode = mode;
    }
    return 0;
}

int32_t Snd::System::GetPlatformOutputMode(int32_t* mode) {
    SNDI_objectguard();
    const platform::kernel::AudioSettings settings = platform::kernel::GetAudioSettings();
    switch (settings.setting) {
    case platform::kernel::AudioSetting::kMono: *mode = 0; break;
    case platform::kernel::AudioSetting::kStereo: *mode = 1; break;
    // Surround yields mode 3, "5.1", with Dolby Digital and mode 8, "Dolby ProLogic II", without
    // it.
    case platform::kernel::AudioSetting::kSurround: *mode = settings.dolbyDigital ? 3 : 8; break;
    }
    return 0;
}
