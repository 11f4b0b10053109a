// Late-bound calls made from fuzz input, for the fuzz targets that drive an IDispatch: each call
// picks a member of the target's table (or any dispatch id), the calling flags, named arguments
// (the property-put name, another, or a count without names) and up to six arguments of every
// kind a host passes: plain values, texts, objects, arrays, "parameter not found", values by
// reference, references that point nowhere or back at their own VARIANT, and an argument count
// without an array. Every value the input makes is owned here and released after the call,
// whatever the member wrote back through a reference.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <string>
#include <vector>

#include "platform/com/dispatch.h"

namespace dispfuzz {

// Reads the input a byte at a time; zeros once it is used up.
class Input {
public:
    Input(const uint8_t* data, size_t size) : m_data(data), m_size(size) {}
    bool more() const { return m_pos < m_size; }
    uint8_t byte() { return m_pos < m_size ? m_data[m_pos++] : 0; }
    uint32_t word() {
        uint32_t w = 0;
        for (int i = 0; i < 4; ++i) w = (w << 8) | byte();
        return w;
    }
    std::string text() {
        const size_t n = byte() % 24;
        std::string s;
        for (size_t i = 0; i < n && more(); ++i) s += static_cast<char>(byte());
        return s;
    }

private:
    const uint8_t* m_data;
    size_t m_size;
    size_t m_pos = 0;
};

// The values of one call: the arguments as the caller lays them out (last first) and what their
// references point at.
class CallArgs {
public:
    static constexpr size_t kMaxArgs = 6;

    explicit CallArgs(IDispatch* object) : m_object(object) {
        for (size_t i = 0; i < kMaxArgs; ++i) {
            VariantInit(&m_args[i]);
            VariantInit(&m_variants[i]);
            m_texts[i] = m_textsGiven[i] = nullptr;
            m_objects[i] = m_objectsGiven[i] = nullptr;
        }
    }
    CallArgs(const CallArgs&) = delete;
    CallArgs& operator=(const CallArgs&) = delete;
    ~CallArgs() {
        for (size_t i = 0; i < kMaxArgs; ++i) {
            VariantClear(&m_args[i]);
            VariantClear(&m_variants[i]);
            // A member may have put a new text or object in place of the one passed.
            if (m_texts[i] != m_textsGiven[i]) SysFreeString(m_texts[i]);
            SysFreeString(m_textsGiven[i]);
            if (m_objects[i] != m_objectsGiven[i] && m_objects[i]) m_objects[i]->Release();
        }
    }

    // Argument i (in rgvarg order) from the input.
    void make(size_t i, Input& in) {
        const uint8_t kind = in.byte();
        const bool byRef = kind & 0x80;
        VARIANT& v = m_args[i];
        if (!byRef) {
            plainValue(v, kind & 0x0F, in);
            return;
        }
        switch (kind & 0x07) {
            case 0:
                v.vt = VT_BYREF | VT_I4;
                v.plVal = &m_longs[i];
                m_longs[i] = static_cast<LONG>(in.word());
                break;
            case 1:
                v.vt = VT_BYREF | VT_R8;
                v.pdblVal = &m_doubles[i];
                m_doubles[i] = static_cast<double>(in.word()) / 7;
                break;
            case 2:
                v.vt = VT_BYREF | VT_BSTR;
                m_textsGiven[i] = in.byte() & 1 ? nvcom::allocBstr(in.text()) : nullptr;
                m_texts[i] = m_textsGiven[i];
                v.pbstrVal = &m_texts[i];
                break;
            case 3:
                v.vt = VT_BYREF | VT_DISPATCH;
                m_objectsGiven[i] = in.byte() & 1 ? m_object : nullptr;
                m_objects[i] = m_objectsGiven[i];
                v.ppdispVal = &m_objects[i];
                break;
            case 4:
                v.vt = VT_BYREF | VT_VARIANT;
                plainValue(m_variants[i], in.byte() & 0x0F, in);
                v.pvarVal = &m_variants[i];
                break;
            case 5: v.vt = VT_BYREF | VT_VARIANT; v.pvarVal = &v; break;  // a reference to itself
            case 6: {
                // A VARIANT reference holding a reference that points nowhere.
                v.vt = VT_BYREF | VT_VARIANT;
                m_variants[i].vt = VT_BYREF | VT_I4;
                m_variants[i].plVal = nullptr;
                v.pvarVal = &m_variants[i];
                break;
            }
            default: {
                // A reference of any kind that points nowhere.
                static const VARTYPE kinds[] = {VT_I4, VT_BSTR, VT_DISPATCH, VT_VARIANT, VT_R8, VT_BOOL, VT_I2,
                                                VT_UNKNOWN, static_cast<VARTYPE>(VT_ARRAY | VT_I2)};
                v.vt = static_cast<VARTYPE>(VT_BYREF | kinds[in.byte() % std::size(kinds)]);
                v.byref = nullptr;
                break;
            }
        }
    }
    VARIANT* data() { return m_args; }

private:
    void plainValue(VARIANT& v, uint8_t kind, Input& in) {
        switch (kind) {
            case 0: v.vt = VT_EMPTY; break;
            case 1: v.vt = VT_NULL; break;
            case 2: v.vt = VT_I2; v.iVal = static_cast<SHORT>(in.word()); break;
            case 3: v.vt = VT_I4; v.lVal = static_cast<LONG>(in.word()); break;
            case 4: {
                // Any bit pattern of a double: NaNs, infinities, huge and tiny values.
                const uint64_t bits = (static_cast<uint64_t>(in.word()) << 32) | in.word();
                v.vt = VT_R8;
                std::memcpy(&v.dblVal, &bits, sizeof bits);
                break;
            }
            case 5: v.vt = VT_BOOL; v.boolVal = in.byte() & 1 ? VARIANT_TRUE : VARIANT_FALSE; break;
            case 6: v.vt = VT_BSTR; v.bstrVal = nvcom::allocBstr(in.text()); break;
            case 7: v.vt = VT_BSTR; v.bstrVal = nullptr; break;
            case 8: v.vt = VT_DISPATCH; v.pdispVal = m_object; if (m_object) m_object->AddRef(); break;
            case 9: v.vt = VT_DISPATCH; v.pdispVal = nullptr; break;
            case 10: v.vt = VT_UNKNOWN; v.punkVal = m_object; if (m_object) m_object->AddRef(); break;
            case 11: v.vt = VT_ERROR; v.scode = DISP_E_PARAMNOTFOUND; break;
            case 12: {
                SAFEARRAY* sa = SafeArrayCreateVector(VT_I2, static_cast<LONG>(in.byte()) - 2, in.byte() % 5);
                v.vt = VT_ARRAY | VT_I2;
                v.parray = sa;
                break;
            }
            case 13: v.vt = VT_UI1; v.bVal = in.byte(); break;
            case 14: v.vt = VT_R4; v.fltVal = static_cast<float>(static_cast<int32_t>(in.word())) / 3; break;
            default:
                // A type no member expects, carrying nothing to own.
                v.vt = static_cast<VARTYPE>(in.byte() & 0x3F);
                if (v.vt == VT_BSTR || v.vt == VT_DISPATCH || v.vt == VT_UNKNOWN) v.vt = VT_EMPTY;
                v.llVal = 0;
                break;
        }
    }

    IDispatch* m_object;
    VARIANT m_args[kMaxArgs];
    VARIANT m_variants[kMaxArgs];
    LONG m_longs[kMaxArgs] = {};
    double m_doubles[kMaxArgs] = {};
    BSTR m_texts[kMaxArgs];
    BSTR m_textsGiven[kMaxArgs];
    IDispatch* m_objects[kMaxArgs];
    IDispatch* m_objectsGiven[kMaxArgs];
};

// Makes calls on target from the input until it is used up (at most maxCalls). members: the
// target's table, whose dispatch ids the calls mostly name; skip: members no caller may reach
// with made-up values (null: none). object: a live object passed where an argument is an object.
inline void runCalls(IDispatch* target, const nvcom::DispatchTable& members, Input& in, IDispatch* object,
                     bool (*skip)(const nvcom::DispatchMember&), int maxCalls = 16) {
    for (int call = 0; call < maxCalls && in.more(); ++call) {
        const uint8_t pick = in.byte();
        DISPID id = static_cast<DISPID>(in.byte()) - 2;
        if (!members.members.empty() && pick < 240) {
            const nvcom::DispatchMember& m = members.members[pick % members.members.size()];
            if (skip && skip(m)) continue;
            id = m.dispid;
        }
        const WORD flags = static_cast<WORD>(in.byte() & 0x0F);
        const uint8_t shape = in.byte();
        const UINT count = shape % (CallArgs::kMaxArgs + 1);
        CallArgs args(object);
        for (UINT i = 0; i < count; ++i) args.make(i, in);
        DISPID names[2] = {DISPID_PROPERTYPUT, static_cast<DISPID>(in.byte()) - 8};
        DISPPARAMS p{};
        p.cArgs = count;
        p.rgvarg = (shape & 0x80) ? nullptr : args.data();
        switch ((shape >> 3) & 0x03) {
            case 0: break;
            case 1: p.cNamedArgs = 1; p.rgdispidNamedArgs = names; break;
            case 2: p.cNamedArgs = 1 + (in.byte() & 1); p.rgdispidNamedArgs = names + 2 - p.cNamedArgs; break;
            default: p.cNamedArgs = 1; p.rgdispidNamedArgs = nullptr; break;
        }
        nvcom::Variant result;
        EXCEPINFO ex{};
        constexpr UINT kUnset = 0xFFFFFFFF;
        UINT argErr = kUnset;
        const HRESULT hr = target->Invoke(id, GUID_NULL, 0, flags, &p, (shape & 0x40) ? nullptr : &result,
                                          (shape & 0x20) ? nullptr : &ex, &argErr);
        SysFreeString(ex.bstrSource);
        SysFreeString(ex.bstrDescription);
        SysFreeString(ex.bstrHelpFile);
        // A faulty argument is named inside the caller's own array.
        if (FAILED(hr) && argErr != kUnset && argErr >= count) __builtin_trap();
    }
}

}  // namespace dispfuzz
