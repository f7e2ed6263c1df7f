// Parameters of a statement: a name, a field type and a value.
#pragma once

#include <memory>
#include <vector>

#include "platform/core/Variant.h"
#include "platform/dataset/Component.h"
#include "platform/dataset/FieldType.h"

namespace brimlow {

class TParam {
public:
    String Name;
    TFieldType DataType = TFieldType::ftUnknown;
    Variant Value;
    bool Bound = false;
    bool IsNull() const { return Value.IsNull() || Value.IsEmpty(); }
    void Clear() { Value = Variant::Null(); }
};

class TParams {
public:
    int32_t Count() const { return static_cast<int32_t>(FItems.size()); }
    TParam* Items(int32_t index) const { return FItems[static_cast<size_t>(index)].get(); }
    TParam* CreateParam(TFieldType type, StringView name) {
        FItems.push_back(std::make_unique<TParam>());
        FItems.back()->Name = String(name);
        FItems.back()->DataType = type;
        return FItems.back().get();
    }
    void Clear() { FItems.clear(); }
    // Each parameter takes type and value of the parameter of the same name in source (when any).
    void AssignValues(const TParams& source) {
        for (const auto& p : FItems)
            if (const TParam* s = source.FindParam(p->Name)) {
                p->DataType = s->DataType;
                p->Value = s->Value;
                p->Bound = s->Bound;
            }
    }
    // The parameters of an SQL text: ":name" outside quoted text (also ":"name"" and ":[name]"); a
    // second ":" right after the first starts none. With doCreate one parameter per name is added
    // (a repeated name once). Returns the text with each parameter replaced by "?".
    String ParseSQL(StringView sql, bool doCreate);
    // Whole names, ASCII letter case aside; nullptr when none.
    TParam* FindParam(StringView name) const {
        for (const auto& p : FItems)
            if (AsciiCompareText(p->Name, name) == 0) return p.get();
        return nullptr;
    }
    // FindParam raising "Parameter '%s' not found".
    TParam* ParamByName(StringView name) const {
        TParam* p = FindParam(name);
        if (!p) DatabaseErrorFmt(u"Parameter '%s' not found", name);
        return p;
    }

private:
    std::vector<std::unique_ptr<TParam>> FItems;
};

} // namespace brimlow
