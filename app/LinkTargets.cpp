/*
 * Classifies link targets by prefix, and both following and exporting test for a recipe link
 * first, so such a target never reaches the link opener.
 */
#include "app/LinkTargets.h"

#include "platform/gui/Dialogs.h"
#include "platform/gui/LinkOpener.h"
#include "platform/gui/SettingsStore.h"

namespace brimlow {

namespace {

bool StartsWithNoCase(StringView s, StringView prefix) {
    if (s.size() < prefix.size()) return false;
    for (size_t i = 0; i < prefix.size(); ++i) {
        char16_t c = s[i];
        // Only A to Z are folded, and only in `s`, so a prefix must be passed in lower case.
        if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c - u'A' + u'a');
        if (c != prefix[i]) return false;
    }
    return true;
}

constexpr StringView kRecipePrefix = u"recipe:";

} // namespace

bool HasWebScheme(StringView target) {
    for (StringView prefix : {StringView(u"http://"), StringView(u"https://"), StringView(u"ftp://"), StringView(u"mailto:")})
        if (StartsWithNoCase(target, prefix)) return true;
    return false;
}

bool IsRecipeLink(StringView target) { return StartsWithNoCase(target, kRecipePrefix); }

std::optional<int32_t> RecipeLinkID(StringView target) {
    if (!IsRecipeLink(target)) return std::nullopt;
    // For "recipe:42" this parses "42"; for a bare "recipe:" it parses an empty view, as substr
    // may start at the very end.
    return ParseDecimalInt32(target.substr(kRecipePrefix.size(), 100));
}

String ExportedLinkTarget(StringView target, int32_t exportedID, bool html) {
    if (!IsRecipeLink(target)) return String(target);
    // A malformed recipe link has no ID, and an empty optional equals no number, so it too becomes
    // plain text.
    return html && RecipeLinkID(target) == exportedID ? String(u"#") : String();
}

void FollowLink(StringView target, const std::function<bool(int32_t id)>& selectItem) {
    if (IsRecipeLink(target)) {
        const std::optional<int32_t> id = RecipeLinkID(target);
        if (!id) ShowError(u"Ошибочная ссылка!");
        else if (!selectItem(*id)) ShowError(u"Этот рецепт (раздел) не найден\rВозможно он был удален.");
        return;
    }
    if (HasWebScheme(target)) OpenLink(target);
}

} // namespace brimlow
