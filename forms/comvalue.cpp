/*
 * Converts text and values between COM and Qt. qtValueOf first resolves references in the VARIANT,
 * then picks the Qt type by its tag and uses textOf for a BSTR.
 */
#include "forms/comvalue.h"

#include <string>

namespace nvforms {

QString textOf(BSTR text) {
    if (!text) return QString();
    const std::string_view bytes = nvcom::view(text);
    return QString::fromLatin1(bytes.data(), static_cast<qsizetype>(bytes.size()));
}

BSTR bstrOf(const QString& text) {
    const QByteArray bytes = text.toLatin1();
    return nvcom::allocBstr(std::string_view(bytes.constData(), static_cast<size_t>(bytes.size())));
}

QVariant qtValueOf(const VARIANT& value) {
    const VARIANT* v = &value;
    // What this reference leads to may itself be by reference; the next step resolves that.
    if (v->vt == (VT_BYREF | VT_VARIANT)) v = v->pvarVal;
    // Declared outside the branch because v may point to it all through the switch below.
    nvcom::Variant plain;
    if (v->vt & VT_BYREF) {
        if (FAILED(VariantCopyInd(&plain, v))) return QVariant();
        v = &plain;
    }
    switch (v->vt) {
        case VT_EMPTY:
        case VT_NULL: return QVariant();
        case VT_I2: return int(v->iVal);
        case VT_I4: return int(v->lVal);
        case VT_UI1: return int(v->bVal);
        case VT_R4: return double(v->fltVal);
        case VT_R8: return v->dblVal;
        case VT_BOOL: return v->boolVal != VARIANT_FALSE;
        case VT_BSTR: return textOf(v->bstrVal);
        case VT_DISPATCH: return QVariant::fromValue(ComRef(v->pdispVal));
        case VT_UNKNOWN: {
            ComRef d;
            // An object without IDispatch leaves d null, which still goes out as a ComRef, not as
            // an invalid QVariant.
            if (v->punkVal) v->punkVal->QueryInterface(IDispatch::IID_, d.putVoid());
            return QVariant::fromValue(d);
        }
        default: break;
    }
    std::string text;
    return nvcom::variantToString(*v, &text) ? QVariant(QString::fromLatin1(text.data(), qsizetype(text.size())))
                                             : QVariant();
}

}  // namespace nvforms
