/*
 * Keeps component ownership and the mutual free-notification lists in step as components come and
 * go. A constructor given an owner inserts the new component there. The destructor first cuts its
 * free-notification links, then deletes what it owns, and leaves its own owner last, so owned
 * components are destroyed while their owner can still update its list. The error helpers at the
 * end put a component's name in front of a database message.
 */
#include "platform/dataset/Component.h"

#include <algorithm>

#include "platform/core/Format.h"

namespace brimlow {

TComponent::TComponent(TComponent* owner) {
    if (owner) owner->InsertComponent(this);
}

TComponent::~TComponent() {
    Destroying();
    // Tell whoever asked: each answer may remove itself from the list.
    while (!FFreeNotifies.empty()) {
        // The link is cut on both sides before the call, so the loop advances even when the
        // handler throws, and a handler that calls RemoveFreeNotification finds nothing left to
        // undo.
        TComponent* other = FFreeNotifies.back();
        FFreeNotifies.pop_back();
        auto& back = other->FFreeNotifies;
        back.erase(std::remove(back.begin(), back.end(), this), back.end());
        try {
            other->Notification(this, TOperation::opRemove);
        } catch (...) { // a notification never stops a destruction
        }
    }
    while (!FComponents.empty()) {
        TComponent* c = FComponents.back();
        // The child's destructor erases it from FComponents; without that the loop would delete
        // the same pointer again.
        delete c; // leaves this list through RemoveComponent
    }
    if (FOwner) FOwner->RemoveComponent(this);
}

void TComponent::InsertComponent(TComponent* component) {
    component->FOwner = this;
    FComponents.push_back(component);
    // Iterates over a copy, because a handler may insert or remove components and so invalidate
    // iterators of the real list.
    for (TComponent* c : std::vector<TComponent*>(FComponents))
        if (c != component) c->Notification(component, TOperation::opInsert);
    Notification(component, TOperation::opInsert);
}

void TComponent::RemoveComponent(TComponent* component) {
    FComponents.erase(std::remove(FComponents.begin(), FComponents.end(), component), FComponents.end());
    // Cleared before the notifications, so handlers already see the component without an owner.
    component->FOwner = nullptr;
    try {
        for (TComponent* c : std::vector<TComponent*>(FComponents)) c->Notification(component, TOperation::opRemove);
        Notification(component, TOperation::opRemove);
    } catch (...) { // reached from destructors
    }
}

void TComponent::FreeNotification(TComponent* component) {
    if (!component || component == this) return;
    if (std::find(FFreeNotifies.begin(), FFreeNotifies.end(), component) == FFreeNotifies.end())
        FFreeNotifies.push_back(component);
    // The entry is mirrored so that whichever of the two is destroyed first can find the other.
    // Asking twice adds nothing.
    auto& other = component->FFreeNotifies;
    if (std::find(other.begin(), other.end(), this) == other.end()) other.push_back(this);
}

void TComponent::RemoveFreeNotification(TComponent* component) {
    if (!component) return;
    FFreeNotifies.erase(std::remove(FFreeNotifies.begin(), FFreeNotifies.end(), component), FFreeNotifies.end());
    auto& other = component->FFreeNotifies;
    other.erase(std::remove(other.begin(), other.end(), this), other.end());
}

void TComponent::Notification(TComponent*, TOperation) {}

void TComponent::BeginLoading() { FComponentState.Include(TComponentStateFlag::csLoading); }

void TComponent::EndLoading() {
    FComponentState.Exclude(TComponentStateFlag::csLoading);
    Loaded();
}

String DatabaseErrorText(StringView message, const TComponent* component) {
    // A component named Orders and the message Closed give "Orders: Closed"; with no component or
    // an empty name the message stays as it is.
    if (component && !component->Name().empty()) return Format(u"%s: %s", component->Name(), message);
    return String(message);
}

void DatabaseError(StringView message, const TComponent* component) {
    throw EDatabaseError(DatabaseErrorText(message, component));
}

void DatabaseErrorFmt(StringView fmt, StringView arg, const TComponent* component) {
    DatabaseError(Format(fmt, arg), component);
}

} // namespace brimlow
