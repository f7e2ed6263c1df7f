// Filers for the defined properties of model objects: one that records what an object writes, and one
// that hands it stored values by name, as the component stream does.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "platform/core/Stream.h"
#include "richtext/formats/RVFMisc.h"
#include "richtext/model/RVFiler.h"

namespace brimlow::test {

// Written values as text: "int:<n>" or "str:<bytes>" or "bin:<hex>".
class TRecordingFiler : public TRVFiler {
public:
    std::vector<std::pair<std::string, std::string>> Written;

    void DefineProperty(std::string_view name, const TReadProc&, const TWriteProc& write, bool hasData) override {
        if (!hasData) return;
        struct Writer : TRVValueWriter {
            std::string Out;
            void WriteInteger(int32_t v) override { Out = "int:" + std::to_string(v); }
            void WriteAnsiString(std::string_view b) override { Out = "str:" + std::string(b); }
        } w;
        write(w);
        Written.emplace_back(name, w.Out);
    }
    void DefineBinaryProperty(std::string_view name, const TStreamProc&, const TStreamProc& write,
                              bool hasData) override {
        if (!hasData) return;
        TMemoryStream s;
        write(s);
        Written.emplace_back(name, "bin:" + StringToHexText(s.View()));
    }
};

// Feeds stored values, in the order given, to the properties of those names.
class TFeedingFiler : public TRVFiler {
public:
    struct TValue {
        std::string Name;
        bool IsInteger;
        int32_t Integer;
        String Text;
    };
    std::vector<TValue> Values;
    std::vector<std::string> Undefined; // names the object did not define

    void Feed(TRVPersistent& obj) {
        for (const TValue& v : Values) {
            FCurrent = &v;
            FUsed = false;
            obj.DefineProperties(*this);
            if (!FUsed) Undefined.push_back(v.Name);
        }
    }
    void DefineProperty(std::string_view name, const TReadProc& read, const TWriteProc&, bool) override {
        if (name != FCurrent->Name) return;
        struct Reader : TRVValueReader {
            const TValue* V;
            int32_t ReadInteger() override { return V->Integer; }
            String ReadString() override { return V->Text; }
        } r;
        r.V = FCurrent;
        read(r);
        FUsed = true;
    }
    void DefineBinaryProperty(std::string_view, const TStreamProc&, const TStreamProc&, bool) override {}

private:
    const TValue* FCurrent = nullptr;
    bool FUsed = false;
};

} // namespace brimlow::test
