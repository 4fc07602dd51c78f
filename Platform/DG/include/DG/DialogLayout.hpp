// The stored dialog layout (GSDG) and help anchors (DLGH) of a module's resources, as the dialog
// manager reads them. Exposed so that tools and tests can read layouts from bytes.
#pragma once

#include "DG/DialogDriver.hpp"
#include "RS/RS.hpp"

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

namespace DG {

struct LayoutItem {
    Int16 number = 0;
    ItemKind kind = ItemKind::StaticText;
    UInt16 attributes = 0;
    Int16 x = 0;
    Int16 y = 0;
    UInt16 width = 0;
    UInt16 height = 0;
    // The words stored after the width, as stored (the pop-up's height is its second word).
    std::vector<UInt16> words;
    std::string text;       // button, check box, static text
    UInt16 iconId = 0;      // icon
    std::string helpAnchor; // from DLGH
};

struct DialogLayout {
    UInt16 width = 0;
    UInt16 height = 0;
    std::string title;
    std::vector<LayoutItem> items;
    std::string helpAnchor; // from DLGH
};

struct DG_DLL_EXPORT LayoutError {
    std::size_t offset = 0; // byte offset in the resource data, counted from its byte count
    std::string what;
    std::string ToString() const;
};

// `data` is the resource as stored, beginning with its 32-bit byte count. False, with the error's
// offset and cause, when the data is damaged; nothing is read beyond its end.
DG_DLL_EXPORT bool ParseDialogLayout(const std::vector<UInt8>& data, DialogLayout& layout,
                                     LayoutError& error);
// Adds the anchors of a DLGH resource to a layout parsed before; its items must be the layout's.
DG_DLL_EXPORT bool ParseDialogHelp(const std::vector<UInt8>& data, DialogLayout& layout, LayoutError& error);

// Where dialogs read their GSDG and DLGH resources: RSLoadResourceData unless replaced (tests
// feed layouts this way). Null restores the default.
using ResourceReader = std::function<bool(GSResModule resModule, const RS::ResourceKey& type, Int16 resId,
                                          std::vector<UInt8>& data)>;
DG_DLL_EXPORT void SetResourceReader(ResourceReader reader);

} // namespace DG
