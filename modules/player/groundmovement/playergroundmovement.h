#pragma once

// The player's turning and blend inputs on foot: each update turns the
// player toward the left stick's direction relative to the camera (at most
// the turn rate, slower for small turns), eases the run-turn blend toward
// the turn still to make and the stick speed toward the stick's magnitude,
// and runs the character's movement update. A missing camera manager
// asserts "cm" and nothing turns. Main thread only.

#include <cstdint>

class Player;

class PlayerGroundMovement {
public:
    struct Movement {
        float stickSpeed = 0.0f;
        float runTurnBlend = 0.0f;
        float turnDelta = 0.0f;
    };
    static constexpr float kRadiansToDegrees = 57.295776f;
    static constexpr float kDegreesToRadians = 0.017453292f;
    static constexpr float kBlendTurnLimit = 70.0f;
    static constexpr float kBlendDeadAngle = 5.0f;
    static constexpr float kBlendScale = 0.75f;
    static constexpr float kBlendRate = 0.25f;
    static constexpr float kStickSpeedKeep = 0.9f;

    explicit PlayerGroundMovement(Player* pPlayer);
    virtual ~PlayerGroundMovement() = default;

    virtual void Reset(float /*a*/, float /*b*/) {}
    virtual void Update(float dt, Movement& out);

    // The turn of one update for a heading error (degrees) under the
    // settings' law; what Update applies.
    static float TurnFor(float delta, float dt, float turnRate, float slowTurnAngle, float minTurnScale);
    // The run-turn blend's target for a heading error (degrees).
    static float BlendTargetFor(float delta);
    // An angle in degrees into -180..180.
    static float Wrap180(float degrees);

private:
    Player* m_pPlayer;
    float m_stickSpeed;
    float m_runTurnBlend = 0.0f;
    float m_turnDelta = 0.0f;
};
