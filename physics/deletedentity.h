#pragma once

// The check an entity's destructor runs: a physics object or phantom that
// still names the entity would hand a dead pointer to the next contact or
// query. Only reports (assertions "phantomCollector.getSize()==0" and
// "entityCollector.getSize()==0" with the entity's address); nothing is
// removed. Without a physics manager or world there is nothing to check.
//
// Main thread only.

class Entity;

void CheckDeletedEntity(const Entity* pEntity);
