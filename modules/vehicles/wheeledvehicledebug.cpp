// The wheeled vehicle's debug displays: text, suspension lines, wheel
// cylinders, skid-mark strips, centre-of-mass and position crosses and the
// shared braking-distance measurement.

#include <cstdio>

#include "framework/toolkits/debugtools/debugdraw.h"
#include "framework/toolkits/debugtools/debugtools.h"
#include "modules/vehicles/rendercameraupdate.h"
#include "modules/vehicles/wheeledvehicle.h"
#include "physics/physicsconversions.h"

using namespace PhysicsKit;

namespace {

constexpr int32_t kRowHeight = 15;
constexpr int32_t kOddColumn = 70;
constexpr float kCrossHalfLength = 0.4f;
// Speeds in the units of GetSpeed. The gap between the two thresholds keeps a measurement from
// restarting at once: one that ended below 1 cannot be followed by another until the vehicle is
// again above 15.
constexpr float kBrakingStartSpeed = 15.0f;
constexpr float kBrakingEndSpeed = 1.0f;
constexpr float kBrakingTorqueStart = 0.05f;
constexpr int32_t kBrakingTextX = 70;
constexpr int32_t kBrakingTextY = 15;

QvV3d ToQv(const Vector4& v) {
    QvV3d out;
    HkVector4ToQvV3d(v, out);
    return out;
}

void Cross(const Vector4& p, uint8_t red, uint8_t green, uint8_t blue) {
    const QvV3d centre = ToQv(p);
    const Vector4 axes[3] = {{kCrossHalfLength, 0, 0}, {0, kCrossHalfLength, 0}, {0, 0, kCrossHalfLength}};
    for (const Vector4& axis : axes) {
        const QvV3d plus = ToQv(p + axis), minus = ToQv(p - axis);
        DebugDrawLine(&centre, &plus, red, green, blue);
        DebugDrawLine(&centre, &minus, red, green, blue);
    }
}

// Per-wheel values two to a row from y: even wheels at x, odd at x + 70.
// Answers the y of the last row.
template <typename Value>
int32_t WheelRows(int32_t x, int32_t y, int wheels, Value value) {
    // A new row starts before every even wheel except wheel 0, so four wheels from y = 373 fill
    // rows 373 and 388 and the answer is 388. With no wheels y comes back unchanged.
    for (int w = 0; w < wheels; ++w) {
        if (w != 0 && (w & 1) == 0) y += kRowHeight;
        DebugDrawTextf(x + ((w & 1) ? kOddColumn : 0), y, "%.1f", double(value(w)));
    }
    return y;
}

}  // namespace

WheeledVehicle::BrakingMeasurement& WheeledVehicle::GetBrakingMeasurement() {
    // Made on first use and kept until the program ends, so the last result stays on display
    // between runs.
    static BrakingMeasurement measurement;
    return measurement;
}

float WheeledVehicle::SlipRatio(const DefaultWheels& wheels, int wheel) {
    const WheelInfo* pInfo = wheels.GetWheelInfo(wheel);
    if (pInfo == nullptr) return 0.0f;
    const WheelInfo info = *pInfo;
    // Rim speed, the divisor for the slip. The radius table is indexed without a bound check here,
    // so it must cover every wheel that has a record. With radius 0.4, spin 25 and slips 1 and 0.5
    // the ratio is 1.5 / 10 = 0.15.
    const float d = wheels.GetInfo().wheelsRadius[size_t(wheel)] * info.spinVelocity;
    const float a = info.forwardSlipVelocity, b = info.sideSlipVelocity;
    if (d != 0.0f) return (a + b) / d;
    if (a == 0.0f && b == 0.0f) return 0.0f;
    // One positive slip is enough for 1; -1 is left for a wheel where neither slip is positive.
    return (b > 0.0f || a > 0.0f) ? 1.0f : -1.0f;
}

// The label bit has no call of its own: DebugDrawCentreOfMass reads it, so setting it without the
// cross's bit draws nothing.
void WheeledVehicle::DrawDebugDisplays(float seconds) {
    if (IsDebugFlagSet(DEBUG_SUSPENSION)) DebugDrawSuspension();
    if (IsDebugFlagSet(DEBUG_SKID_MARKS)) DebugDrawSkidMarks(seconds);
    if (IsDebugFlagSet(DEBUG_WHEELS)) DebugDrawWheels();
    if (IsDebugFlagSet(DEBUG_TEXT)) DebugDrawText();
    if (IsDebugFlagSet(DEBUG_CENTRE_OF_MASS)) DebugDrawCentreOfMass();
    if (IsDebugFlagSet(DEBUG_CHASSIS_POSITION)) DebugDrawChassisPosition();
    if (IsDebugFlagSet(DEBUG_BRAKING_DISTANCE)) DebugDrawBrakingDistance();
}

void WheeledVehicle::DebugDrawText() {
    if (!IsInWorld() || m_pWheels == nullptr || m_pBrake == nullptr || m_pTransmission == nullptr) return;
    RenderCameraUpdate camera;
    if (!camera.IsOpen()) return;
    const int32_t x = m_debugTextX;
    int32_t y = m_debugTextY;
    DebugDrawTextf(x, y, "%s: %.2f MPH", "Speed", double(GetSpeedMph()));
    DebugDrawTextf(x, y + kRowHeight, "%s: %.1f", "RPM", double(GetRPM()));
    DebugDrawTextf(x, y + 2 * kRowHeight, "%s: %d", "Gear", m_pTransmission->GetCurrentGear() + 1);
    DebugDrawTextf(x, y + 3 * kRowHeight, "%s", "Total Slip Ratio");
    const int wheels = GetNumWheels();
    // WheelRows answers its last row, which lets the torque heading below follow however many
    // wheels there are.
    y = WheelRows(x, y + 4 * kRowHeight, wheels, [this](int w) { return SlipRatio(*m_pWheels, w); });
    y += kRowHeight;
    DebugDrawTextf(x, y, "%s", "Braking Torque");
    WheelRows(x, y + kRowHeight, wheels, [this](int w) { return m_pBrake->GetCurrentTorque(w); });
}

void WheeledVehicle::DebugDrawSuspension() {
    const DefaultSuspension* pSuspension = GetSuspensionComponent();
    if (!IsInWorld() || pSuspension == nullptr || m_pWheels == nullptr) return;
    RenderCameraUpdate camera;
    if (!camera.IsOpen()) return;
    const Transform chassis = m_pChassis->GetTransform();
    const DefaultSuspensionCinfo& springs = pSuspension->GetInfo();
    for (int w = 0; w < GetNumWheels() && size_t(w) < springs.wheelsHardpointCS.size(); ++w) {
        const WheelInfo* pInfo = m_pWheels->GetWheelInfo(w);
        if (pInfo == nullptr) continue;
        const Vector4& h = springs.wheelsHardpointCS[size_t(w)];
        const Vector4& d = springs.wheelsDirectionCS[size_t(w)];
        // Worked out in chassis space, then taken to the world. With the direction straight down,
        // a hardpoint at height 0, a current length of 0.3 and a rest length of 0.4, p1 is at -0.3
        // and p2 at 0.1. The blue line thus shows the rest length and the green one the current
        // length; the blue end beyond the hardpoint is the compression.
        const Vector4 p1 = h + d * pInfo->currentSuspensionLength;
        const Vector4 p2 = p1 - d * springs.wheelsLength[size_t(w)];
        const QvV3d hw = ToQv(chassis.TransformPoint(h)), p1w = ToQv(chassis.TransformPoint(p1)),
                    p2w = ToQv(chassis.TransformPoint(p2));
        DebugDrawLine(&p2w, &p1w, 0, 0, 255);
        DebugDrawLine(&hw, &p1w, 0, 255, 0);
    }
}

void WheeledVehicle::DebugDrawWheels() {
    if (!IsInWorld() || m_pWheels == nullptr) return;
    RenderCameraUpdate camera;
    if (!camera.IsOpen()) return;
    static const QvV3d kZ = {0.0f, 0.0f, 1.0f};
    const DefaultWheelsCinfo& wheels = m_pWheels->GetInfo();
    for (int w = 0; w < GetNumWheels() && size_t(w) < wheels.wheelsRadius.size(); ++w) {
        QvMatrix wheel;
        GetWheelTransform(w, wheel);
        const float diameter = 2.0f * wheels.wheelsRadius[size_t(w)];
        const QvV3d size = {diameter, wheels.wheelsWidth[size_t(w)], diameter};
        QvMatrix shape;
        QvMatrixSetIdentity(&shape);
        // The order matters: the scale puts the width on the y axis, the quarter turn about z then
        // lays that axis along x, and only after that does the wheel's own matrix place the shape.
        // Radius 0.35 and width 0.2 scale by 0.7, 0.2, 0.7.
        QvMatrixScale(&shape, &size, qvCOMBINE_REPLACE);
        QvMatrixRotate(&shape, &kZ, 90.0f, qvCOMBINE_POST);
        QvMatrixTransform(&wheel, &shape, qvCOMBINE_PRE);
        DebugDrawCylinder(&wheel, 0, 0, 255);
    }
}

void WheeledVehicle::DebugDrawSkidMarks(float seconds) {
    if (!IsInWorld() || m_pVehicleFramework == nullptr) return;
    RenderCameraUpdate camera;
    if (!camera.IsOpen()) return;
    // The framework takes the distance moved in this step, so 10 m/s over 0.02 s passes 0.2 m.
    // This comes before the strips are read below.
    m_pVehicleFramework->UpdateSkidMarks(m_pChassis->GetLinearVelocity() * seconds);
    const int count = m_pVehicleFramework->GetNumSkidStripPoints();
    for (int w = 0; w < GetNumWheels(); ++w) {
        const Vector4* strip = m_pVehicleFramework->GetSkidStrip(w);
        // The ring below is filled from the first three points, so a shorter strip must be skipped
        // here.
        if (strip == nullptr || count < 3) continue;
        Vector4 ring[3] = {strip[0], strip[1], strip[2]};
        for (int k = 3; k < count; ++k) {
            const auto mark = [](const Vector4& v) { return int32_t(v.w); };
            // The strength of a mark travels in w and is cut to a whole number, so 0.9 counts as
            // none. One unmarked corner drops the triangle, which leaves gaps where the wheel did
            // not skid.
            if (mark(ring[0]) > 0 && mark(ring[1]) > 0 && mark(ring[2]) > 0) {
                const QvV3d a = ToQv(ring[0]), b = ToQv(ring[1]), c = ToQv(ring[2]);
                DebugDrawTriangle(&a, &b, &c, 0, 0, uint8_t(mark(ring[2])));
            }
            // Slot k % 3 holds the oldest of the three points: point 3 replaces point 0, point 4
            // replaces point 1.
            ring[k % 3] = strip[k];
        }
    }
}

void WheeledVehicle::DebugDrawCentreOfMass() {
    if (m_pChassis == nullptr) return;
    RenderCameraUpdate camera;
    if (!camera.IsOpen()) return;
    const Vector4 local = m_pChassis->GetCenterOfMassLocal();
    const Vector4 p = m_pChassis->GetTransform().TransformPoint(local);
    Cross(p, 0, 0, 255);
    if (!IsDebugFlagSet(DEBUG_CENTRE_OF_MASS_LABEL)) return;
    char text[96];
    // The label gives the chassis-space coordinates, although the cross stands at the world
    // position.
    std::snprintf(text, sizeof(text), "%.2f, %.2f, %.2f", double(local.x), double(local.y), double(local.z));
    const QvV3d at = ToQv(p + Vector4{0.0f, kCrossHalfLength, 0.0f});
    DebugDrawText3D(&at, text);
}

void WheeledVehicle::DebugDrawChassisPosition() {
    if (m_pChassis == nullptr) return;
    RenderCameraUpdate camera;
    if (!camera.IsOpen()) return;
    Cross(m_pChassis->GetPosition(), 0, 255, 0);
}

void WheeledVehicle::DebugDrawBrakingDistance() {
    RenderCameraUpdate camera;
    if (!camera.IsOpen()) return;
    BrakingMeasurement& m = GetBrakingMeasurement();
    const float speed = GetSpeed();
    // A run ends on speed alone; releasing the brakes does not stop it. The distance is the
    // straight line from the start, not the path driven.
    if (m.measuring) {
        if (speed < kBrakingEndSpeed) {
            m.measuring = false;
            m.actual = QvV3dLengthOf(QvV3dDifference(GetPosition(), m.start));
        }
    } else if (speed > kBrakingStartSpeed) {
        // Wheel 0 stands for the foot brake, and the handbrake counts by itself whatever the
        // torque.
        const bool braking = (m_pBrake != nullptr && m_pBrake->GetCurrentTorque(0) > kBrakingTorqueStart) ||
                             (m_pDriverInput != nullptr && m_pDriverInput->m_handbrake);
        if (braking) {
            m.measuring = true;
            // The estimate is fixed at the speed where braking began: at 20 it is ((20 x 0.005) x
            // 20 + 1) x 20 = 60 metres. The actual distance reads 0 until the run ends.
            m.estimate = GetBrakingDistance();
            m.actual = 0.0f;
            m.start = GetPosition();
        }
    }
    DebugDrawTextf(kBrakingTextX, kBrakingTextY, "Braking Distance Estimate: %.2f Meters", double(m.estimate));
    DebugDrawTextf(kBrakingTextX, kBrakingTextY + kRowHeight, "Braking Distance Actual: %.2f Meters",
                   double(m.actual));
}
