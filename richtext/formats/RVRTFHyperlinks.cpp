// Hyperlinks of RTF import: HYPERLINK fields, their targets, locations and screen tips, and relative
// targets made absolute.
#include <mutex>

#include "platform/core/Collation.h"
#include "richtext/formats/RVHTMLHelpers.h"
#include "richtext/formats/RVRTFProps.h"

namespace brimlow {

namespace {

// Turns the code of an RTF HYPERLINK field into a target, a screen tip and the leftover switches.
// ParseHyperlinkField takes the target out of the code, lets ScanSwitches read the location and
// tip from what remains, and joins location to target. With FBasePathLinks set, MakeAbsoluteLink
// then resolves the result against BasePath, asking RVIsURL whether it is already an address. The
// URL hook is shared by the whole program, so this mutex guards both its replacement and its
// reading.
std::mutex gURLHookMutex;
std::function<bool(StringView)>& URLHook() {
    static std::function<bool(StringView)> hook;
    return hook;
}

String UpperAscii(StringView s) { return AsciiUpperCase(s); }

// The scheme and host of an address ("http://host"), or the part of a path before its first separator.
String LinkRoot(StringView base) {
    const size_t scheme = base.find(u"://");
    size_t from = 0;
    if (scheme != StringView::npos) from = scheme + 3;
    const size_t end = base.find_first_of(scheme != StringView::npos ? u"/\\?" : u"/\\", from);
    return String(base.substr(0, end == StringView::npos ? base.size() : end));
}

// The value of a switch (\l or \o) in the rest of a field code.
void ScanSwitches(StringView extras, String& location, String& screenTip) {
    size_t i = 0;
    const size_t n = extras.size();
    while (i < n) {
        // A switch counts when a space follows its letter. A repeated switch replaces the earlier
        // value.
        if (extras[i] == u'\\' && i + 2 < n && (extras[i + 1] == u'l' || extras[i + 1] == u'o') && extras[i + 2] == u' ') {
            String& value = extras[i + 1] == u'l' ? location : screenTip;
            value.clear();
            i += 3;
            if (i < n && extras[i] == u'"') {
                ++i;
                while (i < n) {
                    // An escaped quote belongs to the value and does not end it: "Go \"up\""
                    // yields Go "up".
                    if (extras[i] == u'\\' && i + 1 < n && extras[i + 1] == u'"') {
                        value.push_back(u'"');
                        i += 2;
                    } else if (extras[i] == u'"') {
                        ++i;
                        break;
                    } else {
                        value.push_back(extras[i++]);
                    }
                }
            } else {
                while (i < n && extras[i] != u' ') value.push_back(extras[i++]);
            }
            continue;
        }
        ++i;
    }
}

} // namespace

void SetRVIsURLHook(std::function<bool(StringView)> hook) {
    std::lock_guard lock(gURLHookMutex);
    URLHook() = std::move(hook);
}

bool RVIsURL(StringView text) {
    std::function<bool(StringView)> hook;
    {
        // The hook is copied under the lock and called after its release, so a hook that itself
        // calls SetRVIsURLHook cannot deadlock.
        std::lock_guard lock(gURLHookMutex);
        hook = URLHook();
    }
    if (hook && hook(text)) return true;
    static constexpr std::u16string_view kPrefixes[] = {u"http://", u"ftp://",  u"file://", u"gopher://",
                                                        u"mailto:",  u"https://", u"news:",   u"telnet:",
                                                        u"wais:",    u"www.",     u"ftp."};
    const String lower = AsciiLowerCase(text);
    for (std::u16string_view prefix : kPrefixes)
        if (lower.size() > prefix.size() && lower.compare(0, prefix.size(), prefix) == 0) return true;
    return false;
}

bool TRVRTFReaderProperties::IsInHyperlink() const {
    return FReader && UpperAscii(FReader->RTFState().FieldCode()).find(u"HYPERLINK") != String::npos;
}

bool TRVRTFReaderProperties::ParseHyperlinkField(THyperlink& link) const {
    if (!FReader) return false;
    String code = Trim(FReader->RTFState().FieldCode());
    if (!code.empty() && code[0] == u'\\') code.erase(0, 1);
    if (UpperAscii(code).rfind(u"HYPERLINK", 0) != 0) return false;
    int start = 0, length = 0;
    String target;
    TRVRTFReader::GetFieldCommandValueEx(code, start, target, false, length);
    String extras = code;
    // start counts from 1, hence the minus one; zero or less means there is no target to cut out.
    if (start > 0) extras.erase(static_cast<size_t>(start - 1), static_cast<size_t>(length));
    // Nine is the length of HYPERLINK, which the check above has found at the front.
    extras.erase(0, 9);
    extras = Trim(extras);
    // Field codes double their backslashes. Searching on from pos + 1 keeps the one just reduced,
    // so four leading backslashes become two.
    for (size_t pos = target.find(u"\\\\"); pos != String::npos; pos = target.find(u"\\\\", pos + 1))
        target.erase(pos, 1);
    String location;
    link.ScreenTip.clear();
    ScanSwitches(extras, location, link.ScreenTip);
    if (!location.empty()) {
        if (location[0] != u'#') location.insert(0, u"#");
        target += location;
    }
    // Decoding comes before the base path is added, so escapes in BasePath stay as they are.
    target = DecodePercentEscapes(target, false);
    link.Target = FBasePathLinks ? MakeAbsoluteLink(target) : target;
    link.Extras = extras;
    return true;
}

String TRVRTFReaderProperties::MakeAbsoluteLink(StringView target) const {
    if (target.empty() || target[0] == u'#') return String(target);
    if (target.size() >= 2 && target[0] == target[1] && (target[0] == u'/' || target[0] == u'\\')) return String(target);
    if (target.find(u':') != StringView::npos && RVIsURL(target)) return String(target);
    if (target.size() >= 2 && target[1] == u':') return String(target);
    if (target[0] == u'/' || target[0] == u'\\') return LinkRoot(BasePath) + String(target);
    // Plain joining, so BasePath has to end with its separator.
    return BasePath + String(target);
}

} // namespace brimlow
