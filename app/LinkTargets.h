// Link targets in recipe texts: a text or picture item's tag. The link dialog writes "recipe:" and a
// book item's decimal ID, or a web or mail address; pasted text may bring any other string.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>

#include "platform/core/String.h"

namespace brimlow {

// Whether a target starts with "http://", "https://", "ftp://" or "mailto:" in any letter case.
bool HasWebScheme(StringView target);
// Whether a target starts with "recipe:" in any letter case.
bool IsRecipeLink(StringView target);
// The ID a "recipe:" target names: the characters after the prefix (at most 100) as a decimal integer;
// none when the target is no recipe link or the rest is not such a number.
std::optional<int32_t> RecipeLinkID(StringView target);

// The target a link gets in an exported page or RTF file that holds the item exportedID alone: a
// recipe link to that item leads to the top of an HTML page ("#"); any other recipe link, which a
// browser or word processor cannot follow, is left as plain text (empty target); other targets stay.
String ExportedLinkTarget(StringView target, int32_t exportedID, bool html);

// Follows a link target: a web or mail address goes to the link opener (which refuses anything but
// http, https and ftp URLs with a host and mailto addresses); "recipe:" with an ID asks selectItem to
// show that item, which answers false when the book has none; anything else is ignored. Errors are
// shown: "Ошибочная ссылка!" for a recipe link without a number, the not-found message when
// selectItem answers false.
void FollowLink(StringView target, const std::function<bool(int32_t id)>& selectItem);

} // namespace brimlow
