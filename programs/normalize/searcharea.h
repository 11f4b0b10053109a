// SearchArea: the rectangle the utility measures, as a drawing object of the image view. The view
// draws it (a solid outline in its colour), draws a green handle on each corner and lets the user
// drag the corners or the whole rectangle; the bounds and their rules live in SearchBounds.
//
// The property lets raise OnResize with the bounds after the change (a bound outside the 16-bit
// range is refused with the overflow error and changes nothing). The view reaches the object
// through the two drawing interfaces' own slots; the object is not reachable by name.
#pragma once

#include <QObject>

#include "imageview/IDvDC.h"
#include "imageview/IDvDrawObj.h"
#include "platform/com/object.h"
#include "platform/com/propout.h"
#include "programs/normalize/searchbounds.h"

namespace normalize {

class SearchArea : public QObject, public nvcom::ComObjectRoot, public IDvDrawObj, public IDvDrawHandles {
    Q_OBJECT
public:
    NV_COM_MAP_BEGIN(SearchArea)
        NV_COM_ENTRY(IDvDrawObj)
        NV_COM_ENTRY_VIA(IDispatch, IDvDrawObj)
        NV_COM_ENTRY(IDvDrawHandles)
    NV_COM_MAP_END()

    // A new instance; the drawing interface holds its one reference.
    static nvcom::ComPtr<IDvDrawObj> create(SearchArea** object);

    // The class's own members, in their order.
    HRESULT get_Color(LONG* pVal) { return nvcom::outValue(static_cast<LONG>(m_bounds.Color()), pVal); }
    HRESULT put_Color(LONG value);
    HRESULT get_Left(LONG* pVal) { return nvcom::outValue(static_cast<LONG>(m_bounds.Left()), pVal); }
    HRESULT put_Left(LONG value) { return putEdge(SearchBounds::Edge::Left, value); }
    HRESULT get_Top(LONG* pVal) { return nvcom::outValue(static_cast<LONG>(m_bounds.Top()), pVal); }
    HRESULT put_Top(LONG value) { return putEdge(SearchBounds::Edge::Top, value); }
    HRESULT get_Right(LONG* pVal) { return nvcom::outValue(static_cast<LONG>(m_bounds.Right()), pVal); }
    HRESULT put_Right(LONG value) { return putEdge(SearchBounds::Edge::Right, value); }
    HRESULT get_Bottom(LONG* pVal) { return nvcom::outValue(static_cast<LONG>(m_bounds.Bottom()), pVal); }
    HRESULT put_Bottom(LONG value) { return putEdge(SearchBounds::Edge::Bottom, value); }
    void ClampBounds() { m_bounds.ClampBounds(); }

    const SearchBounds& bounds() const { return m_bounds; }

    // IDvDrawHandles
    HRESULT GetHandle(LONG index, double* x, double* y, LONG* flags) override;
    HRESULT MoveHandleTo(LONG index, double x, double y) override;
    HRESULT MoveRelative(double x, double y) override;
    HRESULT get_NumHandles(LONG* pVal) override;
    HRESULT DrawHandle(IDvDC* dvdcIn, LONG index) override;
    HRESULT PointIsInside(double x, double y, VARIANT_BOOL* bInside) override;
    // IDvDrawObj
    HRESULT Draw(IDvDC* dvdc) override;

    // IDispatch: no type information and no members by name.
    HRESULT GetTypeInfoCount(UINT* pctinfo) override { return nvcom::outValue(UINT{0}, pctinfo); }
    HRESULT GetTypeInfo(UINT, LCID, ITypeInfo** pp) override;
    HRESULT GetIDsOfNames(REFIID, const char**, UINT, LCID, DISPID*) override { return DISP_E_UNKNOWNNAME; }
    HRESULT Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) override {
        return DISP_E_MEMBERNOTFOUND;
    }

signals:
    void OnResize(int left, int top, int right, int bottom);

private:
    HRESULT putEdge(SearchBounds::Edge edge, LONG value);
    void resized();

    SearchBounds m_bounds;
};

}  // namespace normalize
