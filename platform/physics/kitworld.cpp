// The world: Bullet's dynamics world with the layer's filter in its broad and
// narrow phases, contact listeners, phantoms' overlaps, actions, constraints
// and stepping.

#include "platform/physics/kitworld.h"

#include <BulletDynamics/ConstraintSolver/btSequentialImpulseConstraintSolver.h>
#include <LinearMath/btTransformUtil.h>

#include <algorithm>
#include <cmath>
#include <new>

#include "common/blockrecycler.h"
#include "common/neverdestroyed.h"
#include "platform/physics/kitinternal.h"

namespace PhysicsKit {

// Keeps the layer's bodies, phantoms, constraints and actions, held by reference while they are
// in, in step with a Bullet dynamics world. A step moves the keyframed bodies, lets Bullet run the
// actions, the collision phases and the solver, then confirms new contacts to their listeners. The
// filter is asked when the broad phase makes a pair and again in the narrow phase. What listeners
// decide about a contact lives in a record hung on Bullet's manifold point, which the added
// callback makes, the solver reads and the destroyed callback frees. Contact callbacks, the
// unconfirmed count and the running solver are shared by all worlds.
const ClassInfo WorldObject::s_class = {"WorldObject", &ReferencedObject::s_class};
const ClassInfo Phantom::s_class = {"Phantom", &WorldObject::s_class};
const ClassInfo ShapePhantom::s_class = {"ShapePhantom", &Phantom::s_class};
const ClassInfo Constraint::s_class = {"Constraint", &ReferencedObject::s_class};
const ClassInfo Action::s_class = {"Action", &ReferencedObject::s_class};
const ClassInfo UnaryAction::s_class = {"UnaryAction", &Action::s_class};


namespace {

// The filter of a world without one: everything collides.
class OpenFilter : public WorldFilter {
public:
    bool IsCollisionEnabled(const Collidable&, const Collidable&) const override { return true; }
    bool IsCollisionEnabled(const CollisionInput&, const CdBody&, const CdBody&,
                            const ShapeCollection&, ShapeKey) const override {
        return true;
    }
    bool IsCollisionEnabled(const WorldRayCastInput&, const ShapeCollection&, ShapeKey) const override {
        return true;
    }
    bool IsCollisionEnabled(const WorldRayCastInput&, const Collidable&) const override { return true; }
};

// The type tag is what makes the cast of the owner valid. A phantom's collidable or null gives
// null, which callers take as no listeners, no friction and no restitution.
RigidBody* BodyOf(const Collidable* c) {
    return c != nullptr && c->GetType() == kCollidableBody ? static_cast<RigidBody*>(c->GetOwner())
                                                           : nullptr;
}

// Bullet passes a child or triangle index, which is a shape key only when the collidable's shape
// is a keyed collection. Index 7 on such a shape gives key 7; the same index on any other shape,
// or -1, gives kInvalidShapeKey.
ShapeKey KeyOf(const Collidable* c, int index) {
    return c != nullptr && KeyedCollection(c->GetShape()) != nullptr && index >= 0 ? ShapeKey(index)
                                                                                  : kInvalidShapeKey;
}

// ---- contacts ----

// What a contact point with listeners keeps for its life: the two
// collidables and the friction and restitution its listeners settled on.
struct ContactRecord {
    // The order is the one in which Bullet passed the two objects to ContactAdded. The inverse
    // mass scales in the properties follow it, while the solver's rows may hold the bodies the
    // other way round (see RowScales).
    const Collidable* a;
    const Collidable* b;
    ContactPointProperties properties;
    // Stays false until the first StepDeltaTime that finds the point still in a manifold, and is
    // set once. While it is false the record is counted in g_unconfirmedContacts.
    bool confirmed = false;
};
// Raised in ContactAdded and lowered when a record is confirmed or destroyed. At zero
// StepDeltaTime skips its walk over the manifolds; another world's contacts can keep it above
// zero, which costs a walk that finds nothing.
size_t g_unconfirmedContacts = 0;

// Each body's listeners as they were when the event began, so one that a
// listener adds or removes on the way is neither called twice nor missed; a
// few are copied on the stack, as every contact step fires them.
template <typename Event, typename Fire>
void FireFromBoth(RigidBody* bodyA, RigidBody* bodyB, Fire fire) {
    constexpr size_t kOnStack = 8;
    // Body A's listeners run before body B's, and a listener registered on both hears the event
    // twice, once for each body. B's list is copied when its turn comes, after A's listeners have
    // run.
    for (RigidBody* body : {bodyA, bodyB}) {
        if (body == nullptr) continue;
        const std::vector<CollisionListener*>& current = body->GetCollisionListeners();
        CollisionListener* onStack[kOnStack];
        std::vector<CollisionListener*> onHeap;
        CollisionListener* const* listeners = onStack;
        const size_t count = current.size();
        // Eight listeners still fit the stack copy; a ninth sends the whole list to the heap copy,
        // and the pointer moves with it.
        if (count > kOnStack) {
            onHeap = current;
            listeners = onHeap.data();
        } else {
            std::copy(current.begin(), current.end(), onStack);
        }
        for (size_t i = 0; i < count; ++i) fire(listeners[i], body);
    }
}

// A contact record goes back to the spares when its point goes: a body with
// listeners resting on a mesh makes and loses points every few steps, and
// the steps take them from the heap no more than their peak. A world made
// makes room for the points of a level's resting bodies. The spares outlive
// the worlds, whose points may give records back after the kit has stopped;
// the kit's stop frees what they hold.
constexpr uint32_t kContactRecordRoom = 128;
constexpr uint32_t kMaxSpareContactRecords = 4096;

BlockRecycler& ContactRecords() {
    // Never destroyed: a world may go as the process ends, after the spares.
    static NeverDestroyed<BlockRecycler> s_records(GetDefaultAllocator(), kMaxSpareContactRecords,
                                                   sizeof(ContactRecord));
    return *s_records;
}

// Null when the heap has no block for it.
ContactRecord* NewContactRecord(const ContactRecord& from) {
    // The block belongs to the recycler, so the record is built in place and must go back through
    // FreeContactRecord; a plain delete would hand the heap a block that is not its own.
    void* block = ContactRecords().Allocate(sizeof(ContactRecord), alignof(ContactRecord));
    return block != nullptr ? new (block) ContactRecord(from) : nullptr;
}

// The destructor is run by hand because the recycler deals in raw blocks. The size given back is
// the one NewContactRecord asked for.
void FreeContactRecord(ContactRecord* record) {
    record->~ContactRecord();
    ContactRecords().Recycle(record, sizeof(ContactRecord));
}

void ReserveContactRecords() {
    ContactRecords().Reserve(sizeof(ContactRecord), alignof(ContactRecord), kContactRecordRoom);
}

}  // namespace

size_t SpareContactRecordCount() { return ContactRecords().GetSpareCount(); }

void FreeSpareContactRecords() { ContactRecords().ReleaseSpares(); }

namespace {

// Bullet calls this for objects flagged CF_CUSTOM_MATERIAL_CALLBACK, which ApplyMassProperties
// sets on bodies, both for a new point and for a cached point it refreshes. It settles the point's
// friction and restitution, and when a body has listeners it asks them and hangs a record on the
// point.
bool ContactAdded(btManifoldPoint& cp, const btCollisionObjectWrapper* wrap0, int, int index0,
                  const btCollisionObjectWrapper* wrap1, int, int index1) {
    // A refreshed point keeps its user data, but Bullet has computed its combined friction and
    // restitution anew. What the listeners settled on is put back, and they are not asked a second
    // time.
    if (cp.m_userPersistentData != nullptr) {
        const auto* record = static_cast<const ContactRecord*>(cp.m_userPersistentData);
        cp.m_combinedFriction = record->properties.friction;
        cp.m_combinedRestitution = record->properties.restitution;
        return true;
    }
    const Collidable* ca = LayerCollidable(wrap0->getCollisionObject());
    const Collidable* cb = LayerCollidable(wrap1->getCollisionObject());
    RigidBody* bodyA = BodyOf(ca);
    RigidBody* bodyB = BodyOf(cb);
    ContactPointProperties properties;
    const float fa = bodyA ? bodyA->GetFriction() : 0.0f, fb = bodyB ? bodyB->GetFriction() : 0.0f;
    const float ra = bodyA ? bodyA->GetRestitution() : 0.0f, rb = bodyB ? bodyB->GetRestitution() : 0.0f;
    // The geometric mean of the two bodies' values: 0.5 and 0.8 give sqrt(0.4), about 0.63, and a
    // side with 0 makes the result 0. The clamp keeps a negative product away from the square
    // root.
    properties.friction = std::sqrt(std::max(0.0f, fa * fb));
    properties.restitution = std::sqrt(std::max(0.0f, ra * rb));
    // Without listeners the point gets no record, and so no confirmed or removed event either.
    // Such a point comes through here again when Bullet refreshes it, so a listener added to a
    // resting body gets its added event then.
    const bool heard = (bodyA && !bodyA->GetCollisionListeners().empty()) ||
                       (bodyB && !bodyB->GetCollisionListeners().empty());
    // With no memory for a record the listeners are not called, and the point goes on with the
    // plain combined values.
    ContactRecord* record = heard ? NewContactRecord({ca, cb, properties}) : nullptr;
    if (record != nullptr) {
        const CdBody cdA{ca ? ca->GetShape() : nullptr, KeyOf(ca, index0), nullptr, ca};
        const CdBody cdB{cb ? cb->GetShape() : nullptr, KeyOf(cb, index1), nullptr, cb};
        // Bullet's convention: the position lies on B's surface, the normal points from B towards
        // A, and the distance is negative when the shapes overlap.
        const ContactPoint point{FromBt(cp.getPositionWorldOnB(), 1.0f), FromBt(cp.m_normalWorldOnB),
                                 cp.getDistance()};
        // The events are built over the record's properties, not the local copy, as the record is
        // what the solver and the later events read. Each call gets its own event, naming the body
        // whose listener it is.
        FireFromBoth<ContactPointAddedEvent>(bodyA, bodyB, [&](CollisionListener* l, RigidBody* from) {
            ContactPointAddedEvent event{cdA, cdB, from, point, record->properties};
            l->ContactPointAdded(event);
        });
        // Reads back what the listeners left, so that their friction and restitution reach the
        // manifold point below. With no listeners the values computed above stand.
        properties = record->properties;
        cp.m_userPersistentData = record;
        ++g_unconfirmedContacts;
    }
    cp.m_combinedFriction = properties.friction;
    cp.m_combinedRestitution = properties.restitution;
    return true;
}

// Bullet calls this with a point's user data when the point goes, whether by drifting apart or
// because its pair was removed. The record's collidables are read here, so a body has to outlive
// its pairs; RemoveEntity drops its reference after Bullet has removed the body for that reason.
bool ContactDestroyed(void* data) {
    auto* record = static_cast<ContactRecord*>(data);
    if (record == nullptr) return false;
    // A point that goes before the end of its first step was never confirmed. If its share stayed
    // in the count, each later step would walk the manifolds for nothing.
    if (!record->confirmed && g_unconfirmedContacts > 0) --g_unconfirmedContacts;
    FireFromBoth<ContactPointRemovedEvent>(BodyOf(record->a), BodyOf(record->b),
                                           [&](CollisionListener* l, RigidBody* from) {
                                               ContactPointRemovedEvent event{record->a, record->b, from,
                                                                              record->properties};
                                               l->ContactPointRemoved(event);
                                           });
    // Freed after the events, which refer to its collidables and properties.
    FreeContactRecord(record);
    return true;
}

// ---- the response modifier in the solver ----

// A contact row and its friction rows whose bodies' inverse masses a
// listener scaled: the rows are rebuilt after Bullet's set-up, and the row
// functions apply each side's impulse with its scale.
struct ScaledRow {
    // 1 leaves a side's inverse mass as Bullet has it, 0 makes that side immovable for this
    // contact alone, and 2 makes it respond as if it had half the mass.
    float scaleA = 1.0f;
    float scaleB = 1.0f;
};

// The scales of the manifold point behind a contact row, for the row's two
// solver bodies; false when the point was not modified.
bool RowScales(const btSolverConstraint& row, const btSolverBody& a, const btSolverBody& b, ScaledRow& out) {
    const auto* point = static_cast<const btManifoldPoint*>(row.m_originalContactPoint);
    if (point == nullptr || point->m_userPersistentData == nullptr) return false;
    const auto* record = static_cast<const ContactRecord*>(point->m_userPersistentData);
    // A record exists for each contact with listeners; only those that SetInvMassScalingForContact
    // marked need their rows rebuilt.
    if (!record->properties.responseModified) return false;
    // A body that cannot move has no original body in the solver, so either
    // side may settle the order.
    const RigidBody* bodyA = BodyOf(record->a);
    const RigidBody* bodyB = BodyOf(record->b);
    const btRigidBody* first = bodyA != nullptr ? bodyA->GetBulletBody() : nullptr;
    const btRigidBody* second = bodyB != nullptr ? bodyB->GetBulletBody() : nullptr;
    // Finds whether the row's sides follow the record's. If the record holds a fixed floor as a
    // and a crate as b, while the row has the crate as its first body, neither comparison holds
    // and the crate, now side A, gets invMassScaleB.
    const bool straight = (a.m_originalBody != nullptr && a.m_originalBody == first) ||
                          (b.m_originalBody != nullptr && b.m_originalBody == second);
    out.scaleA = straight ? record->properties.invMassScaleA : record->properties.invMassScaleB;
    out.scaleB = straight ? record->properties.invMassScaleB : record->properties.invMassScaleA;
    return true;
}

// Gives the row's bodies scaled inverse masses: the warm-start impulse
// Bullet already applied is topped up, the angular parts are scaled, and the
// effective mass (with the right-hand sides and the cfm built on it) follows.
void ScaleRow(btSolverConstraint& row, btSolverBody& a, btSolverBody& b, const ScaledRow& scale,
              const btRigidBody* rbA, const btRigidBody* rbB) {
    // The set-up has already put last step's impulse on the solver bodies with plain inverse
    // masses. Adding (scale - 1) times that brings it to the scaled amount: a scale of 3 adds the
    // effect twice more, a scale of 0 takes it back entirely.
    const btScalar applied = row.m_appliedImpulse;
    if (applied != 0.0f) {
        a.internalApplyImpulse(row.m_contactNormal1 * a.internalGetInvMass() * (scale.scaleA - 1.0f),
                               row.m_angularComponentA * (scale.scaleA - 1.0f), applied);
        b.internalApplyImpulse(row.m_contactNormal2 * b.internalGetInvMass() * (scale.scaleB - 1.0f),
                               row.m_angularComponentB * (scale.scaleB - 1.0f), applied);
    }
    // Each side's inverse effective mass along the row: the linear part plus the angular one. It
    // needs the unscaled angular components, so it comes before the two lines that scale them.
    const btScalar denomA = (rbA ? rbA->getInvMass() : 0.0f) + row.m_angularComponentA.dot(row.m_relpos1CrossNormal);
    const btScalar denomB = (rbB ? rbB->getInvMass() : 0.0f) + row.m_angularComponentB.dot(row.m_relpos2CrossNormal);
    row.m_angularComponentA *= scale.scaleA;
    row.m_angularComponentB *= scale.scaleB;
    const btScalar inv = row.m_jacDiagABInv;
    // A row without effective mass can move nothing, and the division below needs a value other
    // than zero.
    if (inv == 0.0f) return;
    // Bullet builds a contact row's m_jacDiagABInv as relaxation / (denomA + denomB + cfm) and
    // stores the cfm multiplied by it. These two lines undo that, to get both numbers back without
    // asking the solver's settings.
    const btScalar cfm = row.m_cfm / inv;
    const btScalar relaxation = inv * (denomA + denomB) + row.m_cfm;
    const btScalar denom = scale.scaleA * denomA + scale.scaleB * denomB + cfm;
    // Scales of 0 on both sides with no cfm leave nothing to divide by. The test is written so
    // that NaN is turned away too.
    if (!(denom > 0.0f)) return;
    // With both denominators 1, no cfm and relaxation 1, inv is 0.5. Scales of 0 and 1 give a
    // denom of 1, a ratio of 2 and a new inverse of 1. The right-hand sides and the cfm carry the
    // old inverse as a factor, so the same ratio corrects them.
    const btScalar ratio = (relaxation / denom) / inv;
    row.m_jacDiagABInv *= ratio;
    row.m_rhs *= ratio;
    row.m_rhsPenetration *= ratio;
    row.m_cfm *= ratio;
}

}  // namespace

// Meant for a listener inside ContactPointAdded: the scales go into the event's properties, where
// RowScales finds them when the step is solved. The caller may name the two bodies in either
// order.
bool ResponseModifier::SetInvMassScalingForContact(ContactPointAddedEvent& event, const RigidBody* bodyA,
                                                   float scaleA, const RigidBody* bodyB, float scaleB) {
    ContactPointProperties& properties = event.properties;
    // One scaling per contact. A second listener's call is refused and the first one's scales
    // stay, as they are not combined.
    KIT_CHECK(!properties.responseModified, false, kReportContactModified);
    KIT_CHECK(std::isfinite(scaleA) && std::isfinite(scaleB) && scaleA >= 0.0f && scaleB >= 0.0f, false,
              kReportBadArgument);
    const RigidBody* first = BodyOf(event.bodyA.rootCollidable);
    const RigidBody* second = BodyOf(event.bodyB.rootCollidable);
    // The scales are stored in the event's order. For an event between a car and a wall, the call
    // (wall, 0, car, 1) is swapped, so the car's side gets 1 and the wall's side 0.
    const bool straight = bodyA == first && bodyB == second;
    const bool swapped = bodyA == second && bodyB == first;
    // The null tests are needed besides the comparison: BodyOf gives null for a side that is no
    // rigid body, and a null argument would match it.
    KIT_CHECK(bodyA != nullptr && bodyB != nullptr && (straight || swapped), false, kReportBadArgument);
    properties.invMassScaleA = straight ? scaleA : scaleB;
    properties.invMassScaleB = straight ? scaleB : scaleA;
    properties.responseModified = true;
    return true;
}

namespace {

class LayerSolver;
// Bullet's row functions are plain function pointers without a context argument, so Generic,
// LowerLimit and Split reach their solver through this. It is set for the length of solveGroup.
LayerSolver* g_solvingSolver = nullptr;

// Bullet's sequential impulse solver, with its three row functions exchanged for scaling ones in
// those solves where some contact was modified. Set-up scales the rows and fills m_scaled; the
// iterations then look rows up by their address.
class LayerSolver : public btSequentialImpulseConstraintSolver {
public:
    // The scale of a row of this step's contact or friction pool; null when
    // the row is not scaled.
    const ScaledRow* ScaleOf(const btSolverConstraint& row) const {
        if (!m_scaled.empty()) {
            const int contacts = m_tmpSolverContactConstraintPool.size();
            // A row is known by its address: the pool is one block, so the distance from its first
            // element is the contact's index. This holds as long as the pools are not resized
            // between the set-up and the iterations.
            if (contacts > 0 && &row >= &m_tmpSolverContactConstraintPool[0] &&
                &row < &m_tmpSolverContactConstraintPool[0] + contacts) {
                return Lookup(int(&row - &m_tmpSolverContactConstraintPool[0]));
            }
            const int frictions = m_tmpSolverContactFrictionConstraintPool.size();
            if (frictions > 0 && &row >= &m_tmpSolverContactFrictionConstraintPool[0] &&
                &row < &m_tmpSolverContactFrictionConstraintPool[0] + frictions) {
                // A friction row carries the index of its contact row, so both friction rows of
                // contact 5 use contact 5's scales. Rows of joints lie in neither pool and fall
                // through to null.
                return Lookup(row.m_frictionIndex);
            }
        }
        return nullptr;
    }

    // Bullet's own row functions, saved by the set-up. They solve the rows that are not scaled and
    // are put back for a solve that has no scaled rows.
    btSingleConstraintRowSolver generic = nullptr;
    btSingleConstraintRowSolver lowerLimit = nullptr;
    btSingleConstraintRowSolver split = nullptr;

    // Room for the rows of `bodies` moving bodies' contacts, four points
    // each (a box at rest) with two friction rows a point, made as the
    // level's bodies are added: a step that meets more contacts than any
    // before then takes no memory. Grows in powers of two, never shrinks.
    void MakeRoom(int bodies) {
        // For 20 bodies the room doubles from 16 to 32, which gives 128 contact rows and 256
        // friction rows. Asking for 0, as a new world does, gives the least: 16 bodies, 64
        // contacts and 128 friction rows.
        constexpr int kContactsPerBody = 4, kFrictionsPerContact = 2, kLeast = 16;
        int room = kLeast;
        while (room < bodies) room *= 2;
        const int contacts = room * kContactsPerBody;
        m_tmpSolverBodyPool.reserve(room + 1);  // the fixed bodies share one
        m_tmpSolverContactConstraintPool.reserve(contacts);
        m_tmpSolverContactFrictionConstraintPool.reserve(contacts * kFrictionsPerContact);
        m_orderTmpConstraintPool.reserve(contacts);
        m_orderFrictionConstraintPool.reserve(contacts * kFrictionsPerContact);
        // A contact row adds one entry at most, so room for the contacts is enough.
        m_scaled.reserve(size_t(contacts));
    }

protected:
    btScalar solveGroupCacheFriendlySetup(btCollisionObject** bodies, int numBodies, btPersistentManifold** manifolds,
                                          int numManifolds, btTypedConstraint** constraints, int numConstraints,
                                          const btContactSolverInfo& info, btIDebugDraw* debugDrawer) override {
        // The base set-up builds the rows and applies the warm start, both of which ScaleRow
        // corrects, so it has to come first.
        const btScalar result = btSequentialImpulseConstraintSolver::solveGroupCacheFriendlySetup(
            bodies, numBodies, manifolds, numManifolds, constraints, numConstraints, info, debugDrawer);
        // After a solve with scaled rows the pointers are still the class's own functions. Saving
        // those as Bullet's would make Generic call itself without end.
        if (m_resolveSingleConstraintRowGeneric != &Generic) {
            generic = m_resolveSingleConstraintRowGeneric;
            lowerLimit = m_resolveSingleConstraintRowLowerLimit;
            split = m_resolveSplitPenetrationImpulse;
        }
        m_scaled.clear();
        // Contact rows go first: their entries in m_scaled, filed by row index, are what the
        // friction loop below looks up.
        for (int i = 0; i < m_tmpSolverContactConstraintPool.size(); ++i) {
            btSolverConstraint& row = m_tmpSolverContactConstraintPool[i];
            btSolverBody& a = m_tmpSolverBodyPool[row.m_solverBodyIdA];
            btSolverBody& b = m_tmpSolverBodyPool[row.m_solverBodyIdB];
            ScaledRow scale;
            if (!RowScales(row, a, b, scale)) continue;
            ScaleRow(row, a, b, scale, a.m_originalBody, b.m_originalBody);
            m_scaled.emplace_back(i, scale);
        }
        for (int i = 0; i < m_tmpSolverContactFrictionConstraintPool.size(); ++i) {
            btSolverConstraint& row = m_tmpSolverContactFrictionConstraintPool[i];
            // A friction row takes the scales of its contact, so that the tangential impulse sees
            // the same masses as the normal one.
            const ScaledRow* scale = Lookup(row.m_frictionIndex);
            if (scale == nullptr) continue;
            btSolverBody& a = m_tmpSolverBodyPool[row.m_solverBodyIdA];
            btSolverBody& b = m_tmpSolverBodyPool[row.m_solverBodyIdB];
            ScaleRow(row, a, b, *scale, a.m_originalBody, b.m_originalBody);
        }
        // Decided anew in each set-up. When nothing is scaled Bullet's functions run directly and
        // the iterations pay for no lookup.
        const bool scaled = !m_scaled.empty();
        m_resolveSingleConstraintRowGeneric = scaled ? &Generic : generic;
        m_resolveSingleConstraintRowLowerLimit = scaled ? &LowerLimit : lowerLimit;
        m_resolveSplitPenetrationImpulse = scaled ? &Split : split;
        return result;
    }

    // The row functions find the solver that runs them through this.
    btScalar solveGroup(btCollisionObject** bodies, int numBodies, btPersistentManifold** manifolds, int numManifolds,
                        btTypedConstraint** constraints, int numConstraints, const btContactSolverInfo& info,
                        btIDebugDraw* debugDrawer, btDispatcher* dispatcher) override {
        // The previous value is put back, not null, so a solve begun inside another one leaves the
        // outer solver's row functions with their solver.
        LayerSolver* outer = g_solvingSolver;
        g_solvingSolver = this;
        const btScalar result = btSequentialImpulseConstraintSolver::solveGroup(
            bodies, numBodies, manifolds, numManifolds, constraints, numConstraints, info, debugDrawer, dispatcher);
        g_solvingSolver = outer;
        return result;
    }

private:
    // The pointer returned goes into m_scaled and is good until the next set-up clears it.
    const ScaledRow* Lookup(int contactRow) const {
        for (const auto& [row, scale] : m_scaled) {
            if (row == contactRow) return &scale;
        }
        return nullptr;
    }

    // Bullet's row law with each side's impulse scaled: on the velocities
    // (push false) or, for the split-impulse pass, on the push velocities.
    template <bool push>
    static btScalar Resolve(btSolverBody& a, btSolverBody& b, const btSolverConstraint& c, const ScaledRow& s,
                            bool upper) {
        // The impulse gathered so far can be written through a const row because Bullet declares
        // these members mutable.
        btSimdScalar& applied = push ? c.m_appliedPushImpulse : c.m_appliedImpulse;
        const btScalar rhs = push ? c.m_rhsPenetration : c.m_rhs;
        // A row without penetration to correct has nothing to do in the split-impulse pass.
        if (push && rhs == 0.0f) return 0.0f;
        // The right-hand side already has the effective mass in it. The cfm takes off a part of
        // the impulse applied so far, and the velocity along the row, times the effective mass,
        // takes off the rest below.
        btScalar delta = rhs - btScalar(applied) * c.m_cfm;
        const btScalar dv1 =
            c.m_contactNormal1.dot(push ? a.internalGetPushVelocity() : a.internalGetDeltaLinearVelocity()) +
            c.m_relpos1CrossNormal.dot(push ? a.internalGetTurnVelocity() : a.internalGetDeltaAngularVelocity());
        const btScalar dv2 =
            c.m_contactNormal2.dot(push ? b.internalGetPushVelocity() : b.internalGetDeltaLinearVelocity()) +
            c.m_relpos2CrossNormal.dot(push ? b.internalGetTurnVelocity() : b.internalGetDeltaAngularVelocity());
        delta -= (dv1 + dv2) * c.m_jacDiagABInv;
        // The limits hold for the sum, not for this pass's change. With a lower limit of 0, 2
        // applied so far and a delta of -3, the sum is -1; delta becomes -2 and the sum 0, so a
        // contact gives back what it pushed but does not pull.
        const btScalar sum = btScalar(applied) + delta;
        if (sum < c.m_lowerLimit) {
            delta = c.m_lowerLimit - applied;
            applied = c.m_lowerLimit;
        } else if (upper && sum > c.m_upperLimit) {
            delta = c.m_upperLimit - applied;
            applied = c.m_upperLimit;
        } else {
            applied = sum;
        }
        // The linear parts are scaled here and the angular ones are not: ScaleRow has already
        // scaled m_angularComponentA and B, and a second time would square the scale.
        const btVector3 linearA = c.m_contactNormal1 * a.internalGetInvMass() * s.scaleA;
        const btVector3 linearB = c.m_contactNormal2 * b.internalGetInvMass() * s.scaleB;
        if (push) {
            a.internalApplyPushImpulse(linearA, c.m_angularComponentA, delta);
            b.internalApplyPushImpulse(linearB, c.m_angularComponentB, delta);
        } else {
            a.internalApplyImpulse(linearA, c.m_angularComponentA, delta);
            b.internalApplyImpulse(linearB, c.m_angularComponentB, delta);
        }
        // Bullet expects a row's remaining error in units of velocity, so the impulse is divided
        // by the effective mass again.
        return delta * (1.0f / c.m_jacDiagABInv);
    }

    // For rows with both limits, such as friction. A row without scales, a joint's included, goes
    // on to Bullet's own function.
    static btScalar Generic(btSolverBody& a, btSolverBody& b, const btSolverConstraint& c) {
        const ScaledRow* s = g_solvingSolver ? g_solvingSolver->ScaleOf(c) : nullptr;
        return s ? Resolve<false>(a, b, c, *s, true) : g_solvingSolver->generic(a, b, c);
    }
    // Contact rows are held from below alone, so the upper limit is not looked at.
    static btScalar LowerLimit(btSolverBody& a, btSolverBody& b, const btSolverConstraint& c) {
        const ScaledRow* s = g_solvingSolver ? g_solvingSolver->ScaleOf(c) : nullptr;
        return s ? Resolve<false>(a, b, c, *s, false) : g_solvingSolver->lowerLimit(a, b, c);
    }
    // The split-impulse pass works on the push and turn velocities, which correct positions and do
    // not stay in the body's velocity.
    static btScalar Split(btSolverBody& a, btSolverBody& b, const btSolverConstraint& c) {
        const ScaledRow* s = g_solvingSolver ? g_solvingSolver->ScaleOf(c) : nullptr;
        return s ? Resolve<true>(a, b, c, *s, false) : g_solvingSolver->split(a, b, c);
    }

    // The index of a modified contact row in the contact pool, with its scales in the row's body
    // order. Rebuilt by each set-up.
    std::vector<std::pair<int, ScaledRow>> m_scaled;
};

// Bullet's two contact callbacks are globals shared by the whole process. Each World constructor
// sets them, and as the functions are the same, doing so again changes nothing.
void InstallContactCallbacks() {
    gContactAddedCallback = ContactAdded;
    gContactDestroyedCallback = ContactDestroyed;
    InstallCompoundChildFilter();
}

// ---- Bullet's side of the world ----

class LayerDispatcher : public btCollisionDispatcher {
public:
    LayerDispatcher(btCollisionConfiguration* configuration, World* world)
        : btCollisionDispatcher(configuration), world(world) {}
    // The near callback is a plain function that gets the dispatcher and no world, so the world
    // travels on it. LayerNearCallback's cast relies on the callback being installed on a
    // LayerDispatcher and no other.
    World* world;
};

// The narrow phase asks the filter again on every step, so a word changed
// since the pair was found takes effect; refused pairs lose their contacts.
void LayerNearCallback(btBroadphasePair& pair, btCollisionDispatcher& dispatcher,
                       const btDispatcherInfo& info) {
    const auto* objectA = static_cast<const btCollisionObject*>(pair.m_pProxy0->m_clientObject);
    const auto* objectB = static_cast<const btCollisionObject*>(pair.m_pProxy1->m_clientObject);
    const Collidable* a = LayerCollidable(objectA);
    const Collidable* b = LayerCollidable(objectB);
    // Objects that are not the layer's have no filter word to ask about, so their pair gets no
    // contacts.
    if (a == nullptr || b == nullptr) return;
    World* world = static_cast<LayerDispatcher&>(dispatcher).world;
    const WorldFilter& filter = FilterFor(world);
    // Only two bodies can have contacts. A phantom's pair exists for its overlap list, which the
    // pair cache's callback keeps, and needs no narrow phase.
    const bool bodies = a->GetType() == kCollidableBody && b->GetType() == kCollidableBody;
    const ShapeQueryFunctions* ownA = GetShapeQueryFunctions(a->GetShape()->GetType());
    const ShapeQueryFunctions* ownB = GetShapeQueryFunctions(b->GetShape()->GetType());
    const bool skip = !bodies || ownA != nullptr || ownB != nullptr;
    // A pair of bodies with a type of the layer's own would need a permanent
    // agent; its functions hear of it once (the pair's spare word remembers)
    // and none is made.
    if (bodies && pair.m_internalTmpValue == 0 && filter.IsCollisionEnabled(*a, *b)) {
        // B's functions win when both shapes have their own. createAgent gets the collidable whose
        // functions they are as its second argument: the pair is passed as it stands when they are
        // B's and turned round when they are A's.
        const ShapeQueryFunctions* own = ownB != nullptr ? ownB : ownA;
        if (own != nullptr && own->createAgent != nullptr) {
            pair.m_internalTmpValue = 1;
            if (own == ownB) own->createAgent(*a, *b);
            else own->createAgent(*b, *a);
        }
    }
    if (skip || !filter.IsCollisionEnabled(*a, *b)) {
        // Destroying the algorithm releases its manifold, and with it the points and their
        // records, so listeners get their removed events. The memory is the dispatcher's, hence
        // the explicit destructor call and the return of the block.
        if (pair.m_algorithm != nullptr) {
            pair.m_algorithm->~btCollisionAlgorithm();
            dispatcher.freeCollisionAlgorithm(pair.m_algorithm);
            // A null algorithm makes Bullet's default callback create a new one, should the filter
            // let the pair through on a later step.
            pair.m_algorithm = nullptr;
        }
        return;
    }
    // The context tells code that runs below Bullet's default callback which filter, objects and
    // collision input it works for. The scope has to last for the whole of that call.
    PairContext context{&filter, objectA, objectB, world->GetCollisionInput(), {}, {}};
    ScopedPairContext scope(context);
    btCollisionDispatcher::defaultNearCallback(pair, dispatcher, info);
}

class LayerOverlapFilter : public btOverlapFilterCallback {
public:
    explicit LayerOverlapFilter(World* world) : m_world(world) {}
    bool needBroadphaseCollision(btBroadphaseProxy* p0, btBroadphaseProxy* p1) const override {
        const auto* objectA = static_cast<const btCollisionObject*>(p0->m_clientObject);
        const auto* objectB = static_cast<const btCollisionObject*>(p1->m_clientObject);
        const Collidable* a = LayerCollidable(objectA);
        const Collidable* b = LayerCollidable(objectB);
        if (a == nullptr || b == nullptr) return false;
        // Collidables of one owner do not pair with each other.
        if (a->GetOwner() == b->GetOwner()) return false;
        // Two bodies that cannot move never push each other (phantoms still
        // see them): they pair only when one is keyframed and someone listens
        // for its contacts, so that a body flown by hand hears what it meets.
        if (a->GetType() == kCollidableBody && b->GetType() == kCollidableBody &&
            objectA->isStaticOrKinematicObject() && objectB->isStaticOrKinematicObject()) {
            // A fixed floor and a fixed wall stop here. A keyframed lift against the same floor
            // goes on to the filter if the lift or the floor has a collision listener.
            const bool keyframed = objectA->isKinematicObject() || objectB->isKinematicObject();
            const RigidBody* bodyA = BodyOf(a);
            const RigidBody* bodyB = BodyOf(b);
            const bool heard = (bodyA != nullptr && !bodyA->GetCollisionListeners().empty()) ||
                               (bodyB != nullptr && !bodyB->GetCollisionListeners().empty());
            if (!keyframed || !heard) return false;
        }
        return FilterFor(m_world).IsCollisionEnabled(*a, *b);
    }

private:
    World* m_world;
};

// Tells phantoms of the overlaps the broad phase finds and loses.
class PhantomPairCallback : public btOverlappingPairCallback {
public:
    // Either side may be a phantom, so both orders are tried; two phantoms that meet each hear of
    // the other. Bullet's pair cache makes no use of the returned pair.
    btBroadphasePair* addOverlappingPair(btBroadphaseProxy* p0, btBroadphaseProxy* p1) override {
        Notify(p0, p1, true);
        Notify(p1, p0, true);
        return nullptr;
    }
    void* removeOverlappingPair(btBroadphaseProxy* p0, btBroadphaseProxy* p1, btDispatcher*) override {
        Notify(p0, p1, false);
        Notify(p1, p0, false);
        return nullptr;
    }
    // Nothing to do: the pair cache removes a proxy's pairs one by one, and each of those removals
    // comes through removeOverlappingPair.
    void removeOverlappingPairsContainingProxy(btBroadphaseProxy*, btDispatcher*) override {}

private:
    // Tells self's phantom about other, and does nothing when self is not a phantom.
    static void Notify(btBroadphaseProxy* self, btBroadphaseProxy* other, bool added) {
        const Collidable* a = LayerCollidable(static_cast<const btCollisionObject*>(self->m_clientObject));
        const Collidable* b = LayerCollidable(static_cast<const btCollisionObject*>(other->m_clientObject));
        if (a == nullptr || b == nullptr || a->GetType() != kCollidablePhantom) return;
        auto* phantom = static_cast<Phantom*>(a->GetOwner());
        if (added) phantom->AddOverlappingCollidable(const_cast<Collidable*>(b));
        else phantom->RemoveOverlappingCollidable(const_cast<Collidable*>(b));
    }
};

bool IsPhantomProxy(const btBroadphaseProxy* proxy) {
    const Collidable* c = LayerCollidable(static_cast<const btCollisionObject*>(proxy->m_clientObject));
    return c != nullptr && c->GetType() == kCollidablePhantom;
}

// The broad phase, with phantoms moved in place. Bullet moves a box that was
// at rest from its fixed tree to its dynamic one, and the next pair update
// moves it back; phantoms move every frame, one at a time, each move
// bringing its overlaps up to date at once, so that traffic cost two tree
// nodes made and freed per move. A phantom's leaf is instead refitted in
// the tree that holds it, to its exact box: its new overlaps are found
// against both trees, and its pairs whose boxes have parted are dropped,
// which makes no node and moves no other proxy.
class LayerBroadphase : public btDbvtBroadphase {
public:
    // Called for each change of an object's box. Bodies keep Bullet's way; a phantom's pairs are
    // right as soon as this returns, which is why moving a phantom needs no step before its
    // overlaps are read.
    void setAabb(btBroadphaseProxy* absproxy, const btVector3& aabbMin, const btVector3& aabbMax,
                 btDispatcher* dispatcher) override {
        if (!IsPhantomProxy(absproxy)) {
            btDbvtBroadphase::setAabb(absproxy, aabbMin, aabbMax, dispatcher);
            return;
        }
        auto* proxy = static_cast<btDbvtProxy*>(absproxy);
        btDbvtVolume volume = btDbvtVolume::FromMM(aabbMin, aabbMax);
        // Unmoved (every step asks again): pairs that others have left go
        // in the pair update, as for any proxy.
        if (!NotEqual(volume, proxy->leaf->volume)) return;
        // A stage of STAGECOUNT marks a proxy that Bullet has moved to its fixed tree; any other
        // stage means the dynamic one. The leaf must be updated in the tree that holds it, or both
        // trees would be damaged.
        m_sets[proxy->stage == STAGECOUNT ? FIXED_SET : DYNAMIC_SET].update(proxy->leaf, volume);
        // The proxy keeps a copy of its box beside the leaf's, which Bullet hands out when asked
        // for an object's bounds, so the two change together.
        proxy->m_aabbMin = aabbMin;
        proxy->m_aabbMax = aabbMax;
        // New overlaps are added before parted ones are dropped. Both passes compare the leaf's
        // volume, so they come after the refit.
        PairFinder finder(*this);
        for (btDbvt& tree : m_sets) tree.collideTTpersistentStack(tree.m_root, proxy->leaf, finder);
        btBroadphasePairArray& pairs = m_paircache->getOverlappingPairArray();
        // Removal fills the hole with the last pair, so the index stands still after one: with
        // five pairs, removing slot 2 puts pair 4 there, and it is looked at next.
        for (int i = 0; i < pairs.size();) {
            auto* a = static_cast<btDbvtProxy*>(pairs[i].m_pProxy0);
            auto* b = static_cast<btDbvtProxy*>(pairs[i].m_pProxy1);
            // Compares leaf volumes, as the tree walk above does, and not the proxies' exact
            // boxes. A moving body's leaf may be larger than its box, and testing the box would
            // drop a pair that the next walk finds again.
            if ((a == proxy || b == proxy) && !Intersect(a->leaf->volume, b->leaf->volume)) {
                m_paircache->removeOverlappingPair(a, b, dispatcher);  // the last pair takes slot i
            } else {
                ++i;
            }
        }
    }

private:
    struct PairFinder : btDbvt::ICollide {
        explicit PairFinder(LayerBroadphase& owner) : owner(owner) {}
        void Process(const btDbvtNode* a, const btDbvtNode* b) override {
            // One of the two trees holds the phantom's own leaf, so the walk meets it as well.
            if (a == b) return;
            auto* pa = static_cast<btDbvtProxy*>(a->data);
            auto* pb = static_cast<btDbvtProxy*>(b->data);
            // A pair the cache holds was let through the filter when it was
            // made; only a new one is asked about.
            if (owner.m_paircache->findPair(pa, pb) != nullptr) return;
            owner.m_paircache->addOverlappingPair(pa, pb);
            // btDbvtBroadphase reads this count to decide how many pairs its next clean-up looks
            // at, so pairs added by hand have to be counted too.
            ++owner.m_newpairs;
        }
        LayerBroadphase& owner;
    };
};

}  // namespace

// The broad phase's room, made with the world: the pairs a crowded level
// overlaps at once and the depth of its trees' walks, so that stepping into
// more overlaps than before takes no memory in a frame.
constexpr int kPairRoom = 1024;
constexpr int kTreeWalkRoom = 256;

// Bullet's pair cache grows its hash with its pair array and offers no way
// to size both: adding and removing as many pairs of stand-in proxies as it
// should hold leaves it that large. Before any filter is installed, which
// would read the stand-ins' owners.
void MakePairRoom(btOverlappingPairCache& pairs, btDispatcher& dispatcher) {
    std::vector<btBroadphaseProxy> standIns(size_t(kPairRoom) + 1);
    for (size_t i = 0; i < standIns.size(); ++i) {
        standIns[i].m_uniqueId = -1 - int(i);  // no real proxy's id
        standIns[i].m_collisionFilterGroup = -1;
        standIns[i].m_collisionFilterMask = -1;
    }
    for (size_t i = 1; i < standIns.size(); ++i) pairs.addOverlappingPair(&standIns[0], &standIns[i]);
    for (size_t i = 1; i < standIns.size(); ++i) pairs.removeOverlappingPair(&standIns[0], &standIns[i], &dispatcher);
}

// The order of the members matters. The dispatcher takes the configuration and the Bullet world
// takes the dispatcher, the broad phase and the solver, so each is declared before what uses it
// and destroyed after it.
struct World::Impl {
    explicit Impl(World* owner)
        : dispatcher(&configuration, owner),
          world(&dispatcher, &broadphase, &solver, &configuration),
          pairTests(configuration, dispatcher, broadphase),
          overlapFilter(owner) {
        RegisterCapsuleMeshContacts(dispatcher, configuration, &contactCreates);
        RegisterBoxTriangleContacts(dispatcher, configuration, &contactCreates);
        MakePairRoom(*broadphase.getOverlappingPairCache(), dispatcher);
        for (btDbvt& tree : broadphase.m_sets) tree.m_stkStack.reserve(kTreeWalkRoom);
        solver.MakeRoom(0);
        ReserveContactRecords();
    }
    // The world's actions, at the start of each step: before the step's
    // gravity and forces reach the velocities and the solver and the
    // integration move the bodies, so what an action does to a body's
    // velocity is moved by that same step, and a body's velocity after a
    // step is the one it moved with.
    static void ApplyActions(btDynamicsWorld* bullet, btScalar dt) {
        // The user info is the World that the constructor passed to setInternalTickCallback along
        // with this function.
        World* owner = static_cast<World*>(bullet->getWorldUserInfo());
        const StepInfo step{dt, dt > 0 ? 1.0f / dt : 0.0f};
        // By index: an action may take another out of the world meanwhile.
        for (size_t i = 0; i < owner->m_actions.size(); ++i) owner->m_actions[i]->ApplyAction(step);
    }

    // First, so the dispatcher and the world that call them go before them.
    ContactCreates contactCreates;
    btDefaultCollisionConfiguration configuration;
    LayerDispatcher dispatcher;
    LayerBroadphase broadphase;
    LayerSolver solver;
    btDiscreteDynamicsWorld world;
    PairTests pairTests;
    LayerOverlapFilter overlapFilter;
    PhantomPairCallback phantomPairs;
    // Held with a reference by SetCollisionFilter and released by the World destructor. Null
    // stands for the open filter.
    WorldFilter* filter = nullptr;
};

// Gives a filter in each case, so callers need not test for one. The open filter has no state and
// is shared by all worlds without a filter, and by callers with no world.
const WorldFilter& FilterFor(const World* world) {
    static OpenFilter open;
    if (world == nullptr || world->GetImpl()->filter == nullptr) return open;
    return *world->GetImpl()->filter;
}

btDiscreteDynamicsWorld* BulletWorld(const World* world) { return &world->GetImpl()->world; }

PairTests& PairTestsFor(const World* world) { return world->GetImpl()->pairTests; }

btDiscreteDynamicsWorld* World::GetBulletWorld() const { return BulletWorld(this); }

// ---- world objects ----

bool WorldObject::AddProperty(uint32_t key, uintptr_t value) {
    // A key is held once: adding it again is refused and the old value stays. To change a value,
    // remove the property first.
    KIT_CHECK(!HasProperty(key), false, kReportPropertyExists);
    m_properties.emplace_back(key, value);
    // Goes up when a property is added or removed, and not when the call fails.
    ++s_propertyGeneration;
    return true;
}

bool WorldObject::HasProperty(uint32_t key) const {
    for (const auto& p : m_properties) {
        if (p.first == key) return true;
    }
    return false;
}

// Zero is a value like any other, so the caller chooses what stands for an absent key.
uintptr_t WorldObject::GetProperty(uint32_t key, uintptr_t missing) const {
    for (const auto& p : m_properties) {
        if (p.first == key) return p.second;
    }
    return missing;
}

bool WorldObject::RemoveProperty(uint32_t key) {
    for (auto it = m_properties.begin(); it != m_properties.end(); ++it) {
        if (it->first == key) {
            // The erase invalidates the iterator, so the loop ends here; keys are unique and there
            // is no second match to look for.
            m_properties.erase(it);
            ++s_propertyGeneration;
            return true;
        }
    }
    return false;
}

// ---- rigid bodies ----

namespace {
// Rests on the order of the enumerators: the types that the solver moves form one run. A moving
// type added outside that run would be treated as one that stays where it is put.
bool IsMoving(MotionType type) { return type >= MOTION_DYNAMIC && type <= MOTION_STABILIZED_BOX_INERTIA; }

bool InertiaIsFinite(const Rotation& r) {
    return r.col[0].IsFinite3() && r.col[1].IsFinite3() && r.col[2].IsFinite3();
}
}  // namespace

// Returns null on bad input and otherwise a body in no world, with one reference that belongs to
// the caller. The checks, the shape's Bullet counterpart included, come before anything is
// allocated, so a refusal has nothing to undo.
RigidBody* RigidBody::Create(const RigidBodyCinfo& info) {
    KIT_CHECK(info.shape != nullptr, nullptr, kReportNullObject);
    KIT_CHECK(info.motionType >= MOTION_DYNAMIC && info.motionType <= MOTION_FIXED, nullptr,
              kReportBadArgument);
    KIT_CHECK(info.position.IsFinite3() && info.rotation.IsFinite() &&
                  info.linearVelocity.IsFinite3() && info.angularVelocity.IsFinite3() &&
                  info.centerOfMass.IsFinite3() && InertiaIsFinite(info.inertiaTensor), nullptr,
              kReportNotFinite);
    // A fixed or keyframed body may come with a mass of 0. SetMotionType asks for a positive mass
    // again if such a body is later to move freely.
    KIT_CHECK(!IsMoving(info.motionType) || (std::isfinite(info.mass) && info.mass > 0.0f), nullptr,
              kReportBadArgument);
    KIT_CHECK_MEMORY(kMemoryClassEntity, "creating a rigid body", nullptr);
    btCollisionShape* shape = info.shape->GetBulletShape();
    KIT_CHECK(shape != nullptr, nullptr, kReportUnsupportedShape);

    RigidBody* body = new RigidBody();
    body->m_collidable.m_shape = info.shape;
    // This reference is the collidable's own, so the caller may release the shape after the call.
    const_cast<Shape*>(info.shape)->AddReference();
    body->m_collidable.SetCollisionFilterInfo(info.collisionFilterInfo);
    body->m_motionType = info.motionType;
    body->m_deactivatorType = info.deactivatorType;
    body->m_mass = info.mass;
    body->m_centerOfMass = info.centerOfMass;
    body->m_inertia = info.inertiaTensor;
    body->m_friction = info.friction;
    body->m_restitution = info.restitution;
    // Made with no mass and no motion state; ApplyMassProperties gives it the mass, inertia and
    // flags of its motion type.
    btRigidBody::btRigidBodyConstructionInfo ci(0, nullptr, shape);
    body->m_body = new btRigidBody(ci);
    body->m_collidable.Bind(body, kCollidableBody, body->m_body);
    // The order counts. The principal axes come first, as both the shape's placing and the
    // transform are built on them. The rebuild is needed even when the axes did not turn, as a
    // shifted centre of mass needs the compound too. The mass follows the transform, because the
    // world-space inertia depends on the orientation.
    body->UpdatePrincipalAxes();
    body->RebuildBulletShape();
    body->SetTransformChecked(info.position, info.rotation);
    body->ApplyMassProperties();
    body->m_body->setLinearVelocity(ToBt(info.linearVelocity));
    body->m_body->setAngularVelocity(ToBt(info.angularVelocity));
    body->m_body->setDamping(info.linearDamping, info.angularDamping);
    body->m_body->setFriction(info.friction);
    body->m_body->setRestitution(info.restitution);
    body->SetResponseType(info.responseType);
    return body;
}

RigidBody::~RigidBody() {
    // A copy, as a listener may take itself off the body's list while it is being told.
    const std::vector<EntityListener*> listeners = m_entityListeners;
    for (EntityListener* l : listeners) l->EntityDeleted(this);
    // The wrapper is deleted on the next line while the Bullet body still exists, so the body lets
    // go of its shape first.
    if (m_body != nullptr) m_body->setCollisionShape(nullptr);
    delete static_cast<btCollisionShape*>(m_centerWrapper);
}

// Mass, centre of mass and inertia come from the layer's own fields, not from Bullet, which holds
// a mass of 0 for a fixed or keyframed body and keeps moments in the principal frame.
void RigidBody::GetCinfo(RigidBodyCinfo& info) const {
    info.shape = m_collidable.GetShape();
    info.collisionFilterInfo = m_collidable.GetCollisionFilterInfo();
    info.position = GetPosition();
    info.rotation = GetRotation();
    info.linearVelocity = GetLinearVelocity();
    info.angularVelocity = GetAngularVelocity();
    info.mass = m_mass;
    info.centerOfMass = m_centerOfMass;
    info.inertiaTensor = m_inertia;
    info.linearDamping = GetLinearDamping();
    info.angularDamping = GetAngularDamping();
    info.friction = m_friction;
    info.restitution = m_restitution;
    info.motionType = m_motionType;
    info.deactivatorType = m_deactivatorType;
    info.responseType = m_responseType;
}

void RigidBody::SetResponseType(int32_t type) {
    m_responseType = type;
    if (m_body == nullptr) return;
    // The flag is cleared first, so changing from RESPONSE_NONE to another type brings the
    // response back. With it set contacts are still found and reported, but they do not push.
    const int flags = m_body->getCollisionFlags() & ~btCollisionObject::CF_NO_CONTACT_RESPONSE;
    m_body->setCollisionFlags(type == RESPONSE_NONE ? flags | btCollisionObject::CF_NO_CONTACT_RESPONSE : flags);
}

namespace {

// The principal frame at the centre of mass, in the body's frame: where the
// Bullet body stands relative to the layer's body.
btTransform PrincipalFrame(const RigidBody& body) {
    // Bullet's transform is the layer's times this frame. A body at (10, 0, 0), unturned, with its
    // centre of mass at (0, 1, 0) stands in Bullet at (10, 1, 0); GetTransform multiplies by the
    // inverse to get (10, 0, 0) back.
    return btTransform(ToBt(body.GetPrincipalAxes()), ToBt(body.GetCenterOfMassLocal()));
}

// A symmetric tensor's principal axes (the rotation from the principal frame
// to the tensor's) and its moments on them.
void Diagonalize(const Rotation& tensor, btQuaternion& axes, btVector3& moments) {
    btMatrix3x3 inertia = ToBt(tensor);
    // A tensor that is already diagonal keeps its axes, so the axes come out as the exact identity
    // and a plain body needs no turned frame.
    const bool offDiagonal = inertia[0][1] != 0 || inertia[0][2] != 0 || inertia[1][2] != 0 ||
                             inertia[1][0] != 0 || inertia[2][0] != 0 || inertia[2][1] != 0;
    axes = btQuaternion::getIdentity();
    if (offDiagonal) {
        btMatrix3x3 rotation;
        // Leaves the moments on the diagonal of inertia, which is read below, and the turn from
        // the principal frame in rotation. The work is bounded by a threshold of 1e-5 and 32
        // steps.
        inertia.diagonalize(rotation, btScalar(1e-5), 32);
        rotation.getRotation(axes);
        axes.normalize();
    }
    moments = btVector3(inertia[0][0], inertia[1][1], inertia[2][2]);
}

}  // namespace

void RigidBody::UpdatePrincipalAxes() {
    btQuaternion axes;
    btVector3 moments;
    Diagonalize(m_inertia, axes, moments);
    const Quaternion next = FromBt(axes);
    // An exact comparison is enough: the same tensor gives the same axes, and unchanged axes leave
    // the shape and the transform as they are.
    if (next.x == m_principalAxes.x && next.y == m_principalAxes.y && next.z == m_principalAxes.z &&
        next.w == m_principalAxes.w) {
        return;
    }
    // Read before the axes change, since both getters work through m_principalAxes. Putting them
    // back afterwards keeps the body where it was; otherwise the new axes would turn it in the
    // world.
    const Vector4 position = GetPosition();
    const Quaternion rotation = GetRotation();
    m_principalAxes = next;
    RebuildBulletShape();
    SetTransformChecked(position, rotation);
}

// Gives the Bullet body the layer's shape itself, or a one-child compound when the centre of mass
// is shifted or the axes are turned. Callers that change the frame set the transform again
// afterwards, as this leaves it alone.
void RigidBody::RebuildBulletShape() {
    if (m_body == nullptr || m_collidable.GetShape() == nullptr) return;
    btCollisionShape* shape = m_collidable.GetShape()->GetBulletShape();
    auto* oldWrapper = static_cast<btCollisionShape*>(m_centerWrapper);
    m_centerWrapper = nullptr;
    // Bullet's body frame is the principal frame at the centre of mass: a
    // shifted centre or turned axes place the shape the other way inside a
    // compound.
    const bool turned = m_principalAxes.x != 0.0f || m_principalAxes.y != 0.0f || m_principalAxes.z != 0.0f;
    // Only x, y and z are tested, as a unit quaternion with these at zero is no turn whatever the
    // sign of w. Without a shift or a turn the shape is used bare.
    if (m_centerOfMass.Dot3(m_centerOfMass) > 0.0f || turned) {
        auto* wrapper = new btCompoundShape(false, 1);
        // The inverse undoes the frame: with the centre of mass at (0, 1, 0) the child sits at (0,
        // -1, 0), so the shape stays where the layer's body says it is.
        wrapper->addChildShape(PrincipalFrame(*this).inverse(), shape);
        // The compound carries the layer's shape as its user pointer, not a null one.
        wrapper->setUserPointer(const_cast<Shape*>(m_collidable.GetShape()));
        m_centerWrapper = wrapper;
        shape = wrapper;
    }
    // Pairs cached for the old shape would keep its collision algorithms.
    if (m_world != nullptr && m_body->getBroadphaseHandle() != nullptr) {
        btDiscreteDynamicsWorld* bullet = BulletWorld(m_world);
        bullet->getPairCache()->cleanProxyFromPairs(m_body->getBroadphaseHandle(), bullet->getDispatcher());
    }
    m_body->setCollisionShape(shape);
    m_collidable.Restamp();
    // Deleted last, when the Bullet body no longer points at it.
    delete oldWrapper;
}

// Brings Bullet's flags, mass, inertia and sleeping in line with m_motionType, m_mass, m_inertia
// and m_deactivatorType. The setters for these fields end here, so it may run on a body that is
// already in a world.
void RigidBody::ApplyMassProperties() {
    int flags = m_body->getCollisionFlags() &
                ~(btCollisionObject::CF_STATIC_OBJECT | btCollisionObject::CF_KINEMATIC_OBJECT);
    // Without this flag Bullet would not call ContactAdded for the body's contacts.
    flags |= btCollisionObject::CF_CUSTOM_MATERIAL_CALLBACK;
    if (m_motionType == MOTION_FIXED || m_motionType == MOTION_KEYFRAMED) {
        flags |= m_motionType == MOTION_FIXED ? btCollisionObject::CF_STATIC_OBJECT
                                              : btCollisionObject::CF_KINEMATIC_OBJECT;
        m_body->setMassProps(0, btVector3(0, 0, 0));
    } else {
        // Bullet keeps principal moments only; its body frame carries the
        // principal axes (UpdatePrincipalAxes).
        btQuaternion axes;
        btVector3 diagonal;
        Diagonalize(m_inertia, axes, diagonal);
        if (m_motionType == MOTION_SPHERE_INERTIA || m_motionType == MOTION_STABILIZED_SPHERE_INERTIA) {
            // A sphere has one moment for all axes, and the largest is taken: (1, 2, 3) becomes
            // (3, 3, 3).
            const btScalar s = diagonal.maxAxis() >= 0 ? diagonal[diagonal.maxAxis()] : 0;
            diagonal = btVector3(s, s, s);
        }
        m_body->setMassProps(m_mass, diagonal);
    }
    // Written after setMassProps, which marks a body of mass 0 as static by itself; a keyframed
    // body would end up static as well as kinematic.
    m_body->setCollisionFlags(flags);
    // The world-space inertia is derived from the moments just set and would be stale without
    // this.
    m_body->updateInertiaTensor();
    // A keyframed body must stay awake, whatever its deactivator, as it goes on moving by its
    // velocity.
    if (m_motionType == MOTION_KEYFRAMED || m_deactivatorType == DEACTIVATOR_NEVER) {
        m_body->forceActivationState(DISABLE_DEACTIVATION);
    } else if (m_body->getActivationState() == DISABLE_DEACTIVATION) {
        m_body->forceActivationState(ACTIVE_TAG);
    }
}

// Entity listeners are not told of the trip out of the Bullet world, and m_world and the world's
// body list stay as they are. The body's pairs do go, so its contacts end and are found anew.
bool RigidBody::SetMotionType(MotionType type) {
    KIT_CHECK(type >= MOTION_DYNAMIC && type <= MOTION_FIXED, false, kReportBadArgument);
    KIT_CHECK(!m_isWorldFixedBody, false, kReportBadArgument);
    // The mass is checked because Create accepts 0 for a body that is fixed or keyframed.
    KIT_CHECK(!IsMoving(type) || m_mass > 0.0f, false, kReportBadArgument);
    if (type == m_motionType) return true;
    // Bullet sorts bodies into static and moving when they are added, so a
    // change of kind goes out of the world and back in.
    btDiscreteDynamicsWorld* bullet = m_world != nullptr ? BulletWorld(m_world) : nullptr;
    if (bullet != nullptr) bullet->removeRigidBody(m_body);
    m_motionType = type;
    ApplyMassProperties();
    // A body that becomes keyframed would otherwise go on with its old velocity, as StepDeltaTime
    // moves it by that.
    if (!IsMoving(type)) {
        m_body->setLinearVelocity(btVector3(0, 0, 0));
        m_body->setAngularVelocity(btVector3(0, 0, 0));
    }
    if (bullet != nullptr) {
        bullet->addRigidBody(m_body);
        m_body->activate(true);
    }
    return true;
}

bool RigidBody::SetDeactivatorType(DeactivatorType type) {
    KIT_CHECK(type == DEACTIVATOR_NEVER || type == DEACTIVATOR_SPATIAL, false, kReportBadArgument);
    m_deactivatorType = type;
    // Sleeping is settled together with the flags, so this goes the same way as a change of mass.
    ApplyMassProperties();
    return true;
}

// The inertia tensor is not rescaled with the mass. On a fixed or keyframed body the value is kept
// and takes effect when its motion type changes.
bool RigidBody::SetMass(float mass) {
    KIT_CHECK(std::isfinite(mass) && mass > 0.0f, false, kReportBadArgument);
    m_mass = mass;
    ApplyMassProperties();
    return true;
}

bool RigidBody::SetCenterOfMassLocal(const Vector4& centerOfMass) {
    KIT_CHECK(centerOfMass.IsFinite3(), false, kReportNotFinite);
    KIT_CHECK(!m_isWorldFixedBody, false, kReportBadArgument);
    // Read before the centre changes, because the getters work through it. The layer's position
    // stays the same and Bullet's, which is the centre of mass, moves instead.
    const Vector4 position = GetPosition();
    const Quaternion rotation = GetRotation();
    m_centerOfMass = centerOfMass;
    RebuildBulletShape();
    return SetTransformChecked(position, rotation);
}

bool RigidBody::SetInertiaLocal(const Rotation& inertia) {
    KIT_CHECK(InertiaIsFinite(inertia), false, kReportNotFinite);
    m_inertia = inertia;
    // The axes go first and turn Bullet's body frame; the moments set next are those on the new
    // axes.
    UpdatePrincipalAxes();
    ApplyMassProperties();
    return true;
}

Transform RigidBody::GetTransform() const {
    return FromBt(m_body->getWorldTransform() * PrincipalFrame(*this).inverse());
}

Vector4 RigidBody::GetPosition() const { return GetTransform().translation; }

// Works on the rotation alone: Bullet's orientation times the inverse of the principal axes,
// normalized against rounding.
Quaternion RigidBody::GetRotation() const {
    btQuaternion q;
    m_body->getWorldTransform().getBasis().getRotation(q);
    q = q * ToBt(m_principalAxes).inverse();
    q.normalize();
    return FromBt(q);
}

// The setters of position and rotation, and the changes of the principal frame, all end here. A
// refused value leaves the body where it was.
bool RigidBody::SetTransformChecked(const Vector4& position, const Quaternion& rotation) {
    KIT_CHECK(position.IsFinite3() && rotation.IsFinite(), false, kReportNotFinite);
    btQuaternion q = ToBt(rotation);
    // A quaternion of length zero cannot be normalized, so it counts as no rotation.
    if (q.length2() <= btScalar(0)) q = btQuaternion::getIdentity();
    q.normalize();
    const btTransform t = btTransform(q, ToBt(position)) * PrincipalFrame(*this);
    m_body->setCenterOfMassTransform(t);
    // The box is refreshed at once, so that queries made before the next step find the body in its
    // new place. The world's fixed body was never given to Bullet's world and has no box to
    // refresh.
    if (m_world != nullptr && !m_isWorldFixedBody) {
        BulletWorld(m_world)->updateSingleAabb(m_body);
        m_body->activate(true);
    }
    return true;
}

bool RigidBody::SetPosition(const Vector4& position) { return SetTransformChecked(position, GetRotation()); }
bool RigidBody::SetRotation(const Quaternion& rotation) {
    return SetTransformChecked(GetPosition(), rotation);
}
bool RigidBody::SetPositionAndRotation(const Vector4& position, const Quaternion& rotation) {
    return SetTransformChecked(position, rotation);
}

Vector4 RigidBody::GetLinearVelocity() const { return FromBt(m_body->getLinearVelocity()); }
Vector4 RigidBody::GetAngularVelocity() const { return FromBt(m_body->getAngularVelocity()); }

bool RigidBody::SetLinearVelocity(const Vector4& velocity) {
    KIT_CHECK(velocity.IsFinite3(), false, kReportNotFinite);
    // False without a report for a fixed body. A keyframed one accepts a velocity, as that is how
    // StepDeltaTime moves it.
    if (m_motionType == MOTION_FIXED) return false;
    m_body->setLinearVelocity(ToBt(velocity));
    m_body->activate(true);
    return true;
}

bool RigidBody::SetAngularVelocity(const Vector4& velocity) {
    KIT_CHECK(velocity.IsFinite3(), false, kReportNotFinite);
    if (m_motionType == MOTION_FIXED) return false;
    m_body->setAngularVelocity(ToBt(velocity));
    m_body->activate(true);
    return true;
}

bool RigidBody::ApplyPointImpulse(const Vector4& impulse, const Vector4& point) {
    KIT_CHECK(impulse.IsFinite3() && point.IsFinite3(), false, kReportNotFinite);
    if (!IsMoving(m_motionType)) return false;
    // The point is in world space and Bullet wants the offset from the centre of mass, which is
    // where its transform has its origin.
    m_body->applyImpulse(ToBt(impulse), ToBt(point) - m_body->getWorldTransform().getOrigin());
    m_body->activate(true);
    return true;
}

bool RigidBody::ApplyLinearImpulse(const Vector4& impulse) {
    KIT_CHECK(impulse.IsFinite3(), false, kReportNotFinite);
    // Fixed and keyframed bodies have no inverse mass in Bullet, so an impulse could not change
    // them; the caller gets false.
    if (!IsMoving(m_motionType)) return false;
    m_body->activate(true);
    m_body->applyCentralImpulse(ToBt(impulse));
    return true;
}

bool RigidBody::ApplyAngularImpulse(const Vector4& impulse) {
    KIT_CHECK(impulse.IsFinite3(), false, kReportNotFinite);
    if (!IsMoving(m_motionType)) return false;
    m_body->activate(true);
    m_body->applyTorqueImpulse(ToBt(impulse));
    return true;
}

// Sets the velocities that carry the body to the given pose in one step of 1 / invDeltaTime. At
// 60, a target 0.1 away gives a speed of 6. The velocities stay after that step, so a keyframed
// body goes on past the target unless it is given new ones.
bool RigidBody::ApplyHardKeyFrame(const Vector4& nextPosition, const Quaternion& nextRotation,
                                  float invDeltaTime) {
    KIT_CHECK(nextPosition.IsFinite3() && nextRotation.IsFinite(), false, kReportNotFinite);
    KIT_CHECK(std::isfinite(invDeltaTime) && invDeltaTime > 0.0f, false, kReportBadArgument);
    if (m_motionType == MOTION_FIXED) return false;
    btQuaternion target = ToBt(nextRotation);
    if (target.length2() <= btScalar(0)) target = btQuaternion::getIdentity();
    target.normalize();
    const btTransform& now = m_body->getWorldTransform();
    // Bullet moves the centre of mass, so the target is where the centre will be once the body has
    // its new rotation.
    const btVector3 targetCentre = ToBt(nextPosition) + quatRotate(target, ToBt(m_centerOfMass));
    // The current orientation read below is the principal frame's, so the target has to be
    // expressed in that frame too; without this a body with turned axes would spin to make up the
    // difference.
    target = target * ToBt(m_principalAxes);
    target.normalize();
    btQuaternion current;
    now.getBasis().getRotation(current);
    btVector3 linear, angular;
    btTransformUtil::calculateVelocityQuaternion(now.getOrigin(), targetCentre, current, target,
                                                 1.0f / invDeltaTime, linear, angular);
    m_body->setLinearVelocity(linear);
    m_body->setAngularVelocity(angular);
    m_body->activate(true);
    return true;
}

float RigidBody::GetLinearDamping() const { return m_body->getLinearDamping(); }
float RigidBody::GetAngularDamping() const { return m_body->getAngularDamping(); }
// Bullet sets both dampings in one call, so the other one is read and passed back.
void RigidBody::SetLinearDamping(float d) { m_body->setDamping(d, m_body->getAngularDamping()); }
void RigidBody::SetAngularDamping(float d) { m_body->setDamping(m_body->getLinearDamping(), d); }

bool RigidBody::IsActive() const { return m_body->isActive(); }
void RigidBody::Activate() { m_body->activate(true); }

// The listener is not owned. Adding it twice is allowed: it is then called twice per event, and
// each removal takes off one entry.
void RigidBody::AddCollisionListener(CollisionListener* listener) {
    KIT_CHECK(listener != nullptr, , kReportNullObject);
    m_collisionListeners.push_back(listener);
}

bool RigidBody::RemoveCollisionListener(CollisionListener* listener) {
    auto it = std::find(m_collisionListeners.begin(), m_collisionListeners.end(), listener);
    KIT_CHECK(it != m_collisionListeners.end(), false, kReportListenerMissing);
    m_collisionListeners.erase(it);
    return true;
}

void RigidBody::AddEntityListener(EntityListener* listener) {
    KIT_CHECK(listener != nullptr, , kReportNullObject);
    m_entityListeners.push_back(listener);
}

bool RigidBody::RemoveEntityListener(EntityListener* listener) {
    auto it = std::find(m_entityListeners.begin(), m_entityListeners.end(), listener);
    KIT_CHECK(it != m_entityListeners.end(), false, kReportListenerMissing);
    m_entityListeners.erase(it);
    return true;
}

// ---- phantoms ----

Phantom::~Phantom() = default;

Collidable* Phantom::GetOverlappingCollidable(int i) const {
    KIT_CHECK(i >= 0 && size_t(i) < m_overlaps.size(), nullptr, kReportBadArgument);
    return m_overlaps[size_t(i)];
}

void Phantom::AddOverlappingCollidable(Collidable* collidable) {
    m_overlaps.push_back(collidable);
    OverlapsChanged();
}

// A loss of something that is not on the list is ignored, and OverlapsChanged is not called for
// it.
void Phantom::RemoveOverlappingCollidable(Collidable* collidable) {
    auto it = std::find(m_overlaps.begin(), m_overlaps.end(), collidable);
    if (it == m_overlaps.end()) return;
    m_overlaps.erase(it);
    OverlapsChanged();
}

namespace {
btCollisionObject* NewPhantomObject(const Shape* shape, const Transform& transform) {
    // A phantom may be made before there is a World, whose constructor installs the hooks as well,
    // so they are put in here before Bullet's object is allocated.
    InstallBulletHooks();
    auto* object = new btCollisionObject();
    object->setCollisionShape(shape != nullptr ? shape->GetBulletShape() : nullptr);
    object->setWorldTransform(ToBt(transform));
    // A phantom reports what it overlaps and pushes nothing.
    object->setCollisionFlags(object->getCollisionFlags() | btCollisionObject::CF_NO_CONTACT_RESPONSE);
    return object;
}

// Moves a phantom's broad-phase box; the broad phase brings its overlaps up
// to date at once.
void MoveInBroadPhase(World* world, btCollisionObject* object) {
    if (world != nullptr) BulletWorld(world)->updateSingleAabb(object);
}

Transform BoxTransform(const Vector4& min, const Vector4& max) {
    Transform t;
    // The centre of the box: (0, 0, 0) and (2, 4, 6) give (1, 2, 3). The w parts of the corners
    // are averaged too, so w is set afterwards.
    t.translation = (min + max) * 0.5f;
    t.translation.w = 1.0f;
    return t;
}
}  // namespace

AabbPhantom::AabbPhantom(const Vector4& min, const Vector4& max, uint32_t filterInfo) {
    NestedAllocations nested;  // the phantom's own block has passed its check
    // A comparison with NaN is false, but infinite corners could still be in order, hence the
    // finite test. A constructor cannot refuse, so a bad box is reported and becomes an empty one
    // at the origin.
    const bool ok = min.IsFinite3() && max.IsFinite3() && min.x <= max.x && min.y <= max.y && min.z <= max.z;
    if (!ok) KIT_ASSERT_MSG(kReportBadArgument, "aabb phantom box is empty or not finite");
    m_min = ok ? min : Vector4{};
    m_max = ok ? max : Vector4{};
    // A faceless box (see BoxShape): a resize then makes nothing.
    auto* box = new BoxShape((m_max - m_min) * 0.5f, 0.0f);
    box->m_faces = false;
    m_box = box;
    m_collidable.m_shape = m_box;
    // The box now has two references, the phantom's from its creation and the collidable's from
    // here. SetAabb takes a count of exactly two to mean that nobody else holds it.
    const_cast<Shape*>(m_box)->AddReference();
    m_collidable.SetCollisionFilterInfo(filterInfo);
    m_collidable.Bind(this, kCollidablePhantom, NewPhantomObject(m_box, BoxTransform(m_min, m_max)));
}

AabbPhantom::~AabbPhantom() {
    if (m_box != nullptr) const_cast<Shape*>(m_box)->RemoveReference();
}

bool AabbPhantom::SetAabb(const Vector4& min, const Vector4& max) {
    KIT_CHECK(min.IsFinite3() && max.IsFinite3(), false, kReportNotFinite);
    KIT_CHECK(min.x <= max.x && min.y <= max.y && min.z <= max.z, false, kReportBadArgument);
    btCollisionObject* object = m_collidable.GetBulletObject();
    const Vector4 size = max - min, oldSize = m_max - m_min;
    // A box that keeps its size only moves, and its shape is left alone.
    if (size.x != oldSize.x || size.y != oldSize.y || size.z != oldSize.z) {
        if (m_box->GetReferenceCount() == 2) {
            // Only this phantom and its collidable hold the box: resize it.
            const_cast<BoxShape*>(static_cast<const BoxShape*>(m_box))->SetHalfExtents(size * 0.5f);
            // Bullet's shape is fetched and set again after the resize, and the collidable is
            // stamped for it.
            object->setCollisionShape(m_box->GetBulletShape());
            m_collidable.Restamp();
        } else {
            // Somebody else holds the box and must not see it change size, so the phantom gets a
            // new one. A refusal for lack of memory comes before any member has changed.
            KIT_CHECK_MEMORY(kMemoryClassShape, "moving an aabb phantom", false);
            auto* resized = new BoxShape(size * 0.5f, 0.0f);
            resized->m_faces = false;
            const Shape* box = resized;
            // The Bullet object is pointed at the new shape before the old one loses its
            // references and may be destroyed.
            object->setCollisionShape(box->GetBulletShape());
            m_collidable.Restamp();
            // The collidable holds the new box; this phantom keeps its own reference.
            const Shape* old = m_box;
            m_collidable.m_shape = box;
            m_box = box;
            const_cast<Shape*>(box)->AddReference();
            const_cast<Shape*>(old)->RemoveReference();  // the collidable's
            const_cast<Shape*>(old)->RemoveReference();  // ours
        }
    }
    m_min = min;
    m_max = max;
    object->setWorldTransform(ToBt(BoxTransform(min, max)));
    // Comes after the transform, from which the new bounds are computed. On return the overlap
    // list fits the new box.
    MoveInBroadPhase(m_world, object);
    return true;
}

ShapePhantom::ShapePhantom(const Shape* shape, const Transform& transform, uint32_t filterInfo) {
    // Reported, yet the phantom is still made, without a shape; AddPhantom refuses it later. A
    // transform that is not finite is replaced by the identity.
    if (shape == nullptr) KIT_ASSERT_MSG(kReportNullObject, "shape phantom without a shape");
    const bool finite = IsFinite(transform);
    if (!finite) KIT_ASSERT_MSG(kReportNotFinite, "shape phantom transform is not finite");
    m_collidable.m_shape = shape;
    if (shape != nullptr) const_cast<Shape*>(shape)->AddReference();
    m_collidable.SetCollisionFilterInfo(filterInfo);
    m_collidable.Bind(this, kCollidablePhantom,
                      NewPhantomObject(shape, finite ? transform : Transform::Identity()));
}

ShapePhantom::~ShapePhantom() = default;

bool ShapePhantom::SetTransform(const Transform& transform) {
    KIT_CHECK(IsFinite(transform), false, kReportNotFinite);
    btCollisionObject* object = m_collidable.GetBulletObject();
    object->setWorldTransform(ToBt(transform));
    MoveInBroadPhase(m_world, object);
    return true;
}

bool ShapePhantom::SetPosition(const Vector4& position) {
    Transform t = GetTransform();
    // Only the translation is replaced; the rotation stays.
    t.translation = position;
    return SetTransform(t);
}

namespace {
// Visits, through the world's filter, what overlapped the phantom when the
// walk began (see WalkCollidables), while the phantom stays in that world
// and until `done` says so: its collector may move it, take it out or add
// and remove what it meets. The phantom is held for the walk, which may
// take its last other reference.
template <typename Done, typename Visit>
void WalkOverlaps(ShapePhantom& phantom, const std::vector<Collidable*>& overlaps, Done done, Visit visit) {
    World* world = phantom.GetWorld();
    const Collidable& self = *phantom.GetCollidable();
    phantom.AddReference();
    {
        // A copy of the overlaps, because the collector may move the phantom and so change the
        // list under the walk. RemoveEntity and RemovePhantom call LeaveWalks for what they take
        // out.
        CollidableList walk;
        walk->assign(overlaps.begin(), overlaps.end());
        WalkCollidables(*walk, [&](const Collidable& c) {
            // Returning false ends the walk, while a pair that the filter refuses only skips that
            // collidable.
            if (phantom.GetWorld() != world || done()) return false;
            // Asked now as well as when the pair was made, since filter words may have changed in
            // between.
            if (FilterFor(world).IsCollisionEnabled(self, c)) visit(world, self, c);
            return true;
        });
    }
    // After the walk's list has gone. This may destroy the phantom, so nothing touches it
    // afterwards.
    phantom.RemoveReference();
}
}  // namespace

void ShapePhantom::GetPenetrations(const CollisionInput& input, CdBodyPairCollector& collector) {
    // A phantom outside a world has no overlaps to test, so this is reported instead of passing
    // for an empty result.
    KIT_CHECK(m_world != nullptr && m_collidable.GetShape() != nullptr, , kReportNotInWorld);
    WalkOverlaps(
        *this, m_overlaps, [&] { return collector.GetEarlyOut(); },
        [&](World* world, const Collidable& self, const Collidable& c) {
            PairPenetrations(world, self, c, input, collector);
        });
}

void ShapePhantom::GetClosestPoints(const CollisionInput& input, CdPointCollector& collector) {
    KIT_CHECK(m_world != nullptr && m_collidable.GetShape() != nullptr, , kReportNotInWorld);
    WalkOverlaps(
        *this, m_overlaps, [] { return false; },
        [&](World* world, const Collidable& self, const Collidable& c) {
            PairClosestPoints(world, self, c, input, collector);
        });
}

bool ShapePhantom::SetPositionAndLinearCast(const Vector4& position, const LinearCastInput& input,
                                            CdPointCollector& castCollector,
                                            CdPointCollector* startCollector) {
    KIT_CHECK(m_world != nullptr, false, kReportNotInWorld);
    // The phantom is moved first, so the cast starts at the new position. It stays there whatever
    // the cast finds.
    if (!SetPosition(position)) return false;
    return m_world->LinearCast(m_collidable, input, castCollector, startCollector);
}

// ---- actions and constraints ----

UnaryAction::UnaryAction(RigidBody* entity) : m_entity(entity) {
    if (m_entity != nullptr) m_entity->AddReference();
}

UnaryAction::~UnaryAction() {
    if (m_entity != nullptr) m_entity->RemoveReference();
}

bool UnaryAction::SetEntity(RigidBody* entity) {
    // The entity is fixed while the action is in a world, so an action does not lose its body
    // between two steps.
    KIT_CHECK(GetWorld() == nullptr, false, kReportAlreadyInWorld);
    // The new entity is referenced before the old one is released; in the other order, setting the
    // same entity again could destroy it.
    if (entity != nullptr) entity->AddReference();
    if (m_entity != nullptr) m_entity->RemoveReference();
    m_entity = entity;
    return true;
}

Constraint::Constraint(RigidBody* entityA, RigidBody* entityB) : m_entityA(entityA), m_entityB(entityB) {
    // Both references last as long as the constraint does, in a world or out of it, so its bodies
    // outlive it.
    if (m_entityA != nullptr) m_entityA->AddReference();
    if (m_entityB != nullptr) m_entityB->AddReference();
}

Constraint::~Constraint() {
    if (m_entityA != nullptr) m_entityA->RemoveReference();
    if (m_entityB != nullptr) m_entityB->RemoveReference();
}

namespace {
bool SwapEntity(RigidBody*& slot, RigidBody* entity) {
    // Reference first and release second, so that swapping an entity for itself is harmless. Null
    // empties the slot.
    if (entity != nullptr) entity->AddReference();
    if (slot != nullptr) slot->RemoveReference();
    slot = entity;
    return true;
}
}  // namespace

bool Constraint::SetEntityA(RigidBody* entity) {
    // The Bullet constraint is built from the two entities in AddConstraint. A swap made while it
    // is in the world would leave it tied to the old bodies.
    KIT_CHECK(m_world == nullptr, false, kReportAlreadyInWorld);
    return SwapEntity(m_entityA, entity);
}

bool Constraint::SetEntityB(RigidBody* entity) {
    KIT_CHECK(m_world == nullptr, false, kReportAlreadyInWorld);
    return SwapEntity(m_entityB, entity);
}

// ---- the world ----

void WorldCinfo::SetBroadPhaseWorldSize(float side) {
    // The box is a cube about the origin: a side of 200 gives -100 to 100 on each axis.
    const float half = side * 0.5f;
    broadPhaseWorldMin = {-half, -half, -half, 0.0f};
    broadPhaseWorldMax = {half, half, half, 0.0f};
}

bool WorldCinfo::SetSolverType(int32_t type) {
    // An unknown type changes nothing, so the settings from before stay usable.
    if (type != kSolverTypeFourIterations) {
        KIT_ASSERT_MSG(kReportBadArgument, "unknown solver type");
        return false;
    }
    solverType = type;
    solverTau = 0.6f;
    solverDamp = 1.0f;
    solverIterations = 4;
    return true;
}

World::World(const WorldCinfo& info) : m_cinfo(info) {
    // The hooks have to be in place before Impl allocates anything through Bullet.
    InstallBulletHooks();
    NestedAllocations nested;  // the world's own block has passed its check
    // A constructor cannot refuse, so bad gravity is reported and replaced by the default. The
    // solver settings below are handled alike, and one bad value among them resets all three.
    if (!info.gravity.IsFinite3()) {
        KIT_ASSERT_MSG(kReportNotFinite, "world gravity is not finite");
        m_cinfo.gravity = WorldCinfo{}.gravity;
    }
    if (!(info.solverIterations > 0) || !std::isfinite(info.solverTau) || !std::isfinite(info.solverDamp)) {
        KIT_ASSERT_MSG(kReportBadArgument, "world solver settings are out of range");
        m_cinfo.solverTau = WorldCinfo{}.solverTau;
        m_cinfo.solverDamp = WorldCinfo{}.solverDamp;
        m_cinfo.solverIterations = WorldCinfo{}.solverIterations;
    }
    InstallContactCallbacks();
    m_impl = new Impl(this);
    btDiscreteDynamicsWorld& bullet = m_impl->world;
    bullet.setGravity(ToBt(m_cinfo.gravity));
    // The last argument asks for the call before each internal step instead of after it, and
    // `this` becomes the user info that ApplyActions reads.
    bullet.setInternalTickCallback(&Impl::ApplyActions, this, true);
    btContactSolverInfo& solver = bullet.getSolverInfo();
    solver.m_tau = m_cinfo.solverTau;
    solver.m_damping = m_cinfo.solverDamp;
    solver.m_numIterations = m_cinfo.solverIterations;
    bullet.getPairCache()->setOverlapFilterCallback(&m_impl->overlapFilter);
    bullet.getPairCache()->setInternalGhostPairCallback(&m_impl->phantomPairs);
    m_impl->dispatcher.setNearCallback(LayerNearCallback);

    // Built by hand, as Create asks for a shape. The body is in neither Bullet's world nor
    // m_bodies, but its m_world is set, so AddConstraint accepts it as the side that ties a body
    // to the world.
    m_fixedBody = new RigidBody();
    m_fixedBody->m_motionType = MOTION_FIXED;
    m_fixedBody->m_isWorldFixedBody = true;
    m_fixedBody->m_mass = 0.0f;
    btRigidBody::btRigidBodyConstructionInfo ci(0, nullptr, nullptr);
    m_fixedBody->m_body = new btRigidBody(ci);
    m_fixedBody->m_collidable.Bind(m_fixedBody, kCollidableBody, m_fixedBody->m_body);
    m_fixedBody->m_world = this;
    m_fixedBody->SetName("fixed body");
}

// Each removal takes its own entry off the list, which ends the loops. Constraints go before the
// bodies they tie, and the filter is released once no object is left to ask it about. Impl goes
// last, as the removals work on its Bullet world.
World::~World() {
    while (!m_actions.empty()) RemoveAction(m_actions.back());
    while (!m_constraints.empty()) RemoveConstraint(m_constraints.back());
    while (!m_phantoms.empty()) RemovePhantom(m_phantoms.back());
    while (!m_bodies.empty()) RemoveEntity(m_bodies.back());
    m_fixedBody->m_world = nullptr;
    m_fixedBody->RemoveReference();
    if (m_impl->filter != nullptr) m_impl->filter->RemoveReference();
    delete m_impl;
    FreeSpareBulletBlocks();  // its broad phase's, back to their managers
}

CollisionInput World::GetCollisionInput() const {
    CollisionInput input;
    input.tolerance = m_cinfo.collisionTolerance;
    return input;
}

bool World::StepDeltaTime(float dt) {
    // Zero, negative, NaN and infinite steps are turned away before anything moves.
    if (!(dt > 0.0f) || !std::isfinite(dt)) return false;
    // Keyframed bodies move by their velocities; Bullet takes their motion
    // from the transform they have when the step begins.
    for (RigidBody* body : m_bodies) {
        // Fixed bodies do not move, and the solver's integration moves the others.
        if (body->m_motionType != MOTION_KEYFRAMED) continue;
        btRigidBody* b = body->m_body;
        btTransform next;
        btTransformUtil::integrateTransform(b->getWorldTransform(), b->getLinearVelocity(),
                                            b->getAngularVelocity(), dt, next);
        b->setWorldTransform(next);
    }
    // With 0 as the number of substeps Bullet makes one step of exactly dt, without splitting it
    // into fixed steps or interpolating: a dt of 1/30 is one step of 1/30.
    m_impl->world.stepSimulation(dt, 0);
    // Walked only while some record waits to be confirmed. A point that came and went within the
    // step is no longer in a manifold and gets no confirmed event.
    if (g_unconfirmedContacts > 0) {
        btDispatcher* dispatcher = &m_impl->dispatcher;
        for (int m = 0; m < dispatcher->getNumManifolds(); ++m) {
            btPersistentManifold* manifold = dispatcher->getManifoldByIndexInternal(m);
            for (int p = 0; p < manifold->getNumContacts(); ++p) {
                btManifoldPoint& point = manifold->getContactPoint(p);
                auto* record = static_cast<ContactRecord*>(point.m_userPersistentData);
                if (record == nullptr || record->confirmed) continue;
                // Marked and counted off before the listeners run: if one of them makes the point
                // go, ContactDestroyed then does not count it a second time.
                record->confirmed = true;
                --g_unconfirmedContacts;
                const ContactPoint contact{FromBt(point.getPositionWorldOnB(), 1.0f),
                                           FromBt(point.m_normalWorldOnB), point.getDistance()};
                FireFromBoth<ContactPointConfirmedEvent>(
                    BodyOf(record->a), BodyOf(record->b), [&](CollisionListener* l, RigidBody* from) {
                        ContactPointConfirmedEvent event{record->a, record->b, from, contact,
                                                         record->properties};
                        l->ContactPointConfirmed(event);
                    });
            }
        }
    }
    for (RigidBody* body : m_bodies) {
        // A sleeping body has not moved since it was last checked, so it is left out.
        if (body->m_motionType != MOTION_FIXED && body->IsActive()) CheckOutsideBroadPhase(body);
    }
    return true;
}

bool World::CheckIsMine(const WorldObject* object, const char* what) const {
    if (object == nullptr) {
        KIT_ASSERT_MSG(kReportNullObject, what);
        return false;
    }
    if (object->m_world != this) {
        KIT_ASSERT_MSG(kReportNotInWorld, what);
        return false;
    }
    return true;
}

void World::CheckOutsideBroadPhase(RigidBody* body) {
    btVector3 mn, mx;
    body->m_body->getAabb(mn, mx);
    const Vector4& lo = m_cinfo.broadPhaseWorldMin;
    const Vector4& hi = m_cinfo.broadPhaseWorldMax;
    // The whole box of the body has to be inside. With bounds of 100, a box that reaches 101 gives
    // one warning and no more while it stays out; coming back inside arms the warning again.
    const bool inside = mn.x() >= lo.x && mn.y() >= lo.y && mn.z() >= lo.z && mx.x() <= hi.x &&
                        mx.y() <= hi.y && mx.z() <= hi.z;
    if (inside) {
        body->m_warnedOutside = false;
    } else if (!body->m_warnedOutside) {
        body->m_warnedOutside = true;
        KIT_WARN_MSG(kReportOutsideBroadPhase, "a body is outside the broad-phase box");
    }
}

bool World::AddEntity(RigidBody* body) {
    KIT_CHECK(body != nullptr, false, kReportNullObject);
    // A body is in one world at most; to move it to another it has to be removed first.
    KIT_CHECK(body->m_world == nullptr, false, kReportAlreadyInWorld);
    KIT_CHECK_MEMORY(kMemoryClassBroadPhase, "adding a rigid body", false);
    body->AddReference();
    // Set before the body goes into Bullet, because adding it finds its overlaps and tells
    // phantoms about it.
    body->m_world = this;
    m_bodies.push_back(body);
    // Room for the moving bodies in the world with this one: bodies taken
    // out and added again (a shot's shell) do not grow it.
    if (IsMoving(body->m_motionType)) m_impl->solver.MakeRoom(m_impl->world.getNonStaticRigidBodies().size() + 1);
    m_impl->world.addRigidBody(body->m_body);
    CheckOutsideBroadPhase(body);
    // A copy, since a listener may change the list. By now the body is fully in the world.
    const std::vector<EntityListener*> listeners = body->m_entityListeners;
    for (EntityListener* l : listeners) l->EntityAdded(body);
    return true;
}

bool World::RemoveEntity(RigidBody* body) {
    if (!CheckIsMine(body, "removing a body that is not in this world")) return false;
    KIT_CHECK(!body->m_isWorldFixedBody, false, kReportBadArgument);
    // Comes first: Bullet drops the body's pairs here, which fires the removed events of its
    // contacts and takes it off phantoms' lists while the body is still referenced and still knows
    // its world.
    m_impl->world.removeRigidBody(body->m_body);
    LeaveWalks(&body->m_collidable);
    m_bodies.erase(std::find(m_bodies.begin(), m_bodies.end(), body));
    // Cleared before the listeners are told, so that one of them may add the body to a world
    // again.
    body->m_world = nullptr;
    const std::vector<EntityListener*> listeners = body->m_entityListeners;
    for (EntityListener* l : listeners) l->EntityRemoved(body);
    // The world's reference goes last, as it may be the one that keeps the body alive.
    body->RemoveReference();
    return true;
}

bool World::AddPhantom(Phantom* phantom) {
    KIT_CHECK(phantom != nullptr, false, kReportNullObject);
    KIT_CHECK(phantom->m_world == nullptr, false, kReportAlreadyInWorld);
    btCollisionObject* object = phantom->m_collidable.GetBulletObject();
    // A phantom made without a shape is refused here, as Bullet cannot compute a box for it.
    KIT_CHECK(object->getCollisionShape() != nullptr, false, kReportNullObject);
    KIT_CHECK_MEMORY(kMemoryClassBroadPhase, "adding a phantom", false);
    phantom->AddReference();
    phantom->m_world = this;
    m_phantoms.push_back(phantom);
    m_impl->world.addCollisionObject(object);
    // Finds the phantom's overlaps now, so that they can be read before the first step.
    m_impl->world.getBroadphase()->calculateOverlappingPairs(&m_impl->dispatcher);
    return true;
}

bool World::RemovePhantom(Phantom* phantom) {
    if (!CheckIsMine(phantom, "removing a phantom that is not in this world")) return false;
    m_impl->world.removeCollisionObject(phantom->m_collidable.GetBulletObject());
    LeaveWalks(&phantom->m_collidable);
    m_phantoms.erase(std::find(m_phantoms.begin(), m_phantoms.end(), phantom));
    phantom->m_world = nullptr;
    // Bullet's removal has already reported the lost pairs one by one; the clear makes sure that a
    // phantom outside a world has an empty list.
    phantom->m_overlaps.clear();
    phantom->OverlapsChanged();
    phantom->RemoveReference();
    return true;
}

bool World::AddConstraint(Constraint* constraint) {
    KIT_CHECK(constraint != nullptr, false, kReportNullObject);
    KIT_CHECK(constraint->m_world == nullptr, false, kReportAlreadyInWorld);
    KIT_CHECK(constraint->m_entityA != nullptr && constraint->m_entityB != nullptr, false, kReportNullObject);
    // Both bodies must be in this very world. GetBodies and the constructor show the one exception
    // to being added by AddEntity: the world's own fixed body.
    KIT_CHECK(constraint->m_entityA->m_world == this && constraint->m_entityB->m_world == this, false,
              kReportNotInWorld);
    KIT_CHECK_MEMORY(kMemoryClassBaseClass, "adding a constraint", false);
    constraint->AddReference();
    constraint->m_world = this;
    m_constraints.push_back(constraint);
    // May give null; the constraint is then in the world's list with nothing in Bullet. m_world is
    // already set at this point, so the creation can use it.
    constraint->m_bullet = constraint->CreateBulletConstraint();
    if (constraint->m_bullet != nullptr) m_impl->world.addConstraint(constraint->m_bullet);
    return true;
}

bool World::RemoveConstraint(Constraint* constraint) {
    KIT_CHECK(constraint != nullptr, false, kReportNullObject);
    KIT_CHECK(constraint->m_world == this, false, kReportNotInWorld);
    if (constraint->m_bullet != nullptr) {
        m_impl->world.removeConstraint(constraint->m_bullet);
        // The Bullet constraint is made on adding and deleted on removal, so adding the constraint
        // again builds a new one from its current state.
        delete constraint->m_bullet;
        constraint->m_bullet = nullptr;
    }
    m_constraints.erase(std::find(m_constraints.begin(), m_constraints.end(), constraint));
    constraint->m_world = nullptr;
    constraint->RemoveReference();
    return true;
}

bool World::AddAction(Action* action) {
    KIT_CHECK(action != nullptr, false, kReportNullObject);
    KIT_CHECK(action->m_world == nullptr, false, kReportAlreadyInWorld);
    KIT_CHECK_MEMORY(kMemoryClassBaseClass, "adding an action", false);
    action->AddReference();
    action->m_world = this;
    // Actions run in the order they were added.
    m_actions.push_back(action);
    return true;
}

bool World::RemoveAction(Action* action) {
    KIT_CHECK(action != nullptr, false, kReportNullObject);
    KIT_CHECK(action->m_world == this, false, kReportNotInWorld);
    m_actions.erase(std::find(m_actions.begin(), m_actions.end(), action));
    action->m_world = nullptr;
    action->RemoveReference();
    return true;
}

bool World::Add(ReferencedObject* object) {
    KIT_CHECK(object != nullptr, false, kReportNullObject);
    // The casts below rest on the class chain declared at the top: IsA has to find the parent
    // there, so a class whose entry names the wrong parent would go to the wrong list or to none.
    const ClassInfo& c = object->GetClass();
    if (c.IsA(RigidBody::s_class)) return AddEntity(static_cast<RigidBody*>(object));
    if (c.IsA(Phantom::s_class)) return AddPhantom(static_cast<Phantom*>(object));
    if (c.IsA(Constraint::s_class)) return AddConstraint(static_cast<Constraint*>(object));
    if (c.IsA(Action::s_class)) return AddAction(static_cast<Action*>(object));
    if (c.IsA(WorldFilter::s_class)) {
        KIT_WARN_MSG(kReportFilterNotAdded, "a filter is installed with SetCollisionFilter, not added");
        return false;
    }
    KIT_ASSERT_MSG(kReportUnknownClass, c.name);
    return false;
}

void World::SetCollisionFilter(WorldFilter* filter, bool update) {
    // Referenced before the old one is released, so setting the filter that is already in place
    // does not destroy it.
    if (filter != nullptr) filter->AddReference();
    if (m_impl->filter != nullptr) m_impl->filter->RemoveReference();
    m_impl->filter = filter;
    // Without the update, pairs that exist stay in the cache, but the near callback asks the new
    // filter on the next step. Pairs the old filter refused are not looked for here.
    if (update) UpdateCollisionFilterOnWorld();
}

WorldFilter* World::GetCollisionFilter() const { return m_impl->filter; }

void World::UpdateCollisionFilterOnEntity(RigidBody* body) {
    if (!CheckIsMine(body, "updating the filter of a body that is not in this world")) return;
    // The world's fixed body has no broad-phase proxy to refresh.
    if (body->m_isWorldFixedBody) return;
    // Bullet drops the proxy with its pairs and makes a new one, so the filter is asked again
    // about what the body overlaps. Contacts that remain allowed end and begin anew, with their
    // events.
    m_impl->world.refreshBroadphaseProxy(body->m_body);
}

void World::UpdateCollisionFilterOnPhantom(Phantom* phantom) {
    if (!CheckIsMine(phantom, "updating the filter of a phantom that is not in this world")) return;
    btCollisionObject* object = phantom->m_collidable.GetBulletObject();
    m_impl->world.refreshBroadphaseProxy(object);
    // The pairs are found again at once, so the phantom's list is up to date on return and not
    // after the next step.
    m_impl->world.getBroadphase()->calculateOverlappingPairs(&m_impl->dispatcher);
}

void World::UpdateCollisionFilterOnWorld() {
    for (RigidBody* body : m_bodies) m_impl->world.refreshBroadphaseProxy(body->m_body);
    for (Phantom* phantom : m_phantoms) {
        m_impl->world.refreshBroadphaseProxy(phantom->m_collidable.GetBulletObject());
    }
    // Once, after all proxies are new; the result is the same as after each one and costs a single
    // update.
    m_impl->world.getBroadphase()->calculateOverlappingPairs(&m_impl->dispatcher);
}

void World::GetBodies(IslandState state, std::vector<RigidBody*>& out) const {
    out.clear();
    // The world's own fixed body is not in m_bodies, so it is added by hand and comes first.
    if (state == IslandState::Fixed) out.push_back(m_fixedBody);
    for (RigidBody* body : m_bodies) {
        const bool fixed = body->m_motionType == MOTION_FIXED;
        // Keyframed bodies are not counted as fixed. They do not fall asleep, so they come out
        // with the active ones.
        const bool match = state == IslandState::Fixed      ? fixed
                           : state == IslandState::Active   ? !fixed && body->IsActive()
                                                            : !fixed && !body->IsActive();
        if (match) out.push_back(body);
    }
}

}  // namespace PhysicsKit
