// Components: objects that own other components and free them with themselves, carry a name, and
// notify each other when one of them goes away. Plain C++; nothing is streamed and there is no
// design state.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/core/EnumSet.h"
#include "platform/core/Exceptions.h"
#include "platform/core/String.h"

namespace brimlow {

enum class TComponentStateFlag : uint8_t { csLoading = 0, csDestroying = 1 };
BRIMLOW_ENUM_LAST(TComponentStateFlag, TComponentStateFlag::csDestroying)
using TComponentState = EnumSet<TComponentStateFlag>;

enum class TOperation : uint8_t { opInsert = 0, opRemove = 1 };

class TComponent {
public:
    // Joins the owner's components when an owner is given (not owned by the caller then: the owner
    // frees it).
    explicit TComponent(TComponent* owner = nullptr);
    // Tells the components that asked for it, frees the owned components (last first) and leaves the
    // owner. Never throws.
    virtual ~TComponent();
    TComponent(const TComponent&) = delete;
    TComponent& operator=(const TComponent&) = delete;

    TComponent* Owner() const { return FOwner; }
    int32_t ComponentCount() const { return static_cast<int32_t>(FComponents.size()); }
    // Requires: 0 <= index < ComponentCount.
    TComponent* Components(int32_t index) const { return FComponents[static_cast<size_t>(index)]; }
    const String& Name() const { return FName; }
    virtual void SetName(StringView name) { FName = String(name); }
    TComponentState ComponentState() const { return FComponentState; }

    // Asks to be told (Notification with opRemove) when component goes away; the request is mutual.
    void FreeNotification(TComponent* component);
    void RemoveFreeNotification(TComponent* component);

    // Loading state around the setting of a component's properties from stored values; Loaded runs
    // when it ends.
    void BeginLoading();
    void EndLoading();

protected:
    // Another component was added to the owner (opInsert) or is going away (opRemove).
    virtual void Notification(TComponent* component, TOperation operation);
    virtual void Loaded() {}
    // Marks this component as being destroyed (its destructor's first step; derived destructors call
    // it first so that notifications already see the state).
    void Destroying() { FComponentState.Include(TComponentStateFlag::csDestroying); }
    // Joins owner's components after construction (for components that check the owner first and
    // were constructed without one).
    void JoinOwner(TComponent* owner) {
        if (owner && !FOwner) owner->InsertComponent(this);
    }

private:
    void InsertComponent(TComponent* component);
    void RemoveComponent(TComponent* component);

    TComponent* FOwner = nullptr;
    std::vector<TComponent*> FComponents;     // owned
    std::vector<TComponent*> FFreeNotifies;   // not owned
    String FName;
    TComponentState FComponentState;
};

// The dataset interface's error: misuse that any database component can meet.
class EDatabaseError : public Exception {
public:
    using Exception::Exception;
};

// A change refused because the dataset is open only to read (its database may be read-only).
class EDataSetReadOnly : public EDatabaseError {
public:
    using EDatabaseError::EDatabaseError;
};

// Raises EDatabaseError with message, prefixed by "%s: " and the component's name when it has one.
[[noreturn]] void DatabaseError(StringView message, const TComponent* component = nullptr);
// The same with a formatted message (Format's rules).
[[noreturn]] void DatabaseErrorFmt(StringView fmt, StringView arg, const TComponent* component = nullptr);
// The database error with the component name in front, as DatabaseError raises it (for checks).
String DatabaseErrorText(StringView message, const TComponent* component);

} // namespace brimlow
