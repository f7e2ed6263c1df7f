/*
 * Keeps the session's named objects in one owning vector that lookups scan from the front, by id
 * or by upper-cased name. Storing uses the same lookups to find the object it replaces, so
 * pointers to that object handed out earlier die with it.
 */
#include "dbengine/query/ABSSession.h"

#include "dbengine/storage/ABSStringUtil.h"

namespace brimlow {

void TABSBaseSession::SetObject(std::unique_ptr<TABSSessionNamedObject> value) {
    if (!value) return;
    // With id -1, a new 'TOTAL' replaces a stored 'Total'. When nothing matches, old is null,
    // IndexOfObject gives -1 and nothing is erased.
    const TABSSessionNamedObject* old =
        value->ObjectID() == -1 ? GetObjectByName(value->Name()) : GetObjectByID(value->ObjectID());
    if (const int32_t i = IndexOfObject(old); i >= 0) FObjects.erase(FObjects.begin() + i);
    FObjects.push_back(std::move(value));
}

TABSSessionNamedObject* TABSBaseSession::GetObjectByName(StringView objectName) const {
    const String key = ABSWideUpperCase(objectName);
    for (const auto& o : FObjects)
        if (ABSWideUpperCase(o->Name()) == key) return o.get();
    return nullptr;
}

TABSSessionNamedObject* TABSBaseSession::GetObjectByID(int32_t id) const {
    for (const auto& o : FObjects)
        if (o->ObjectID() == id) return o.get();
    return nullptr;
}

void TABSBaseSession::DeleteObject(int32_t id) {
    if (const int32_t i = IndexOfObject(GetObjectByID(id)); i >= 0) FObjects.erase(FObjects.begin() + i);
}

int32_t TABSBaseSession::IndexOfObject(const TABSSessionNamedObject* object) const {
    if (!object) return -1;
    for (size_t i = 0; i < FObjects.size(); ++i)
        if (FObjects[i].get() == object) return static_cast<int32_t>(i);
    return -1;
}

} // namespace brimlow
