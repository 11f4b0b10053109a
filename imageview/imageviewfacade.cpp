// The image view's members by dispatch id, as hosts call the control late-bound.
#include "imageview/DvImageView.h"
#include "imageview/classtable.h"
#include "imageview/tamsynui_ids.h"
#include "forms/dispatchfacade.h"

namespace tamsynui {

namespace {

// The stock properties' dispatch ids.
constexpr DISPID kDispBackColor = -501;
constexpr DISPID kDispBorderVisible = -519;
constexpr DISPID kDispFont = -512;
constexpr DISPID kDispForeColor = -513;
constexpr DISPID kDispNewRecord = 0x60020000;

// The one list of the control's members: the facade of every view calls through a copy of it,
// and the library describes IDvImageView from it.
const nvforms::DispatchFacadeBuilder<DvImageView>& imageViewMembers() {
    using V = DvImageView;
    static const nvforms::DispatchFacadeBuilder<V> members = nvforms::DispatchFacadeBuilder<V>()
        .method("NewRecord", kDispNewRecord, &V::NewRecord)
        .method("ClearRecords", 1, &V::ClearRecords)
        .method("Refresh", 2, &V::Refresh)
        .get("FilmstripMode", 3, &V::FilmstripMode)
        .put("FilmstripMode", 3, &V::setFilmstripMode)
        .get("ShowOverlay", 4, &V::ShowOverlay)
        .put("ShowOverlay", 4, &V::setShowOverlay)
        .method("DrawObjAdd", 5, &V::DrawObjAdd)
        .defaults({nvcom::Variant("")})
        .method("DrawObjRemove", 6, &V::DrawObjRemove)
        .method("DrawObjClear", 7, &V::DrawObjClear)
        .get("ShowCycleGraphics", 8, &V::ShowCycleGraphics)
        .put("ShowCycleGraphics", 8, &V::setShowCycleGraphics)
        .method("CycleReportFromMousePos", 9, &V::CycleReportFromMousePos)
        .method("SetFilmstripRecords", 0xA, &V::SetFilmstripRecords)
        .get("PassColor", 0xB, &V::PassColor)
        .put("PassColor", 0xB, &V::setPassColor)
        .get("FailColor", 0xC, &V::FailColor)
        .put("FailColor", 0xC, &V::setFailColor)
        .get("TopRecord", 0xD, &V::TopRecord)
        .put("TopRecord", 0xD, &V::setTopRecord)
        .get("Records", 0xE, &V::Records)
        .get("MaxRecords", 0xF, &V::MaxRecords)
        .put("MaxRecords", 0xF, &V::setMaxRecords)
        .get("Redraw", 0x10, &V::Redraw)
        .put("Redraw", 0x10, &V::setRedraw)
        .get("dvdc", 0x11, &V::dvdc)
        .get("ShowCycleText", 0x12, &V::ShowCycleText)
        .put("ShowCycleText", 0x12, &V::setShowCycleText)
        .get("ShowAcqTime", 0x13, &V::ShowAcqTime)
        .put("ShowAcqTime", 0x13, &V::setShowAcqTime)
        .get("GoodColor", 0x14, &V::GoodColor)
        .put("GoodColor", 0x14, &V::setGoodColor)
        .get("FairColor", 0x15, &V::FairColor)
        .put("FairColor", 0x15, &V::setFairColor)
        .get("PoorColor", 0x16, &V::PoorColor)
        .put("PoorColor", 0x16, &V::setPoorColor)
        .get("TopTextMode", 0x17, &V::TopTextMode)
        .put("TopTextMode", 0x17, &V::setTopTextMode)
        // The stock properties, each write before its read, as the interface lists them.
        .put("BackColor", kDispBackColor, &V::setBackColor)
        .get("BackColor", kDispBackColor, &V::BackColor)
        .put("BorderVisible", kDispBorderVisible, &V::setBorderVisible)
        .get("BorderVisible", kDispBorderVisible, &V::BorderVisible)
        .putRef("Font", kDispFont, &V::putRefFont)
        .put("Font", kDispFont, &V::putFont)
        .get("Font", kDispFont, &V::Font)
        .put("ForeColor", kDispForeColor, &V::setForeColor)
        .get("ForeColor", kDispForeColor, &V::ForeColor);
    return members;
}

}  // namespace

const nvcom::DispatchTable& ImageViewMemberTable() { return imageViewMembers().table(); }

nvforms::ComRef MakeImageViewFacade(DvImageView* view) {
    Server();  // the library that describes the facade's interface is known to the process
    return nvforms::DispatchFacadeBuilder<DvImageView>(imageViewMembers()).build(view, &IID_IDvImageView);
}

}  // namespace tamsynui
