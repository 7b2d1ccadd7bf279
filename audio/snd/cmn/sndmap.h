#pragma once

// Speaker placement: azimuths (u16, a full turn is 65536, 0 ahead, 16384 to
// the right) turned into six speaker gains through a table built for the
// output layout, the default azimuths of multi-channel sounds and the map of
// source channels to output speakers. Inside the library lock.

#include <cstdint>

// Builds the layout of `channels` output channels (1, 2, 4 or 6): downmix
// mode and the azimuth-to-speaker table ("Azimuth to Spkr Table").
void SNDI_buildspeakertable(int32_t channels);
void SNDI_freespeakertable();
// Gain of a main speaker at an azimuth, 0..255 (table row k, azimuth >> 8).
uint8_t SNDI_speakertableentry(int32_t speaker, uint16_t azimuth);
// Gains of every speaker (the low-frequency speaker 5 gets 0).
void SNDI_speakergains(uint16_t azimuth, float* gains);
int32_t SNDI_downmixmode();
// The channel azimuths of a packet-player sound of `channels` channels.
uint16_t SNDI_packetazimuth(int32_t channels, int32_t channel);

// Series sine and cosine (argument reduced below 2 pi), as the table uses.
double SNDI_sine(double x);
double SNDI_cosine(double x);

namespace Snd {
class Util {
public:
    static void SetDefaultAzimuths(int32_t voice);
};
// The output speaker a source channel (0 centre, 1 front left, 2 front right,
// 3 back left, 4 back right, 5 low frequency) feeds.
int32_t mapChannelToOutput(int32_t sourceChannel);
}  // namespace Snd
