// The character controller: settings, the manifold, the plane solver, the
// cast-and-slide integration and the support check.
#include "platform/physics/kitcharacter.h"

#include <algorithm>
#include <cmath>
#include <new>

#include "platform/physics/kitinternal.h"

namespace PhysicsKit {

// Moves a character's shape phantom through the world by casting and sliding, and tells what holds
// it up. Integrate collects the closest contacts into the manifold, turns them into planes, solves
// for the velocity nearest the wanted one, casts the phantom along it and repeats from the
// stopping point while time and rounds are left. A last refresh leaves the manifold matching the
// final position; the push on touched bodies and CheckSupport both read that copy, so support is
// only as fresh as the last integration. SolveVelocity serves both the movement and the support
// check. The controllers also form a linked list, through which a touched phantom is traced back
// to its controller.
const ClassInfo CharacterController::s_class = {"CharacterController", &ReferencedObject::s_class};

namespace {

// Head of the list of live controllers. The constructor and destructor change it without a lock,
// which relies on the main-thread rule.
CharacterController* g_controllers = nullptr;

// Contacts and planes below these are taken as touching / as no movement.
constexpr float kSolverEpsilon = 1e-5f;
constexpr float kStillSpeed = 1e-4f;
// A contact this much beyond the keep distance still touches (supports,
// pushes).
constexpr float kTouchSlack = 0.01f;
// Two contacts with the same object and normals this close are one contact
// (for the added and removed callbacks).
constexpr float kSameNormalCosine = 0.9f;
// A move stops short of a cast hit by the keep distance over the approach
// cosine, the cosine taken as at least this, so a grazing hit does not throw
// the character far back.
constexpr float kMinApproachCosine = 0.1f;
// Contacts whose normals are this close are one plane.
constexpr float kRepeatedCosine = 0.995f;
// A cast hit on a manifold surface with a normal this close is that surface.
constexpr float kPlannedCosine = 0.99f;

// Tests a range of the enum, so it depends on the dynamic motion types standing together between
// these two values. A type added outside the range would get no impulse from the character.
bool IsMovable(const RigidBody* body) {
    const MotionType m = body->GetMotionType();
    return m >= MOTION_DYNAMIC && m <= MOTION_STABILIZED_BOX_INERTIA;
}

// Gives null for a missing collidable and for one that is not a body, such as another character's
// phantom. The type must be tested before the cast, because the owner pointer itself does not tell
// what it points to.
const RigidBody* BodyOf(const Collidable* c) {
    if (c == nullptr || c->GetType() != kCollidableBody || c->GetOwner() == nullptr) return nullptr;
    return static_cast<const RigidBody*>(c->GetOwner());
}

// Solves G lambda = r for the k x k Gram matrix of the normals (k <= 3);
// false when the normals are (nearly) dependent.
bool SolveGram(const Vector4* n, int k, const float* r, float* lambda) {
    // The shortcut leaves out the division by n . n, so it holds only for unit normals. Planes
    // appended by a listener come through here too and must keep to that.
    if (k == 1) {
        lambda[0] = r[0];  // unit normals
        return true;
    }
    float g[3][3];
    for (int i = 0; i < k; ++i)
        for (int j = 0; j < k; ++j) g[i][j] = n[i].Dot3(n[j]);
    if (k == 2) {
        const float det = g[0][0] * g[1][1] - g[0][1] * g[1][0];
        // For two unit normals the determinant is 1 - cos² of the angle between them, so 1e-4
        // refuses pairs within about 0.6 degrees of parallel or opposite. Dividing by less would
        // give huge, meaningless multipliers.
        if (std::fabs(det) < 1e-4f) return false;
        lambda[0] = (r[0] * g[1][1] - g[0][1] * r[1]) / det;
        lambda[1] = (g[0][0] * r[1] - g[1][0] * r[0]) / det;
        return true;
    }
    const float det = g[0][0] * (g[1][1] * g[2][2] - g[1][2] * g[2][1]) -
                      g[0][1] * (g[1][0] * g[2][2] - g[1][2] * g[2][0]) +
                      g[0][2] * (g[1][0] * g[2][1] - g[1][1] * g[2][0]);
    if (std::fabs(det) < 1e-5f) return false;
    // Cramer's rule: column c of the matrix is replaced by r, and the ratio of the determinants is
    // the multiplier of normal c.
    for (int c = 0; c < 3; ++c) {
        float m[3][3];
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j) m[i][j] = j == c ? r[i] : g[i][j];
        lambda[c] = (m[0][0] * (m[1][1] * m[2][2] - m[1][2] * m[2][1]) -
                     m[0][1] * (m[1][0] * m[2][2] - m[1][2] * m[2][0]) +
                     m[0][2] * (m[1][0] * m[2][1] - m[1][1] * m[2][0])) /
                    det;
    }
    return true;
}

}  // namespace

// ---- the plane solver ----

// Active-set projection: the closest velocity to `wanted` on the feasible side
// of every plane. At most three planes are active in three dimensions; a
// fourth violated plane means a corner the character cannot leave, answered
// with the zero vector when it satisfies every plane (it usually does).
Vector4 CharacterController::SolveVelocity(const SurfaceConstraint* planes, int count, const Vector4& wanted) {
    // The active set holds indices into planes, and k counts how many of its three entries are in
    // use.
    count = std::min(count, kMaxContacts);
    int active[3];
    int k = 0;
    Vector4 v = wanted;
    // Planes can enter and leave the active set in turn, so the rounds are bounded (4 * 16 = 64)
    // to guarantee an end.
    for (int round = 0; round < 4 * kMaxContacts; ++round) {
        int worst = -1;
        float worstViolation = kSolverEpsilon;
        for (int j = 0; j < count; ++j) {
            if (std::find(active, active + k, j) != active + k) continue;
            // Positive when v breaks the plane. With a resting floor of normal (0, 1, 0), approach
            // 0 and v = (3, -10, 0), the violation is 0 - (-10) = 10; the projection then adds 10
            // times the normal and leaves (3, 0, 0).
            const float violation = planes[j].approach - planes[j].normal.Dot3(v - planes[j].velocity);
            if (violation > worstViolation) worstViolation = violation, worst = j;
        }
        // No plane is broken by more than the epsilon, so v is the answer. With no planes at all
        // this returns the wanted velocity unchanged in the first round.
        if (worst < 0) return v;
        if (k == 3) break;
        active[k++] = worst;
        // Project onto the active planes; drop planes that pull instead of push.
        for (;;) {
            Vector4 n[3];
            float r[3], lambda[3];
            for (int i = 0; i < k; ++i) {
                const SurfaceConstraint& p = planes[active[i]];
                n[i] = p.normal;
                // Measured from the wanted velocity, not from the current v, so each projection
                // starts afresh and no correction from a plane dropped earlier stays behind.
                r[i] = p.approach - p.normal.Dot3(wanted - p.velocity);
            }
            if (!SolveGram(n, k, r, lambda)) {
                // Dependent normals: the newest plane replaces the oldest.
                active[0] = active[k - 1];
                --k;
                continue;
            }
            int negative = -1;
            for (int i = 0; i < k; ++i) {
                // A negative multiplier means the plane would pull the velocity towards itself,
                // which a contact cannot do. The most negative one is dropped first, and the rest
                // are solved again.
                if (lambda[i] < 0.0f && (negative < 0 || lambda[i] < lambda[negative])) negative = i;
            }
            // A single plane is kept even with a negative multiplier; the clamp to zero then makes
            // it add nothing. This also ends the inner loop, since k shrinks on each pass that
            // does not leave it.
            if (negative < 0 || k == 1) {
                v = wanted;
                for (int i = 0; i < k; ++i) v += n[i] * std::max(lambda[i], 0.0f);
                break;
            }
            active[negative] = active[k - 1];
            --k;
        }
    }
    const Vector4 zero{0.0f, 0.0f, 0.0f, wanted.w};
    for (int j = 0; j < count; ++j) {
        // A plane with a positive approach, as when pushing out of a penetration, or one moving
        // towards the character rules out standing still. The last projection is then returned,
        // though it may still break a plane.
        if (planes[j].approach - planes[j].normal.Dot3(zero - planes[j].velocity) > kSolverEpsilon) return v;
    }
    return zero;
}

// ---- life ----

bool CharacterController::IsValid(const CharacterControllerCinfo& info) {
    // Must stay the first check and must come before TakeSettings, which uses the phantom without
    // testing it.
    KIT_CHECK(info.shapePhantom != nullptr, false, kReportNullObject);
    KIT_CHECK(info.position.IsFinite3() && info.velocity.IsFinite3() && info.direction.IsFinite3(), false,
              kReportNotFinite);
    // TakeSettings normalizes the direction, and a zero vector has no direction to keep.
    KIT_CHECK(info.direction.Length3() > 0.0f, false, kReportBadArgument);
    // The tolerance may not be below the keep distance: it is the reach of the closest-point
    // query, so a surface resting at the keep distance would otherwise fall out of the manifold.
    // The friction shares and the support cosine need only be finite; their range is not limited.
    const bool settings = std::isfinite(info.keepDistance) && info.keepDistance >= 0.0f &&
                          std::isfinite(info.keepContactTolerance) &&
                          info.keepContactTolerance >= info.keepDistance && std::isfinite(info.radius) &&
                          info.radius >= 0.0f && std::isfinite(info.supportCosine) &&
                          std::isfinite(info.dynamicFriction) &&
                          std::isfinite(info.staticFriction) && std::isfinite(info.characterMass) &&
                          info.characterMass >= 0.0f;
    KIT_CHECK(settings, false, kReportBadArgument);
    KIT_CHECK(info.userPlanes >= 0 && info.userPlanes <= CharacterControllerCinfo::kMaxUserPlanes, false,
              kReportBadArgument);
    // At least one round is needed, or Integrate would never solve or move anything.
    KIT_CHECK(info.maxCastIterations >= 1 && info.maxCastIterations <= 32, false, kReportBadArgument);
    return true;
}

CharacterController* CharacterController::Create(const CharacterControllerCinfo& info) {
    if (!IsValid(info)) return nullptr;
    // A refusal is reported by the allocation itself (kReportOutOfMemory).
    void* memory = AllocateObject(sizeof(CharacterController), kMemoryClassCharacter);
    if (memory == nullptr) return nullptr;
    return new (memory) CharacterController(info);
}

CharacterController::CharacterController(const CharacterControllerCinfo& info) {
    // Expects a record that IsValid has passed; Create is the only caller. The controller then
    // enters the list at the front, so newer controllers are found first.
    TakeSettings(info);
    m_next = g_controllers;
    if (g_controllers != nullptr) g_controllers->m_prev = this;
    g_controllers = this;
}

CharacterController::~CharacterController() {
    // Only the first controller has no predecessor, so in that case the list head moves on to the
    // next one.
    if (m_prev != nullptr) m_prev->m_next = m_next;
    else g_controllers = m_next;
    if (m_next != nullptr) m_next->m_prev = m_prev;
    if (m_phantom != nullptr) m_phantom->RemoveReference();
}

void CharacterController::TakeSettings(const CharacterControllerCinfo& info) {
    // The phantom is null only during construction, so the first call always takes a reference
    // here. With an unchanged phantom the reference count stays as it is and the manifold is kept
    // until the next refresh, even if the position in the record differs.
    if (info.shapePhantom != m_phantom) {
        info.shapePhantom->AddReference();
        if (m_phantom != nullptr) m_phantom->RemoveReference();
        m_phantom = info.shapePhantom;
        m_manifoldSize = 0;  // contacts of another phantom
    }
    m_velocity = info.velocity;
    m_dynamicFriction = info.dynamicFriction;
    m_staticFriction = info.staticFriction;
    m_direction = info.direction.Normalized3();
    m_direction.w = 0.0f;
    m_keepDistance = info.keepDistance;
    m_keepContactTolerance = info.keepContactTolerance;
    m_radius = info.radius;
    m_supportCosine = info.supportCosine;
    m_userPlanes = info.userPlanes;
    m_maxCastIterations = info.maxCastIterations;
    m_characterMass = info.characterMass;
    Vector4 p = info.position;
    p.w = 1.0f;
    m_phantom->SetPosition(p);
}

void CharacterController::GetCinfo(CharacterControllerCinfo& info) const {
    info.position = GetPosition();
    info.position.w = 0.0f;
    info.velocity = m_velocity;
    info.dynamicFriction = m_dynamicFriction;
    info.staticFriction = m_staticFriction;
    info.direction = m_direction;
    info.keepDistance = m_keepDistance;
    info.keepContactTolerance = m_keepContactTolerance;
    info.radius = m_radius;
    info.supportCosine = m_supportCosine;
    info.userPlanes = m_userPlanes;
    info.maxCastIterations = m_maxCastIterations;
    info.characterMass = m_characterMass;
    // Handed out without adding a reference, so the record does not keep the phantom alive by
    // itself.
    info.shapePhantom = m_phantom;
}

bool CharacterController::UpdateFromCinfo(const CharacterControllerCinfo& info) {
    if (!IsValid(info)) return false;
    // Only a warning, because settings can be taken before the phantom joins a world. Integrate
    // refuses to run until it has.
    if (info.shapePhantom->GetWorld() == nullptr) {
        KIT_WARN_MSG(kReportNotInWorld, "character controller phantom is in no world");
    }
    TakeSettings(info);
    return true;
}

Vector4 CharacterController::GetPosition() const { return m_phantom->GetTransform().translation; }

bool CharacterController::SetPosition(const Vector4& position) {
    KIT_CHECK(position.IsFinite3(), false, kReportNotFinite);
    Vector4 p = position;
    p.w = 1.0f;
    return m_phantom->SetPosition(p);
}

bool CharacterController::SetLinearVelocity(const Vector4& velocity) {
    KIT_CHECK(velocity.IsFinite3(), false, kReportNotFinite);
    m_velocity = velocity;
    return true;
}

bool CharacterController::AddListener(CharacterControllerListener* listener) {
    KIT_CHECK(listener != nullptr, false, kReportNullObject);
    KIT_CHECK(m_listenerCount < kMaxListeners, false, kReportCharacterListener);
    // Duplicates are not looked for: a listener added twice takes two of the four slots, is called
    // twice for each event and needs two removals.
    m_listeners[m_listenerCount++] = listener;
    return true;
}

bool CharacterController::RemoveListener(CharacterControllerListener* listener) {
    CharacterControllerListener** end = m_listeners + m_listenerCount;
    CharacterControllerListener** it = std::find(m_listeners, end, listener);
    KIT_CHECK(listener != nullptr && it != end, false, kReportCharacterListener);
    // Closes the gap by shifting the later listeners down, which keeps their calling order. That
    // order matters, since each listener gets the planes and impulses as the one before left them.
    std::copy(it + 1, end, it);
    m_listeners[--m_listenerCount] = nullptr;
    return true;
}

CharacterController* CharacterController::FindByPhantom(const Phantom* phantom) {
    // A plain walk over all live controllers. If several share one phantom, the most recently
    // created one is returned.
    for (CharacterController* c = g_controllers; c != nullptr; c = c->m_next) {
        if (c->m_phantom == phantom) return c;
    }
    return nullptr;
}

// ---- the manifold ----

namespace {
bool SameContact(const RootContact& a, const RootContact& b) {
    // The same object alone is not enough: a floor and a wall of one body are two contacts. A
    // cosine of 0.9 allows the normal to turn by about 25 degrees between refreshes before it
    // counts as a new contact.
    return a.rootCollidableB == b.rootCollidableB && a.normal.Dot3(b.normal) > kSameNormalCosine;
}
}  // namespace

// The closest points the start collector keeps become the manifold (the
// nearest first when there are more than its slots); listeners hear what
// appeared and what went.
void CharacterController::RefreshManifold(AllCdPointCollector& startCollector) {
    // Callers must have checked that the phantom is in a world, as it is used below without a
    // test; Integrate does so before its first refresh.
    startCollector.Reset();
    CollisionInput input;
    input.tolerance = m_keepContactTolerance;
    m_phantom->GetWorld()->GetClosestPoints(*m_phantom->GetCollidable(), input, startCollector);
    std::sort(startCollector.hits.begin(), startCollector.hits.end(),
              [](const CollectedPoint& a, const CollectedPoint& b) { return a.distance < b.distance; });
    // The old contacts are copied because the manifold is overwritten in place and the callbacks
    // at the end compare the two sets.
    RootContact previous[kMaxContacts];
    const int previousSize = m_manifoldSize;
    std::copy(m_manifold, m_manifold + previousSize, previous);
    const int slots = kManifoldPlanes + m_userPlanes;
    m_manifoldSize = 0;
    for (const CollectedPoint& p : startCollector.hits) {
        // The hits are sorted by distance, so once the slots are full only farther ones are left
        // out. Contacts may fill the user slots as well, which leaves listeners that much less
        // room for planes of their own.
        if (m_manifoldSize == slots) break;
        RootContact c;
        c.position = p.position;
        c.normal = p.normal.Normalized3();
        c.normal.w = 0.0f;
        c.distance = p.distance;
        c.rootCollidableA = p.collidableA;
        c.rootCollidableB = p.collidableB;
        // A normal of zero length gives no direction to block and would make the solver's
        // equations useless.
        if (c.normal.Length3() == 0.0f) continue;
        // Neighbouring triangles report one edge several times: the nearest
        // plane of a direction is the one that counts.
        const bool repeated = std::any_of(m_manifold, m_manifold + m_manifoldSize, [&](const RootContact& k) {
            // Only the direction is compared, not the object. A cosine of 0.995 is about 5.7
            // degrees, so a gentle bend between two triangles also ends up as the nearer plane
            // alone.
            return k.normal.Dot3(c.normal) > kRepeatedCosine;
        });
        if (repeated) continue;
        m_manifold[m_manifoldSize++] = c;
    }
    if (m_listenerCount == 0) return;
    // Removals are told before additions, and both after the manifold is complete, so a listener
    // that reads GetManifold sees the new contacts in either call.
    for (int i = 0; i < previousSize; ++i) {
        const bool kept = std::any_of(m_manifold, m_manifold + m_manifoldSize,
                                      [&](const RootContact& c) { return SameContact(c, previous[i]); });
        if (kept) continue;
        for (int l = 0; l < m_listenerCount; ++l) m_listeners[l]->ContactRemoved(*this, previous[i]);
    }
    for (int i = 0; i < m_manifoldSize; ++i) {
        const RootContact& c = m_manifold[i];
        const bool known = std::any_of(previous, previous + previousSize,
                                       [&](const RootContact& p) { return SameContact(c, p); });
        if (known) continue;
        for (int l = 0; l < m_listenerCount; ++l) m_listeners[l]->ContactAdded(*this, c);
        const Collidable* other = c.rootCollidableB;
        // Phantoms that belong to no controller, such as trigger volumes, find no match here and
        // cause only ContactAdded.
        if (other != nullptr && other->GetType() == kCollidablePhantom) {
            if (CharacterController* them = FindByPhantom(static_cast<const Phantom*>(other->GetOwner()))) {
                for (int l = 0; l < m_listenerCount; ++l) m_listeners[l]->CharacterInteraction(*this, *them, c);
            }
        }
    }
}

// One plane per manifold contact, then what the listeners add.
int CharacterController::BuildPlanes(float remaining, SurfaceConstraint* planes) {
    const float inv = remaining > 0.0f ? 1.0f / remaining : 0.0f;
    int count = 0;
    for (int i = 0; i < m_manifoldSize; ++i) {
        const RootContact& c = m_manifold[i];
        SurfaceConstraint& p = planes[count++];
        p.normal = c.normal;
        // Close the gap down to the keep distance; a push out of a
        // penetration is limited to the keep tolerance per step.
        const float gap = std::max(c.distance - m_keepDistance, -m_keepContactTolerance);
        // Turns the gap into a speed over the time left. At a distance of 0.08, a keep distance of
        // 0.05 and 1/60 s left, the gap of 0.03 allows closing at 1.8, so approach is -1.8. A
        // penetration of 0.2 gives -0.25, limited to -0.1 by a tolerance of 0.1, so approach is +6
        // and pushes out.
        p.approach = -gap * inv;
        p.velocity = Vector4{};
        if (const RigidBody* body = BodyOf(c.rootCollidableB); body != nullptr && body->GetMotionType() != MOTION_FIXED) {
            // The whole velocity of the body is scaled, including its part along the normal. At a
            // friction of 0 a moving body is solved as if it stood still.
            p.velocity = body->GetLinearVelocity() * m_dynamicFriction;
            p.velocity.w = 0.0f;
        }
    }
    const int capacity = kManifoldPlanes + m_userPlanes;
    for (int l = 0; l < m_listenerCount; ++l) {
        // Called once per round, with the planes as any earlier listener left them. The clamp
        // after it keeps the count inside the caller's array, whose size is the largest capacity
        // possible (4 + 12).
        m_listeners[l]->ProcessConstraints(*this, planes, count, capacity);
        count = std::clamp(count, 0, capacity);
    }
    return count;
}

// Each movable body the character moves into is offered the impulse that
// would stop it along the contact normal; listeners may change it.
void CharacterController::InteractWithObjects(const Vector4& wanted, float dt) {
    for (int i = 0; i < m_manifoldSize; ++i) {
        const RootContact& c = m_manifold[i];
        RigidBody* body = const_cast<RigidBody*>(BodyOf(c.rootCollidableB));
        if (body == nullptr || !IsMovable(body)) continue;
        // Uses the wanted velocity because the solved one no longer moves into the contact, so a
        // test on it would find hardly anything to push. The body's own velocity is taken off, so
        // one that moves away as fast as the character follows is not pushed.
        const float into = -c.normal.Dot3(wanted - body->GetLinearVelocity());
        if (into <= 0.0f || c.distance > m_keepDistance + kTouchSlack) continue;
        CharacterObjectInteractionEvent event;
        event.body = body;
        event.position = c.position;
        event.normal = c.normal;
        event.characterVelocity = wanted;
        event.characterMass = m_characterMass;
        CharacterObjectInteractionResult result;
        result.objectImpulse = c.normal * (-into * m_characterMass * std::min(dt, 1.0f));
        result.objectImpulse.w = 0.0f;
        result.impulsePosition = c.position;
        for (int l = 0; l < m_listenerCount; ++l) m_listeners[l]->ObjectInteraction(*this, event, result);
        // Checked after the listeners, since they may have changed the result: an impulse set to
        // zero cancels the push, and a non-finite one never reaches the body.
        if (result.objectImpulse.Length3() > 0.0f && result.objectImpulse.IsFinite3()) {
            body->ApplyPointImpulse(result.objectImpulse, result.impulsePosition);
        }
    }
}

// ---- integration ----

bool CharacterController::Integrate(const StepInfo& step, AllCdPointCollector& castCollector,
                                    AllCdPointCollector& startCollector) {
    KIT_CHECK(std::isfinite(step.deltaTime) && std::isfinite(step.invDeltaTime) && step.deltaTime >= 0.0f, false,
              kReportNotFinite);
    KIT_CHECK(m_velocity.IsFinite3(), false, kReportNotFinite);
    KIT_CHECK(m_phantom->GetWorld() != nullptr, false, kReportNotInWorld);
    Vector4 position = GetPosition();
    KIT_CHECK(position.IsFinite3(), false, kReportNotFinite);
    // Kept unchanged for all rounds. Each round solves from this velocity again, so a wall already
    // passed no longer bends the path.
    const Vector4 wanted = m_velocity;
    float remaining = step.deltaTime;
    Vector4 velocity = wanted;
    SurfaceConstraint planes[kMaxContacts];
    RefreshManifold(startCollector);
    // A zero step ends here with a fresh manifold, leaving position and velocity alone and pushing
    // nothing.
    if (remaining <= 0.0f) return true;
    for (int round = 0; round < m_maxCastIterations && remaining > 0.0f; ++round) {
        // The first round uses the refresh made before the loop; later ones start from a new
        // position and need their own contacts.
        if (round > 0) RefreshManifold(startCollector);
        const int count = BuildPlanes(remaining, planes);
        velocity = SolveVelocity(planes, count, wanted);
        // Hold still on a support when the slide is slower than static friction allows.
        if (m_staticFriction > 0.0f) {
            // Zero when the wanted velocity does not go along the direction, so a level or rising
            // move is never held. With a static friction of 0.5 and 4 pressed in, any slide slower
            // than 2 is stopped.
            const float pressed = std::max(0.0f, wanted.Dot3(m_direction));
            Vector4 along = velocity - m_direction * velocity.Dot3(m_direction);
            if (along.Length3() < m_staticFriction * pressed) velocity = velocity - along;
        }
        const Vector4 path = velocity * remaining;
        const float length = path.Length3();
        if (length < kStillSpeed * remaining || length == 0.0f) break;
        LinearCastInput input;
        input.to = position + path;
        input.to.w = 1.0f;
        input.startPointTolerance = m_keepContactTolerance;
        castCollector.Reset();
        if (!m_phantom->SetPositionAndLinearCast(position, input, castCollector, nullptr)) return false;
        const Vector4 unit = path * (1.0f / length);
        float hitFraction = 1.0f;
        float hitCosine = 1.0f;
        for (const CollectedPoint& h : castCollector.hits) {
            const Vector4 n = h.normal.Normalized3();
            const float cosine = -n.Dot3(unit);
            // The hits are not taken as sorted, so the loop keeps the smallest fraction seen so
            // far. In a cast hit, distance is the share of the path covered, not a length.
            if (cosine <= 0.0f || h.distance >= hitFraction) continue;  // moving away from it
            // A surface of the manifold: the solved velocity already keeps its gap.
            const bool planned = std::any_of(m_manifold, m_manifold + m_manifoldSize, [&](const RootContact& c) {
                return c.rootCollidableB == h.collidableB && c.normal.Dot3(n) > kPlannedCosine;
            });
            // Without this skip, a character sliding over a floor that it already keeps its
            // distance from could be stopped by that same floor in every round.
            if (planned) continue;
            hitFraction = std::max(h.distance, 0.0f);
            hitCosine = cosine;
        }
        if (hitFraction >= 1.0f) {
            position = input.to;
            remaining = 0.0f;
            break;
        }
        // Stop the keep distance short of the surface, measured along its normal.
        const float travel = std::max(0.0f, hitFraction * length -
                                                m_keepDistance / std::max(hitCosine, kMinApproachCosine));
        // Backing off grows as the approach flattens. For a path of 2, a hit at fraction 0.5, a
        // cosine of 0.5 and a keep distance of 0.05, travel is 1.0 - 0.05 / 0.5 = 0.9.
        position = position + unit * travel;
        // Only the time for the distance covered is used up: 0.9 of 2 leaves 55 percent for the
        // next rounds. A travel of 0 uses no time, and the limit on rounds is then what ends the
        // loop.
        remaining *= 1.0f - travel / length;
        if (!SetPosition(position)) return false;
    }
    position.w = 1.0f;
    // After an unobstructed cast only the local position has advanced, so the phantom must be put
    // there before the last refresh, or the manifold would describe the place it left.
    if (!SetPosition(position)) return false;
    RefreshManifold(startCollector);
    // Stored only after every step that can fail, so a refused cast or move leaves the wanted
    // velocity in place for the next call.
    m_velocity = velocity;
    InteractWithObjects(wanted, step.deltaTime);
    return true;
}

// ---- support ----

void CharacterController::CheckSupport(const Vector4& direction, SurfaceInfo& info) const {
    // Cleared first, so an unusable direction or a free fall gives neither supported nor sliding.
    info = SurfaceInfo{};
    Vector4 down = direction.Normalized3();
    down.w = 0.0f;
    if (!down.IsFinite3() || down.Length3() == 0.0f) {
        KIT_ASSERT_MSG(kReportBadArgument, "support direction is zero or not finite");
        return;
    }
    const Vector4 axis = GetPosition();
    SurfaceConstraint planes[kMaxContacts];
    int count = 0;
    for (int i = 0; i < m_manifoldSize; ++i) {
        const RootContact& c = m_manifold[i];
        if (c.distance > m_keepDistance + kTouchSlack) continue;
        const Vector4 offset = c.position - axis;
        const Vector4 across = offset - down * offset.Dot3(down);
        // Leaves out contacts too far to the side to stand on: with a radius of 0.5 and a
        // tolerance of 0.1, one lying 0.65 from the axis does not count, however its normal
        // points.
        if (across.Length3() > m_radius + m_keepContactTolerance) continue;
        planes[count].normal = c.normal;
        // Gap and surface motion are left out on purpose of the question asked here: only whether
        // the normals block a unit move along the direction.
        planes[count].approach = 0.0f;
        planes[count].velocity = Vector4{};
        ++count;
    }
    const Vector4 moved = SolveVelocity(planes, count, down);
    const float kept = moved.Length3();
    // The unit move came through practically unchanged, so the contacts, walls parallel to the
    // direction for instance, hold nothing up.
    if (count == 0 || moved.Dot3(down) > 1.0f - kSolverEpsilon) return;  // free
    Vector4 normal;
    bool rising = false;
    for (int i = 0; i < count; ++i) {
        normal += planes[i].normal;
        // One contact that rises enough is sufficient; the others may be steep walls.
        rising = rising || -planes[i].normal.Dot3(down) >= m_supportCosine;
    }
    info.surfaceNormal = normal.Normalized3();
    info.surfaceNormal.w = 0.0f;
    // Either the contacts stop the move entirely, as in a narrow V, or one rises enough. With the
    // default cosine of 0.4, a slope of normal (0.6, 0.8, 0) under a straight-down direction
    // supports, though the move would slide on at 0.6; a normal of (0.96, 0.28, 0) only slides.
    if (kept < 1e-3f || rising) info.supported = 1;
    else info.sliding = 1;
}

}  // namespace PhysicsKit
