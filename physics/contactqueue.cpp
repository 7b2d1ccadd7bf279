// The queue of game contact callbacks and its delivery after the step.

#include "physics/contactqueue.h"

#include <algorithm>
#include <vector>

namespace {

using PhysicsKit::Collidable;
using PhysicsKit::RigidBody;

// Stores contact callbacks as they are heard and passes them to their listeners later, in the same
// order. Push takes references on the bodies of an event, and DeliverQueuedContacts or
// ClearQueuedContacts gives them back, so each queued event must pass through exactly one of the
// two. Listeners are not held; a destroyed one blanks itself in the waiting and the delivering
// list.
std::vector<QueuedContactEvent>& Queue() {
    static std::vector<QueuedContactEvent> queue;
    return queue;
}

// The events being delivered, so a listener destroyed by a callback is
// forgotten in them too.
std::vector<QueuedContactEvent>* g_delivering = nullptr;

RigidBody* BodyOf(const Collidable* collidable) {
    return collidable != nullptr && collidable->GetType() == PhysicsKit::kCollidableBody
               ? static_cast<RigidBody*>(collidable->GetOwner())
               : nullptr;
}

// The bodies an event holds alive: the firing body and both sides.
void ForEachBody(const QueuedContactEvent& e, void (*apply)(RigidBody*)) {
    // The firing body may be one of the sides and is then counted twice, which evens out because
    // Hold and Release walk the same list. Each side is read before its own reference is dropped.
    apply(e.callbackFiredFrom);
    if (RigidBody* a = BodyOf(e.collidableA)) apply(a);
    if (RigidBody* b = BodyOf(e.collidableB)) apply(b);
}

void Hold(RigidBody* body) { body->AddReference(); }
void Release(RigidBody* body) { body->RemoveReference(); }

void Push(const QueuedContactEvent& event) {
    // StillThere and ForEachBody use the firing body without a null test, so such an event must
    // not enter the queue.
    if (event.callbackFiredFrom == nullptr) return;
    ForEachBody(event, Hold);
    Queue().push_back(event);
}

bool InWorld(const Collidable* collidable, const PhysicsKit::World* world) {
    RigidBody* body = BodyOf(collidable);
    return body == nullptr || body->GetWorld() == world;
}

// Judges by the state at delivery: an earlier callback may have removed the listener or taken a
// body out of the world.
bool StillThere(const QueuedContactEvent& e, const PhysicsKit::World* world) {
    if (e.listener == nullptr || e.callbackFiredFrom->GetWorld() != world) return false;
    const std::vector<PhysicsKit::CollisionListener*>& heard = e.callbackFiredFrom->GetCollisionListeners();
    if (std::find(heard.begin(), heard.end(), e.listener) == heard.end()) return false;
    return InWorld(e.collidableA, world) && InWorld(e.collidableB, world);
}

}  // namespace

QueuedCollisionListener::~QueuedCollisionListener() {
    // Delivery checks the listener of each event, so forgetting it is enough;
    // the bodies are let go of when the event is dropped.
    for (std::vector<QueuedContactEvent>* events : {&Queue(), g_delivering}) {
        if (events == nullptr) continue;
        for (QueuedContactEvent& e : *events) {
            // Events are blanked, not erased, so the loop in DeliverQueuedContacts keeps its index
            // and reference.
            if (e.listener == this) e.listener = nullptr;
        }
    }
}

void QueuedCollisionListener::ContactPointAdded(PhysicsKit::ContactPointAddedEvent& event) {
    Push({QueuedContactEvent::kAdded, this, event.callbackFiredFrom, event.bodyA.rootCollidable,
          event.bodyB.rootCollidable, event.bodyA.shapeKey, event.bodyB.shapeKey, event.contactPoint,
          event.properties});
}

void QueuedCollisionListener::ContactPointConfirmed(PhysicsKit::ContactPointConfirmedEvent& event) {
    Push({QueuedContactEvent::kConfirmed, this, event.callbackFiredFrom, event.collidableA, event.collidableB,
          PhysicsKit::kInvalidShapeKey, PhysicsKit::kInvalidShapeKey, event.contactPoint, event.properties});
}

void QueuedCollisionListener::ContactPointRemoved(PhysicsKit::ContactPointRemovedEvent& event) {
    Push({QueuedContactEvent::kRemoved, this, event.callbackFiredFrom, event.collidableA, event.collidableB,
          PhysicsKit::kInvalidShapeKey, PhysicsKit::kInvalidShapeKey, PhysicsKit::ContactPoint{},
          event.properties});
}

void DeliverQueuedContacts(const PhysicsKit::World* world) {
    std::vector<QueuedContactEvent> events;
    // Contacts heard during the callbacks go to the emptied queue and wait for the next delivery,
    // so events never grows and e stays valid.
    events.swap(Queue());
    g_delivering = &events;
    for (size_t i = 0; i < events.size(); ++i) {
        const QueuedContactEvent& e = events[i];
        if (world != nullptr && StillThere(e, world)) {
            switch (e.kind) {
                case QueuedContactEvent::kAdded: e.listener->ContactAdded(e); break;
                case QueuedContactEvent::kConfirmed: e.listener->ContactConfirmed(e); break;
                case QueuedContactEvent::kRemoved: e.listener->ContactRemoved(e); break;
            }
        }
        // Runs for skipped events and a null world too, and only after the callback, which may
        // still use the bodies.
        ForEachBody(e, Release);
    }
    g_delivering = nullptr;
}

void ClearQueuedContacts() {
    std::vector<QueuedContactEvent> events;
    // Swapped out first, so anything a release sets off can queue events without disturbing the
    // loop.
    events.swap(Queue());
    for (const QueuedContactEvent& e : events) ForEachBody(e, Release);
}

size_t GetQueuedContactCount() { return Queue().size(); }
