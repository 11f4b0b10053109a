// COM values as the Qt side sees them: camera text is 8-bit and reads as Latin-1, numbers stay
// numbers, an object travels as a dispatch pointer that holds a reference.
#pragma once

#include <QMetaType>
#include <QString>
#include <QVariant>

#include "platform/com/bstr.h"
#include "platform/com/comptr.h"
#include "platform/com/variant.h"

namespace nvforms {

// An object of the object model handed to Qt code; the reference keeps it alive.
using ComRef = nvcom::ComPtr<IDispatch>;

// Text of a BSTR, byte for byte as Latin-1; a null BSTR gives a null QString.
QString textOf(BSTR text);
// A new BSTR holding the text as Latin-1 (characters beyond it become '?').
BSTR bstrOf(const QString& text);
// The value of a VARIANT (following a reference): I2/I4/UI1 as int, R4/R8 as double, BOOL as bool,
// BSTR as QString, DISPATCH/UNKNOWN as ComRef (an UNKNOWN without IDispatch as a null one),
// EMPTY/NULL as an invalid QVariant; other kinds through their text.
QVariant qtValueOf(const VARIANT& value);

}  // namespace nvforms

Q_DECLARE_METATYPE(nvforms::ComRef)
