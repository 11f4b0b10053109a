// The cycle report: every property of records that the camera simulator sends in each record form
// (legacy to current, both byte orders, buffer, stream and socket), the revision gates of the late
// fields, the averages, the embedded reports and how the record's buffers are handed on.
#include <functional>

#include "platform/registry/registry.h"
#include "tamsyn/IDvVerifyReport.h"
#include "tamsyn/tests/tamsyn_reports_testing.h"

using namespace tamsyntest;

namespace {

// A record whose every field holds a value of its own.
camsim::CycleRecord distinctRecord() {
    camsim::CycleRecord r;
    r.CountTrigger = 101;
    r.PID = 102;
    r.Passed = -1;
    r.LearnStatus = 2;
    r.LiveData = 1;
    r.CountRetries = 103;
    // The divisor of the averages that checkAll expects: 7001 / (7 - 1) = 1166 for TimeCycleAvg,
    // 7003 / 7 = 1000 for TimeDecodeAvg and 7004 / 7 = 1000 for TimeAcqAvg.
    r.CountCycle = 7;
    r.CountPassed = 104;
    r.CountLocated = 105;
    r.CountLocatedFail = 106;
    r.CountDecodes = 107;
    r.CountDecodeFail = 108;
    r.CountMatches = 109;
    r.CountMatchFail = 110;
    // 97.25 and the -1.5 below have exact binary forms, so checkAll can compare the floats with
    // EXPECT_EQ.
    r.ReadRate = 97.25f;
    r.ReadsPerMin = 111;
    r.ReadRateWorst = -1.5f;
    r.ReadsPerMinWorst = 112;
    r.CountAlarms = 113;
    r.CountOverrunTrigger = 114;
    r.CountOverrunDecode = 115;
    r.CountTimeoutAcq = 116;
    r.TimeCycle = 117;
    r.TimeCycleSum = 7001;
    r.TimeCycleMax = 118;
    r.TimeProcessing = 119;
    // A negative sum shows the rounding: integer division cuts toward zero, so -7002 / 7 gives
    // -1000.
    r.TimeProcessingSum = -7002;
    r.TimeProcessingMax = 120;
    r.TimeDecode = 121;
    r.TimeDecodeSum = 7003;
    r.TimeDecodeMax = 122;
    r.TimeAcq = 123;
    r.TimeAcqSum = 7004;
    r.TimeAcqMax = 124;
    r.MemAvail = 125;
    r.MemContig = 126;
    r.MemFragments = 127;
    r.PartQActive = -1;
    r.PartQMax = 128;
    r.PartQCurrentCount = 129;
    r.AcqQueueMax = 130;
    r.AcqQueueAvail = 131;
    r.setDecodeData("HELLO-42");
    r.setFormattedData("<HELLO>");
    r.SecureCamera = 132;
    r.SelectedLight = 133;
    r.SelectedLightName = "DOME";
    r.XLightChannels = 134;
    r.setPatternImage(9, 5);
    return r;
}

// Gives the value that a big-endian report returns for the asReceived rows: 101, or 0x00000065,
// becomes 0x65000000, which is 1694498816. The swap is done on the unsigned type and the result
// cast back, as the top bit may end up set.
LONG bswap(int32_t v) { return static_cast<LONG>(__builtin_bswap32(static_cast<uint32_t>(v))); }

// Ties a property's name, dispatch identifier and getter to the record member that it reports. One
// table thus serves the value check, the put test and the identifier test, and a property added to
// it is covered by all three.
struct LongProperty {
    const char* name;
    DISPID id;
    HRESULT (IDvCycleReport::*get)(LONG*);
    int32_t camsim::CycleRecord::*sent;
    bool asReceived;  // not converted in a big-endian report
};
// CountTrigger and CountRetries are the two rows with asReceived set. LONG properties with rules
// of their own, such as the averages, LearnStatus and the revision-gated light fields, are left
// out and checked one by one in checkAll.
const LongProperty kLongs[] = {
    {"PID", 1, &IDvCycleReport::get_PID, &camsim::CycleRecord::PID, false},
    {"CountCycle", 2, &IDvCycleReport::get_CountCycle, &camsim::CycleRecord::CountCycle, false},
    {"CountPassed", 3, &IDvCycleReport::get_CountPassed, &camsim::CycleRecord::CountPassed, false},
    {"CountDecodes", 4, &IDvCycleReport::get_CountDecodes, &camsim::CycleRecord::CountDecodes, false},
    {"CountMatches", 5, &IDvCycleReport::get_CountMatches, &camsim::CycleRecord::CountMatches, false},
    {"TimeCycle", 6, &IDvCycleReport::get_TimeCycle, &camsim::CycleRecord::TimeCycle, false},
    {"TimeDecode", 7, &IDvCycleReport::get_TimeDecode, &camsim::CycleRecord::TimeDecode, false},
    {"CountLocated", 12, &IDvCycleReport::get_CountLocated, &camsim::CycleRecord::CountLocated, false},
    {"CountAlarms", 13, &IDvCycleReport::get_CountAlarms, &camsim::CycleRecord::CountAlarms, false},
    {"TimeCycleMax", 15, &IDvCycleReport::get_TimeCycleMax, &camsim::CycleRecord::TimeCycleMax, false},
    {"TimeDecodeMax", 17, &IDvCycleReport::get_TimeDecodeMax, &camsim::CycleRecord::TimeDecodeMax, false},
    {"TimeAcq", 18, &IDvCycleReport::get_TimeAcq, &camsim::CycleRecord::TimeAcq, false},
    {"TimeAcqMax", 20, &IDvCycleReport::get_TimeAcqMax, &camsim::CycleRecord::TimeAcqMax, false},
    {"TimeProcessing", 21, &IDvCycleReport::get_TimeProcessing, &camsim::CycleRecord::TimeProcessing, false},
    {"TimeProcessingMax", 23, &IDvCycleReport::get_TimeProcessingMax, &camsim::CycleRecord::TimeProcessingMax, false},
    {"ReadsPerMin", 31, &IDvCycleReport::get_ReadsPerMin, &camsim::CycleRecord::ReadsPerMin, false},
    {"ReadsPerMinWorst", 33, &IDvCycleReport::get_ReadsPerMinWorst, &camsim::CycleRecord::ReadsPerMinWorst, false},
    {"CountOverrunTrigger", 34, &IDvCycleReport::get_CountOverrunTrigger, &camsim::CycleRecord::CountOverrunTrigger, false},
    {"CountOverrunDecode", 35, &IDvCycleReport::get_CountOverrunDecode, &camsim::CycleRecord::CountOverrunDecode, false},
    {"CountTimeoutAcq", 36, &IDvCycleReport::get_CountTimeoutAcq, &camsim::CycleRecord::CountTimeoutAcq, false},
    {"MemAvail", 37, &IDvCycleReport::get_MemAvail, &camsim::CycleRecord::MemAvail, false},
    {"MemContig", 38, &IDvCycleReport::get_MemContig, &camsim::CycleRecord::MemContig, false},
    {"MemFragments", 39, &IDvCycleReport::get_MemFragments, &camsim::CycleRecord::MemFragments, false},
    {"CountTrigger", 40, &IDvCycleReport::get_CountTrigger, &camsim::CycleRecord::CountTrigger, true},
    {"CountRetries", 41, &IDvCycleReport::get_CountRetries, &camsim::CycleRecord::CountRetries, true},
    {"PartQMax", 43, &IDvCycleReport::get_PartQMax, &camsim::CycleRecord::PartQMax, false},
    {"PartQCurrentCount", 44, &IDvCycleReport::get_PartQCurrentCount, &camsim::CycleRecord::PartQCurrentCount, false},
    {"CountLocatedFail", 45, &IDvCycleReport::get_CountLocatedFail, &camsim::CycleRecord::CountLocatedFail, false},
    {"CountDecodeFail", 46, &IDvCycleReport::get_CountDecodeFail, &camsim::CycleRecord::CountDecodeFail, false},
    {"CountMatchFail", 47, &IDvCycleReport::get_CountMatchFail, &camsim::CycleRecord::CountMatchFail, false},
    {"AcqQueueMax", 48, &IDvCycleReport::get_AcqQueueMax, &camsim::CycleRecord::AcqQueueMax, false},
    {"AcqQueueAvail", 49, &IDvCycleReport::get_AcqQueueAvail, &camsim::CycleRecord::AcqQueueAvail, false},
};

// The revision that a report shows for a record sent at the given one: 103100000 comes back as
// 103000000, and others come back unchanged. checkAll tests its gates against this stamped value.
LONG stamped(uint32_t revision) {
    return revision == 103100000 ? 103000000 : static_cast<LONG>(revision);
}

// Compares a report with the record that was sent: first the table's properties, then floats,
// flags and averages, then the gated fields, and last the three embedded reports. An ASSERT that
// fails here ends this function but not its caller's loop, so later cases still run.
void checkAll(IDvCycleReport* r, const camsim::CycleRecord& rec, uint32_t revision, bool big) {
    const std::string at = " @" + std::to_string(revision) + (big ? " BE" : "");
    for (const LongProperty& p : kLongs) {
        LONG v = 0;
        ASSERT_EQ((r->*p.get)(&v), S_OK) << p.name << at;
        const int32_t sent = rec.*(p.sent);
        EXPECT_EQ(v, big && p.asReceived ? bswap(sent) : sent) << p.name << at;
        Variant byName;
        // The late-bound value is compared with what the method gave, not with the sent one, so
        // this holds for the swapped rows too.
        ASSERT_EQ(nvcom::invokeByName(r, p.name, DISPATCH_PROPERTYGET, {}, &byName), S_OK) << p.name;
        EXPECT_EQ(byName.vt, VT_I4);
        EXPECT_EQ(byName.lVal, v) << p.name << " by name" << at;
    }
    float f = 0;
    r->get_ReadRate(&f);
    EXPECT_EQ(f, rec.ReadRate) << at;
    r->get_ReadRateWorst(&f);
    EXPECT_EQ(f, rec.ReadRateWorst) << at;
    // The flags are made into proper VARIANT_BOOL values: LiveData is sent as 1 and must read as
    // VARIANT_TRUE, which is -1.
    VARIANT_BOOL b = VARIANT_FALSE;
    r->get_Passed(&b);
    EXPECT_EQ(b, rec.Passed ? VARIANT_TRUE : VARIANT_FALSE) << at;
    r->get_LiveData(&b);
    EXPECT_EQ(b, rec.LiveData ? VARIANT_TRUE : VARIANT_FALSE) << at;
    r->get_PartQActive(&b);
    EXPECT_EQ(b, rec.PartQActive ? VARIANT_TRUE : VARIANT_FALSE) << at;
    r->get_LearnExecuted(&b);
    EXPECT_EQ(b, rec.LearnStatus >= 0 ? VARIANT_TRUE : VARIANT_FALSE) << at;
    LONG l = 0;
    r->get_LearnStatus(&l);
    // A negative status reads as 5, and LearnExecuted is then false; 0 and above pass through.
    EXPECT_EQ(l, rec.LearnStatus >= 0 ? rec.LearnStatus : 5) << at;

    const LONG n = rec.CountCycle;
    // The cycle average divides by one less than the count, so it needs at least two cycles; the
    // other three divide by the count itself and need one. Below that the result is 0, which also
    // keeps a zero divisor out.
    r->get_TimeCycleAvg(&l);
    EXPECT_EQ(l, n < 2 ? 0 : rec.TimeCycleSum / (n - 1)) << at;
    r->get_TimeDecodeAvg(&l);
    EXPECT_EQ(l, n < 1 ? 0 : rec.TimeDecodeSum / n) << at;
    r->get_TimeAcqAvg(&l);
    EXPECT_EQ(l, n < 1 ? 0 : rec.TimeAcqSum / n) << at;
    r->get_TimeProcessingAvg(&l);
    EXPECT_EQ(l, n < 1 ? 0 : rec.TimeProcessingSum / n) << at;

    // The fields of later revisions.
    const LONG version = stamped(revision);
    // A marker that the record does not use, so a refused read that wrote to the out value would
    // show.
    l = -77;
    if (version >= 104100000) {
        EXPECT_EQ(r->get_SelectedLight(&l), S_OK) << at;
        EXPECT_EQ(l, rec.SelectedLight) << at;
        EXPECT_EQ(r->get_SecureCamera(&l), S_OK) << at;
        EXPECT_EQ(l, rec.SecureCamera) << at;
    } else {
        EXPECT_EQ(r->get_SelectedLight(&l), E_FAIL) << at;
        EXPECT_EQ(l, -77) << "a refused read leaves the out value" << at;
        // SecureCamera behaves unlike SelectedLight: before 104100000 it succeeds and reads 0,
        // although the record was given 132.
        EXPECT_EQ(r->get_SecureCamera(&l), S_OK) << at;
        EXPECT_EQ(l, 0) << at;
    }
    // A pointer value that no real string has. On a refusal it is compared but not dereferenced,
    // and shows whether the get left the out pointer alone.
    BSTR name = reinterpret_cast<BSTR>(0x1);
    l = -77;
    if (version >= 104200000) {
        EXPECT_EQ(r->get_SelectedLightName(&name), S_OK) << at;
        EXPECT_EQ(str(name), rec.SelectedLightName) << at;
        EXPECT_EQ(r->get_XLightChannels(&l), S_OK) << at;
        EXPECT_EQ(l, rec.XLightChannels) << at;
    } else {
        EXPECT_EQ(r->get_SelectedLightName(&name), E_FAIL) << at;
        EXPECT_EQ(name, reinterpret_cast<BSTR>(0x1)) << at;
        EXPECT_EQ(r->get_XLightChannels(&l), E_FAIL) << at;
        EXPECT_EQ(l, -77) << at;
    }

    // The parts handed to the embedded reports.
    ComPtr<IDvDecodeReport> decode;
    ASSERT_EQ(r->get_ReportDecode(decode.put()), S_OK);
    ASSERT_TRUE(decode);
    BSTR text = nullptr;
    decode->get_DecodeData(&text);
    EXPECT_EQ(str(text), rec.decodeData) << at;
    decode->get_DecodeDataFormatted(&text);
    EXPECT_EQ(str(text), rec.formattedData) << at;
    ComPtr<IDvImageReport> image;
    ASSERT_EQ(r->get_ReportImage(image.put()), S_OK);
    ASSERT_TRUE(image);
    LONG w = 0, h = 0;
    image->get_Width(&w);
    image->get_Height(&h);
    EXPECT_EQ(w, rec.Width) << at;
    EXPECT_EQ(h, rec.Height) << at;
    SHORT px = -1;
    // The far corner depends on both the row length and the full buffer having arrived: in the 9
    // by 5 image, pixel (8, 4) is index 4 * 9 + 8 = 44, the last one.
    image->get_Pixel(rec.Width - 1, rec.Height - 1, &px);
    EXPECT_EQ(px, (*rec.image)[static_cast<size_t>(rec.Width * rec.Height - 1)]) << at;
    ComPtr<IDvVerifyReport> verify;
    ASSERT_EQ(r->get_VerifyReport(verify.put()), S_OK);
    ASSERT_TRUE(verify) << "a record without a block still has the generic report" << at;
    verify->get_CycleReportVersion(&l);
    EXPECT_EQ(l, version) << at;
}

class ReportsCycle : public Registered {};

}  // namespace

TEST_F(ReportsCycle, EveryPropertyOfEveryRecordFormReadsWhatTheCameraSent) {
    const camsim::CycleRecord rec = distinctRecord();
    struct Case {
        uint32_t revision;
        bool big;
        Road road;
        // 0 keeps the size that wire() sets; the legacy form is tried with two sizes.
        uint32_t legacySize;
    };
    // The fixed cases cover the legacy sizes and the socket road in both byte orders. The loop
    // below adds each other revision by buffer, and by stream in big-endian order where the
    // simulator allows it.
    std::vector<Case> cases = {{camsim::kRevisionLegacy, false, Road::Buffer, 684},
                               {camsim::kRevisionLegacy, false, Road::Stream, 676},
                               {104600000, false, Road::Socket, 0},
                               {104600000, true, Road::Socket, 0}};
    for (uint32_t revision : camsim::allRevisions()) {
        if (revision == camsim::kRevisionLegacy) continue;
        cases.push_back({revision, false, Road::Buffer, 0});
        if (camsim::bigEndianAllowed(revision)) cases.push_back({revision, true, Road::Stream, 0});
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "revision " << c.revision << (c.big ? " big-endian" : "") << " road "
                                        << static_cast<int>(c.road));
        camsim::WireOptions opt = wire(c.revision, c.big);
        if (c.legacySize) opt.legacySize = c.legacySize;
        ComPtr<IDvCycleReport> r = reportOf(rec, opt, c.road);
        ASSERT_TRUE(r);
        checkAll(r.get(), rec, c.revision, c.big);
    }
}

TEST_F(ReportsCycle, LightFieldsAreGatedByTheirRevisions) {
    camsim::CycleRecord rec = distinctRecord();
    rec.SelectedLightName = "ABCDEFGHIJKL";  // 12 characters: the field has no room for a NUL
    rec.verifyBlockRaw.reset();
    // The simulator keeps 11 characters and a NUL; a camera may fill all 12.
    CCycleReport* holder = readRecord(rec, wire(104200000));
    ASSERT_NE(holder, nullptr);
    // The holder's record is patched after reading and before attaching, because a longer name set
    // in the simulator would arrive cut to 11 characters. With all 12 bytes in use there is no
    // terminator, so the getter has to stop at the field's length.
    std::memcpy(holder->Record()->SelectedLightName, "ABCDEFGHIJKL", 12);
    ComPtr<IDvCycleReport> r = create<IDvCycleReport>(CLSID_DvCycleReport);
    ASSERT_EQ(r->_SetFromData(reinterpret_cast<LONG_PTR>(holder)), S_OK);
    holder->Release();
    BSTR name = nullptr;
    ASSERT_EQ(r->get_SelectedLightName(&name), S_OK);
    EXPECT_EQ(str(name), "ABCDEFGHIJKL");

    // A new report has revision 0: the late fields are refused, SecureCamera reads 0.
    ComPtr<IDvCycleReport> fresh = create<IDvCycleReport>(CLSID_DvCycleReport);
    LONG l = -1;
    EXPECT_EQ(fresh->get_SelectedLight(&l), E_FAIL);
    EXPECT_EQ(fresh->get_XLightChannels(&l), E_FAIL);
    EXPECT_EQ(fresh->get_SelectedLightName(&name), E_FAIL);
    EXPECT_EQ(fresh->get_SecureCamera(&l), S_OK);
    EXPECT_EQ(l, 0);
    // takeErrorInfo finds nothing, so a client that gets E_FAIL from these getters has the code
    // alone to go by.
    nvcom::ErrorDetails none;
    EXPECT_FALSE(nvcom::takeErrorInfo(&none)) << "the refusals carry no error text";
}

TEST_F(ReportsCycle, AveragesFollowTheCurrentFields) {
    ComPtr<IDvCycleReport> r = create<IDvCycleReport>(CLSID_DvCycleReport);
    camsim::CycleRecord rec = distinctRecord();
    struct Case {
        // cycleSum is divided by count - 1 and the one otherSum by count, since the decode,
        // acquisition and processing averages share a rule.
        LONG count, cycleSum, otherSum, cycleAvg, otherAvg;
    };
    // Count 1 gives no cycle average but 500 / 1 for the others; count 3 gives 10 / 2 = 5 and 10 /
    // 3 = 3; zero and negative counts give 0. With count 4 and sums of -10 the results are cut
    // toward zero: -10 / 3 = -3 and -10 / 4 = -2.
    const Case cases[] = {{1, 500, 500, 0, 500}, {3, 10, 10, 5, 3}, {0, 10, 10, 0, 0}, {-4, 10, 10, 0, 0},
                          {4, -10, -10, -3, -2}};
    for (const Case& c : cases) {
        rec.CountCycle = c.count;
        rec.TimeCycleSum = c.cycleSum;
        rec.TimeDecodeSum = rec.TimeAcqSum = rec.TimeProcessingSum = c.otherSum;
        ComPtr<IDvCycleReport> got = reportOf(rec);
        LONG l = 0;
        got->get_TimeCycleAvg(&l);
        EXPECT_EQ(l, c.cycleAvg) << c.count;
        got->get_TimeDecodeAvg(&l);
        EXPECT_EQ(l, c.otherAvg) << c.count;
        got->get_TimeAcqAvg(&l);
        EXPECT_EQ(l, c.otherAvg) << c.count;
        got->get_TimeProcessingAvg(&l);
        EXPECT_EQ(l, c.otherAvg) << c.count;
    }
    // A put of the count changes the averages; the sums stay.
    ComPtr<IDvCycleReport> got = reportOf(rec);  // count 4, sums -10
    // rec still holds the last case, so the sums are -10: with 11 cycles the cycle average is -10
    // / 10 = -1 and the decode average is -10 / 11, which cuts to 0.
    ASSERT_EQ(got->put_CountCycle(11), S_OK);
    LONG l = 0;
    got->get_TimeCycleAvg(&l);
    EXPECT_EQ(l, -1);
    got->get_TimeDecodeAvg(&l);
    EXPECT_EQ(l, 0);
}

TEST_F(ReportsCycle, PutsOverwriteTheReportsCopy) {
    ComPtr<IDvCycleReport> r = reportOf(distinctRecord());
    for (const LongProperty& p : kLongs) {
        // Each property gets a value of its own that the record did not hold, such as -5001 for
        // PID.
        Variant v(static_cast<LONG>(-5000 - p.id));
        ASSERT_EQ(nvcom::invokeByName(r.get(), p.name, DISPATCH_PROPERTYPUT, {v}, nullptr), S_OK) << p.name;
    }
    // Reading starts after the last put, so a put that also hit another table property would show
    // here. The puts went by name and the gets go by method, so both must reach the same field.
    for (const LongProperty& p : kLongs) {
        LONG got = 0;
        (r.get()->*p.get)(&got);
        EXPECT_EQ(got, -5000 - p.id) << p.name;
    }
    ASSERT_EQ(r->put_ReadRate(12.5f), S_OK);
    float f = 0;
    r->get_ReadRate(&f);
    EXPECT_EQ(f, 12.5f);
    ASSERT_EQ(r->put_Passed(VARIANT_FALSE), S_OK);
    VARIANT_BOOL b = VARIANT_TRUE;
    r->get_Passed(&b);
    EXPECT_EQ(b, VARIANT_FALSE);
    ASSERT_EQ(r->put_PartQActive(VARIANT_TRUE), S_OK);
    r->get_PartQActive(&b);
    EXPECT_EQ(b, VARIANT_TRUE);

    // Learn state: a negative field means no learn run.
    camsim::CycleRecord rec = distinctRecord();
    // The rows are the field, LearnExecuted and LearnStatus: -1 gives false and 5, while 0 counts
    // as a run and reads back as 0.
    for (auto [field, executed, status] : {std::tuple{-1, VARIANT_FALSE, 5}, {2, VARIANT_TRUE, 2}, {0, VARIANT_TRUE, 0}}) {
        rec.LearnStatus = field;
        ComPtr<IDvCycleReport> x = reportOf(rec);
        x->get_LearnExecuted(&b);
        EXPECT_EQ(b, executed) << field;
        LONG l = -9;
        x->get_LearnStatus(&l);
        EXPECT_EQ(l, status) << field;
    }
}

TEST_F(ReportsCycle, CommentUserDataAndTagAreTheClientsOwn) {
    ComPtr<IDvCycleReport> r = create<IDvCycleReport>(CLSID_DvCycleReport);
    BSTR t = reinterpret_cast<BSTR>(0x1);
    ASSERT_EQ(r->get_Comment(&t), S_OK);
    EXPECT_EQ(t, nullptr);
    // The byte 0xE9 lies outside ASCII and has to survive the trip to a BSTR and back.
    nvcom::Bstr text("line \xE9 one");
    ASSERT_EQ(r->put_Comment(text), S_OK);
    ASSERT_EQ(r->get_Comment(&t), S_OK);
    EXPECT_NE(t, text.get()) << "a copy";
    EXPECT_EQ(str(t), "line \xE9 one");
    nvcom::Bstr empty("");
    ASSERT_EQ(r->put_Comment(empty), S_OK);
    ASSERT_EQ(r->get_Comment(&t), S_OK);
    EXPECT_EQ(t, nullptr) << "an empty text reads as null";
    ASSERT_EQ(r->put_UserData(nvcom::Bstr("ud")), S_OK);
    ASSERT_EQ(r->put_UserData(nullptr), S_OK);
    ASSERT_EQ(r->get_UserData(&t), S_OK);
    EXPECT_EQ(t, nullptr);
    ASSERT_EQ(r->put_UserData(nvcom::Bstr("kept")), S_OK);
    r->get_UserData(&t);
    EXPECT_EQ(str(t), "kept");

    Variant tag;
    tag.vt = VT_EMPTY;
    ASSERT_EQ(r->get_Tag(&tag), S_OK);
    EXPECT_EQ(tag.vt, VT_EMPTY);
    Variant obj(static_cast<IDispatch*>(r.get()));
    Variant number(static_cast<LONG>(77));
    ASSERT_EQ(r->put_Tag(number), S_OK);
    Variant back;
    ASSERT_EQ(r->get_Tag(&back), S_OK);
    EXPECT_EQ(back.vt, VT_I4);
    EXPECT_EQ(back.lVal, 77);
    // The tag takes the type of what is put: the number 77 stays VT_I4, and this text replaces it
    // as VT_BSTR without conversion.
    ASSERT_EQ(nvcom::invokeByName(r.get(), "Tag", DISPATCH_PROPERTYPUT, {Variant("tagged")}, nullptr), S_OK);
    Variant byName;
    ASSERT_EQ(nvcom::invokeByName(r.get(), "Tag", DISPATCH_PROPERTYGET, {}, &byName), S_OK);
    EXPECT_EQ(byName.vt, VT_BSTR);
    EXPECT_EQ(nvcom::toString(byName.bstrVal), "tagged");
}

TEST_F(ReportsCycle, TheRecordsBlockChoosesTheVerificationClass) {
    struct Case {
        int32_t flag, type;
        const IID* own;  // null: the generic class
    };
    // The flag decides first: with flag 0 the generic class is made even for type 5, though
    // get_ReportType still gives 5. Flags 2 and 3 work like 1, and the type then selects the
    // class.
    const Case cases[] = {{0, 0, nullptr},
                          {0, 5, nullptr},
                          {1, 1, &IID_IDvVerifyReportAIM},
                          {1, 2, &IID_IDvVerifyReportANSI},
                          {2, 3, &IID_IDvVerifyReportIAQG},
                          {1, 4, &IID_IDvVerifyReportDPM},
                          {3, 5, &IID_IDvVerifyReportISO},
                          {1, 6, &IID_IDvVerifyReportISOAIM}};
    // Checked for the generic rows: such a report must answer none of these interfaces.
    const IID* standards[] = {&IID_IDvVerifyReportAIM, &IID_IDvVerifyReportANSI, &IID_IDvVerifyReportIAQG,
                              &IID_IDvVerifyReportQELS, &IID_IDvVerifyReportISO, &IID_IDvVerifyReportISOAIM};
    for (const Case& c : cases) {
        camsim::CycleRecord rec = camsim::sampleRecord(c.type >= 1 && c.type <= 6 ? c.type : 0);
        rec.VerifyFlag = c.flag;
        rec.VerifyType = c.type;
        ComPtr<IDvCycleReport> r = reportOf(rec);
        ComPtr<IDvVerifyReport> v;
        ASSERT_EQ(r->get_VerifyReport(v.put()), S_OK);
        ASSERT_TRUE(v) << c.flag << "/" << c.type;
        LONG t = -1;
        v->get_ReportType(&t);
        EXPECT_EQ(t, c.type);
        ComPtr<IUnknown> q;
        if (c.own) {
            EXPECT_EQ(v->QueryInterface(*c.own, q.putVoid()), S_OK) << c.type;
        } else {
            for (const IID* s : standards) EXPECT_EQ(v->QueryInterface(*s, q.putVoid()), E_NOINTERFACE) << c.type;
        }
    }
    // A flagged block of an unknown type: nothing is made, and a report that exists stays.
    camsim::CycleRecord unknown = camsim::sampleRecord(0);
    unknown.VerifyFlag = 1;
    unknown.VerifyType = 9;
    ComPtr<IDvCycleReport> r = reportOf(unknown);
    ComPtr<IDvVerifyReport> v = reinterpret_cast<IDvVerifyReport*>(0);
    ASSERT_EQ(r->get_VerifyReport(v.put()), S_OK);
    EXPECT_FALSE(v);

    ComPtr<IDvCycleReport> again = reportOf(camsim::sampleRecord(camsim::kVerifyAIM));
    ComPtr<IDvVerifyReport> before;
    // Keeping this reference alive makes the later comparison sound: the address cannot be freed
    // and used again for a new object.
    again->get_VerifyReport(before.put());
    CCycleReport* holder = readRecord(unknown, wire(104600000));
    // Type 9 does not select a class, so the AIM report made before is kept and refilled; its type
    // then reads 9 although the object is the same.
    ASSERT_EQ(again->_SetFromData(reinterpret_cast<LONG_PTR>(holder)), S_OK);
    holder->Release();
    ComPtr<IDvVerifyReport> after;
    again->get_VerifyReport(after.put());
    EXPECT_TRUE(nvcom::sameObject(before.get(), after.get()));
    LONG t = 0;
    after->get_ReportType(&t);
    EXPECT_EQ(t, 9) << "it is filled from the new record all the same";
}

TEST_F(ReportsCycle, AttachingTwiceReusesTheEmbeddedReportsAndAnEmptyHolderIsRefused) {
    camsim::CycleRecord first = distinctRecord();
    first.VerifyFlag = 1;
    first.VerifyType = camsim::kVerifyAIM;
    CCycleReport* holder = readRecord(first, wire(104600000));
    ComPtr<IDvCycleReport> r = create<IDvCycleReport>(CLSID_DvCycleReport);
    ComPtr<IDvImageReport> imageBefore;
    ComPtr<IDvDecodeReport> decodeBefore;
    // Taken before any record is attached, so the comparisons below show that a client's pointers
    // go on serving the same objects with the new data.
    r->get_ReportImage(imageBefore.put());
    r->get_ReportDecode(decodeBefore.put());
    ASSERT_TRUE(imageBefore && decodeBefore) << "made at construction";
    ComPtr<IDvVerifyReport> none;
    r->get_VerifyReport(none.put());
    EXPECT_FALSE(none) << "no verification report before a record";

    // Attaching takes the record out of the holder but leaves the holder itself to the caller, who
    // still has to release it.
    ASSERT_EQ(r->_SetFromData(reinterpret_cast<LONG_PTR>(holder)), S_OK);
    EXPECT_EQ(r->_SetFromData(reinterpret_cast<LONG_PTR>(holder)), E_POINTER) << "the holder is empty now";
    holder->Release();
    EXPECT_EQ(r->_SetFromData(0), E_POINTER);
    ComPtr<IDvVerifyReport> v1;
    r->get_VerifyReport(v1.put());

    camsim::CycleRecord second = distinctRecord();
    second.PID = 999;
    second.setDecodeData("SECOND");
    second.setPatternImage(3, 2, 7);
    second.VerifyFlag = 1;
    second.VerifyType = camsim::kVerifyANSI;
    // An older revision and another standard than the first record, so both the gate and the
    // verification class have to follow the second one.
    holder = readRecord(second, wire(104100000));
    ASSERT_EQ(r->_SetFromData(reinterpret_cast<LONG_PTR>(holder)), S_OK);
    holder->Release();
    ComPtr<IDvImageReport> imageAfter;
    ComPtr<IDvDecodeReport> decodeAfter;
    ComPtr<IDvVerifyReport> v2;
    r->get_ReportImage(imageAfter.put());
    r->get_ReportDecode(decodeAfter.put());
    r->get_VerifyReport(v2.put());
    EXPECT_TRUE(nvcom::sameObject(imageBefore.get(), imageAfter.get()));
    EXPECT_TRUE(nvcom::sameObject(decodeBefore.get(), decodeAfter.get()));
    EXPECT_FALSE(nvcom::sameObject(v1.get(), v2.get())) << "a new standard's report replaces the old one";
    EXPECT_TRUE(v2.as<IDvVerifyReportANSI>());
    LONG l = 0;
    r->get_PID(&l);
    EXPECT_EQ(l, 999);
    BSTR text = nullptr;
    decodeAfter->get_DecodeData(&text);
    EXPECT_EQ(str(text), "SECOND");
    imageAfter->get_Width(&l);
    EXPECT_EQ(l, 3);
    SHORT px = 0;
    // The corner of the 3 by 2 image: 1 * 3 + 2 = 5 in the sent pixels.
    imageAfter->get_Pixel(2, 1, &px);
    EXPECT_EQ(px, (*second.image)[5]);
    // 104100000 lies below the 104200000 that the name needs; the first record's 104600000 would
    // have allowed it.
    EXPECT_EQ(r->get_SelectedLightName(&text), E_FAIL) << "the revision is the new record's";
}

TEST_F(ReportsCycle, EmbeddedReportsCanBeReplacedOrCleared) {
    ComPtr<IDvCycleReport> r = create<IDvCycleReport>(CLSID_DvCycleReport);
    ComPtr<IDvDecodeReport> decode;
    ASSERT_EQ(r->put_ReportDecode(nullptr), S_OK);
    ASSERT_EQ(r->get_ReportDecode(decode.put()), S_OK);
    EXPECT_FALSE(decode);
    // An object that is no decode report leaves the slot empty.
    ComPtr<IDvImageReport> image = create<IDvImageReport>(CLSID_DvImageReport);
    // The cast passes an image report under the wrong static type. The put returns S_OK all the
    // same, so success does not mean that the object was taken.
    ASSERT_EQ(r->put_ReportDecode(reinterpret_cast<IDvDecodeReport*>(image.get())), S_OK);
    ASSERT_EQ(r->get_ReportDecode(decode.put()), S_OK);
    EXPECT_FALSE(decode);
    ASSERT_EQ(r->put_ReportImage(image.get()), S_OK);
    ComPtr<IDvImageReport> got;
    r->get_ReportImage(got.put());
    EXPECT_TRUE(nvcom::sameObject(got.get(), image.get()));
    // The slot is emptied first, so the late-bound put by reference has to set it itself for the
    // check to pass.
    ASSERT_EQ(r->put_ReportImage(nullptr), S_OK);
    ASSERT_EQ(nvcom::invokeByName(r.get(), "ReportImage", DISPATCH_PROPERTYPUTREF, {Variant(static_cast<IDispatch*>(image.get()))},
                                  nullptr),
              S_OK);
    r->get_ReportImage(got.put());
    EXPECT_TRUE(nvcom::sameObject(got.get(), image.get()));
    // A report that has had no record has an empty verification slot, and a client can fill it
    // with an object of its own.
    ComPtr<IDvVerifyReport> generic = create<IDvVerifyReport>(CLSID_DvVerifyReport);
    ASSERT_EQ(r->put_VerifyReport(generic.get()), S_OK);
    ComPtr<IDvVerifyReport> v;
    r->get_VerifyReport(v.put());
    EXPECT_TRUE(nvcom::sameObject(v.get(), generic.get()));

    // Attaching a record makes what is missing again.
    ASSERT_EQ(r->put_ReportImage(nullptr), S_OK);
    CCycleReport* holder = readRecord(distinctRecord(), wire(104600000));
    ASSERT_EQ(r->_SetFromData(reinterpret_cast<LONG_PTR>(holder)), S_OK);
    holder->Release();
    r->get_ReportImage(got.put());
    r->get_ReportDecode(decode.put());
    ASSERT_TRUE(got && decode);
    LONG w = 0;
    got->get_Width(&w);
    EXPECT_EQ(w, 9);
}

TEST_F(ReportsCycle, ConstructionFailsWithItsTextWhenAnEmbeddedReportCannotBeMade) {
    struct Case {
        const CLSID* missing;
        const char* text;
    };
    // In the second round the image report can be made and the decode report cannot, so each text
    // names its own failing step.
    const Case cases[] = {{&CLSID_DvImageReport, "Could not create embedded ImageReport object"},
                          {&CLSID_DvDecodeReport, "Could not create embedded DecodeReport object"}};
    for (const Case& c : cases) {
        // Each round starts from a full registration, which brings back the class key deleted by
        // the round before.
        ASSERT_EQ(nvcom::callModuleEntry(modulePath(), "DllRegisterServer"), S_OK);
        ASSERT_EQ(RegDeleteTree(HKEY_CLASSES_ROOT, ("CLSID\\" + nvcom::guidToString(*c.missing)).c_str()), ERROR_SUCCESS);
        ComPtr<IDvCycleReport> r;
        // The code for the unregistered embedded class reaches the caller, and no object is handed
        // out; the text is still there to be read afterwards.
        EXPECT_EQ(nvcom::createByClsid(CLSID_DvCycleReport, &r), REGDB_E_CLASSNOTREG);
        EXPECT_FALSE(r);
        std::string source;
        GUID guid{};
        EXPECT_EQ(lastError(&source, &guid), c.text);
        EXPECT_EQ(source, "Tamsyn.DvCycleReport.1");
        EXPECT_EQ(guid, IID_IDvCycleReport);
    }
}

TEST_F(ReportsCycle, DispatchIdentifiersAndErrorInformation) {
    ComPtr<IDvCycleReport> r = create<IDvCycleReport>(CLSID_DvCycleReport);
    // With the table's rows these cover the identifiers 1 to 54 with no gap and no repeat.
    const std::pair<const char*, DISPID> others[] = {
        {"ReportDecode", 8}, {"ReportImage", 9}, {"_SetFromData", 10}, {"Passed", 11}, {"TimeCycleAvg", 14},
        {"TimeDecodeAvg", 16}, {"TimeAcqAvg", 19}, {"TimeProcessingAvg", 22}, {"Comment", 24}, {"UserData", 25},
        {"Tag", 26}, {"LiveData", 27}, {"LearnExecuted", 28}, {"LearnStatus", 29}, {"ReadRate", 30},
        {"ReadRateWorst", 32}, {"PartQActive", 42}, {"VerifyReport", 50}, {"SelectedLight", 51},
        {"SecureCamera", 52}, {"SelectedLightName", 53}, {"XLightChannels", 54}};
    auto idOf = [&](const char* n) {
        DISPID id = -99;
        r->GetIDsOfNames(GUID_NULL, &n, 1, 0, &id);
        return id;
    };
    for (const LongProperty& p : kLongs) EXPECT_EQ(idOf(p.name), p.id) << p.name;
    for (auto [n, id] : others) EXPECT_EQ(idOf(n), id) << n;
    ComPtr<ISupportErrorInfo> sei = r.as<ISupportErrorInfo>();
    ASSERT_TRUE(sei);
    EXPECT_EQ(sei->InterfaceSupportsErrorInfo(IID_IDvCycleReport), S_OK);
    EXPECT_EQ(sei->InterfaceSupportsErrorInfo(IID_IDvDecodeReport), S_FALSE);
    // The late-bound get of a refused field fails as the method does.
    Variant v;
    // The new report has no record, so its revision is 0 and below the field's gate.
    EXPECT_EQ(nvcom::invokeByName(r.get(), "XLightChannels", DISPATCH_PROPERTYGET, {}, &v), E_FAIL);
}
