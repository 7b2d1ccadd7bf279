#pragma once

// The vehicle brain as the road navigator reads it: the driving attributes
// that tune its driving. The brain that binds them after spawning, owns the
// proxy and runs the machine tree grows here.

class DrivingAttributes;

class VehicleBrain {
public:
    virtual ~VehicleBrain() = default;
    // Borrowed; null until bound.
    DrivingAttributes* GetDrivingAttributes() const { return m_pDrivingAttributes; }

protected:
    DrivingAttributes* m_pDrivingAttributes = nullptr;
};
