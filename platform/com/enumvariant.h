// The IEnumVARIANT of the project: the list enumerator handing out copies of the items' VARIANTs.
// valueOf(item) gives an item's VARIANT; a list of other records provides its own valueOf next to
// the record type.
#pragma once
#include <algorithm>
#include <memory>
#include <utility>
#include <vector>

#include "platform/com/listenum.h"
#include "platform/com/variant.h"

namespace nvcom {

inline const VARIANT& valueOf(const Variant& item) { return item; }

template <class Item>
struct CopyVariantOf {
    static HRESULT copy(const Item& item, VARIANT* out) {
        VariantInit(out);
        return VariantCopy(out, &valueOf(item));
    }
    static void clear(VARIANT* out) { VariantClear(out); }
};

template <class Item>
using VariantEnumerator = ListEnumerator<IEnumVARIANT, VARIANT, Item, CopyVariantOf<Item>>;

}  // namespace nvcom
