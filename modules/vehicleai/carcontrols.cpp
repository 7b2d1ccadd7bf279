// The car brain's control limits.
#include "modules/vehicleai/carcontrols.h"

#include <algorithm>
#include <cmath>

namespace {

// Reshapes the requested pedals and steering in five stages: measuring the axle slides, correcting
// for them, drive spin, braking spin and steering rate. Each stage works on what the earlier ones
// left, and the steering rate comes last so that slide corrections are limited too. With no wheel
// readings the means are 0 and only the steering rate limit acts.
constexpr float kSlideLimit = 1.5f;
constexpr float kOppositeCorrection = 0.25f;
constexpr float kRearCorrection = 0.14f;
constexpr float kFrontSlideHeavy = 9.0f;
constexpr float kFullLock = 0.9999f;
constexpr float kSpinLimit = 50.0f;
// Cut minus range is 50 for driving and for braking, the same as kSpinLimit, so each ramp starts
// at 1 without a jump. Change them together.
constexpr float kDriveSpinCut = 300.0f;
constexpr float kDriveSpinRange = 250.0f;
constexpr float kDriveSpinFloor = 0.05f;
constexpr float kBrakeSpinCut = 200.0f;
constexpr float kBrakeSpinRange = 150.0f;

float Clamp(float v, float lo, float hi) { return std::min(std::max(v, lo), hi); }

}  // namespace

void CarControlStep::Apply() {
    const int wheels = std::min(numWheels, kMaxWheels);
    // The mean over the wheels of [first, first + count) that exist; 0 when none does.
    auto mean = [&](const float* values, int first, int count, bool absolute) {
        float sum = 0.0f;
        int n = 0;
        for (int i = first; i < first + count; ++i) {
            if (i < 0 || i >= wheels) continue;
            sum += absolute ? std::fabs(values[i]) : values[i];
            ++n;
        }
        return n > 0 ? sum / static_cast<float>(n) : 0.0f;
    };

    float a = acceleration;
    float b = braking;
    float& S = steering;
    // Also the reference for the rate limit: from 0.2 with dt 0.02 the change is at most 0.12, so
    // a request of 1 yields 0.32.
    const float c = currentSteering;

    // 1. Axle slides.
    float f = 0.0f, r = 0.0f;
    if (wheelsOnAxle0 >= 2) {
        f = mean(slide, 0, 2, false);
        r = mean(slide, 2, 2, false);
    } else if (wheelsOnAxle0 == 1) {
        f = mean(slide, 0, 1, false);
        r = mean(slide, 1, 1, false);
    }
    // Both signs are needed before fabs drops them. A zero slide on either axle counts as the same
    // side.
    const bool p = f > 0.0f;
    const bool same = f * r >= 0.0f;
    f = std::fabs(f);
    r = std::fabs(r);

    // 2. Stability.
    if (f > kSlideLimit || r > kSlideLimit) {
        if (!same) {
            const float k = std::min((r - f) / 10.0f, kOppositeCorrection);
            if (p) {
                if (c - k < S) S = std::max(S - k, -1.0f);
            } else if (c + k > S) {
                S = std::min(S + k, 1.0f);
            }
            a = std::min(a * 1.1f, 1.0f);
            b = 0.0f;
        } else if (r > f) {
            // With f = 2 and r = 3, k is 0.1, so c = 0.25 and S = 0.3 give S = 0.4.
            const float k = std::min((r - f) / 10.0f, kRearCorrection);
            if (p) {
                if (c + k > S) S = std::min(S + k, 1.0f);
            } else if (c - k < S) {
                S = std::max(S - k, -1.0f);
            }
            // Tied to the last output as well, so braking fades while the slide lasts: under a
            // steady request of 1 it goes from 0.6 to 0.396, then 0.261.
            b = std::min(b * 0.66f, currentBraking * 0.66f);
        } else if (r > f * 0.5f) {
            a = std::min(a, currentAcceleration * 0.9f);
        } else if (f > kFrontSlideHeavy) {
            if (std::fabs(S) >= kFullLock) {
                handbrake = 1;
            } else {
                // A front slide of 13.5 adds 0.5 * 4.5 / 9 = 0.25 of braking.
                b = std::min(b + 0.5f * (f - kFrontSlideHeavy) / kFrontSlideHeavy, 1.0f);
                a = std::min(a * 0.66f, currentAcceleration * 0.66f);
            }
        } else if (a > 0.0f) {
            // Full at a slide of 1.5 and none at 9; a slide of 6 keeps 3 / 7.5 = 0.4.
            a = a * Clamp(kFrontSlideHeavy - f, 0.0f, 7.5f) / 7.5f;
        }
    }

    // 3. Drive-wheel spin.
    if (a > 0.0f) {
        float w = 0.0f;
        if (wheelsOnAxle1 >= 2) w = mean(spin, 2, 2, true);
        else if (wheelsOnAxle1 == 1) w = mean(spin, wheelsOnAxle0, 1, true);
        if (w > kSpinLimit) {
            // A mean spin of 175 allows 125 / 250 = 0.5, and the floor leaves a little drive
            // however fast the wheels spin.
            const float limit = w > kDriveSpinCut
                                    ? kDriveSpinFloor
                                    : Clamp(Clamp(kDriveSpinCut - w, 0.0f, kDriveSpinRange) / kDriveSpinRange,
                                            kDriveSpinFloor, 1.0f);
            a = std::min(a, limit);
        }
    }

    // 4. Braking spin: the limit falls from full braking just above 50 to
    // none at 200, and above 200 braking is removed.
    if (b > 0.0f) {
        float w = 0.0f;
        if (wheelsOnAxle0 >= 2) w = mean(spin, 0, 2, true);
        else if (wheelsOnAxle0 == 1) w = mean(spin, 0, 1, true);
        if (w > kSpinLimit) {
            if (w > kBrakeSpinCut) b = 0.0f;
            else b = std::min(b, std::min(Clamp(kBrakeSpinCut - w, 0.0f, kBrakeSpinRange) / kBrakeSpinRange, 1.0f));
        }
    }

    // 5. Steering rate: turning out is limited, turning back is not.
    if (std::fabs(c) < std::fabs(S)) S = Clamp(S, c - kSteeringRate * dt, c + kSteeringRate * dt);

    // Steering and handbrake were changed in place, so only the two local copies go back.
    acceleration = a;
    braking = b;
}
