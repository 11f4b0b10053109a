// The decode report and the older verification values it holds, from records the camera
// simulator sends, and the texts, arrays and flags a client may change.
#include "tamsyn/tests/tamsyn_reports_testing.h"

using namespace tamsyntest;

namespace {

// Values that share a kind differ from one another, so a getter that read its neighbour's field
// would return a wrong number. The flags mix -1, 0 and 1 because the tests check how each of them
// reads as a boolean.
camsim::CycleRecord decodeRecord() {
    camsim::CycleRecord r;
    r.DecodePassed = -1;
    r.Located = 1;
    r.Decoded = 0;
    r.MatchState = 0;
    r.SearchLeft = 11;
    r.SearchTop = 12;
    r.SearchRight = 613;
    r.SearchBottom = 414;
    const int32_t corners[8] = {101, 102, 201, 202, 301, 302, 401, 402};
    std::copy(corners, corners + 8, r.SymbolCorners);
    r.VerificationType = 1;
    // Runs in step with fields below: aim[i] goes to *fields[i], so 77 lands in Contrast and 88 in
    // UECValue. The test that reads the values back repeats this order, so the lists must change
    // together.
    const int32_t aim[11] = {4, 3, 77, 2, 15, 1, -20, 25, 0, 6, 88};
    int32_t* fields[11] = {&r.OverallGrade, &r.GradeContrast, &r.Contrast, &r.GradeAxialNu, &r.AIMAxialNonuniformity,
                           &r.GradePrintGrowth, &r.AIMPrintGrowthX, &r.AIMPrintGrowthY, &r.GradeErrorCorrection,
                           &r.NumErrorBits, &r.UECValue};
    for (int i = 0; i < 11; ++i) *fields[i] = aim[i];
    // The explicit length keeps 8 of the literal's 9 characters, so the stored text ends in
    // "-dat". The two bytes above 0x7F show whether the text passes through a character conversion
    // on its way.
    r.setDecodeData(std::string("AB\xE9\xFF-data", 8));
    r.setFormattedData("[AB-data]");
    r.FormattedOutputEnabled = -1;
    r.DecodeFailCode = -42;
    r.DecodeFailString = "no quiet zone \xB5";
    return r;
}

// Builds a cycle report from the record and returns only its decode part; the local cycle
// reference ends with the call. Pass keep when the test has to attach another record to the same
// cycle report later. The result is empty if no cycle report could be made.
ComPtr<IDvDecodeReport> decodeOf(const camsim::CycleRecord& rec, ComPtr<IDvCycleReport>* keep = nullptr) {
    ComPtr<IDvCycleReport> cycle = reportOf(rec);
    ComPtr<IDvDecodeReport> d;
    if (cycle) cycle->get_ReportDecode(d.put());
    if (keep) *keep = cycle;
    return d;
}

// Flattens the array in memory order, which for two dimensions means that the first index runs
// fastest.
std::vector<LONG> longs(SAFEARRAY* psa) { return elements<LONG>(psa); }

class ReportsDecode : public Registered {};

}  // namespace

TEST_F(ReportsDecode, EveryPropertyReadsTheRecordsDecodePart) {
    const camsim::CycleRecord rec = decodeRecord();
    // Little-endian records come in by the buffer road and big-endian ones by the stream road, and
    // both must give the same values, except for VerificationType.
    for (bool big : {false, true}) {
        SCOPED_TRACE(big ? "big-endian" : "little-endian");
        ComPtr<IDvCycleReport> cycle = reportOf(rec, wire(104600000, big), big ? Road::Stream : Road::Buffer);
        ComPtr<IDvDecodeReport> d;
        ASSERT_EQ(cycle->get_ReportDecode(d.put()), S_OK);
        ASSERT_TRUE(d);
        cycle.reset();  // the decode report keeps its part
        // Starts as true because Decoded is expected to be false: a getter that left its output
        // untouched would fail here.
        VARIANT_BOOL b = VARIANT_TRUE;
        d->get_Decoded(&b);
        EXPECT_EQ(b, VARIANT_FALSE);
        d->get_Passed(&b);
        EXPECT_EQ(b, VARIANT_TRUE) << "-1 is true";
        d->get_Located(&b);
        EXPECT_EQ(b, VARIANT_TRUE);
        // MatchState 0 means that the match ran and failed, so Matched is false while
        // MatchExecuted is true.
        d->get_Matched(&b);
        EXPECT_EQ(b, VARIANT_FALSE);
        d->get_MatchExecuted(&b);
        EXPECT_EQ(b, VARIANT_TRUE);
        d->get_FormattedOutputEnabled(&b);
        EXPECT_EQ(b, VARIANT_TRUE);
        LONG l = 0;
        d->get_DecodeDataLen(&l);
        EXPECT_EQ(l, 8);
        d->get_DecodeDataFormattedLen(&l);
        EXPECT_EQ(l, 9);
        d->get_DecodeFailCode(&l);
        EXPECT_EQ(l, -42);
        d->get_VerificationType(&l);
        // This field is not byte-swapped: a 1 sent big-endian reads as 0x01000000, which is
        // 16777216. The older verification values are still handed out further down, so a type
        // need not be exactly 1 for that.
        EXPECT_EQ(l, big ? static_cast<LONG>(__builtin_bswap32(1)) : 1) << "carried as received";
        BSTR t = nullptr;
        d->get_DecodeData(&t);
        EXPECT_EQ(str(t), std::string("AB\xE9\xFF-data", 8)) << "8-bit text travels unchanged";
        d->get_DecodeDataFormatted(&t);
        EXPECT_EQ(str(t), "[AB-data]");
        d->get_DecodeFailString(&t);
        EXPECT_EQ(str(t), "no quiet zone \xB5");

        SAFEARRAY* bytes = nullptr;
        // The array holds the formatted text, not the raw decode data: 9 bytes of "[AB-data]"
        // instead of the 8 bytes behind get_DecodeData.
        ASSERT_EQ(d->DecodeDataAsArray(&bytes), S_OK);
        ASSERT_NE(bytes, nullptr);
        VARTYPE vt = 0;
        SafeArrayGetVartype(bytes, &vt);
        EXPECT_EQ(vt, VT_UI1);
        const std::vector<BYTE> got = elements<BYTE>(bytes);
        EXPECT_EQ(std::string(got.begin(), got.end()), "[AB-data]");
        SafeArrayDestroy(bytes);

        // Corners as a 4 x 2 array: (i, 0) X and (i, 1) Y, so X0..X3 then Y0..Y3 in memory.
        SAFEARRAY* pos = nullptr;
        ASSERT_EQ(d->SymbolPosition(&pos), S_OK);
        ASSERT_EQ(SafeArrayGetDim(pos), 2u);
        // The lower bounds start at -1 so that the expected 0 must really have been written.
        // SafeArray dimensions are numbered from 1 in these calls, while the element indices start
        // at 0.
        LONG ub1 = 0, ub2 = 0, lb1 = -1, lb2 = -1;
        SafeArrayGetUBound(pos, 1, &ub1);
        SafeArrayGetUBound(pos, 2, &ub2);
        SafeArrayGetLBound(pos, 1, &lb1);
        SafeArrayGetLBound(pos, 2, &lb2);
        EXPECT_EQ(ub1, 3);
        EXPECT_EQ(ub2, 1);
        EXPECT_EQ(lb1, 0);
        EXPECT_EQ(lb2, 0);
        EXPECT_EQ(longs(pos), (std::vector<LONG>{101, 201, 301, 401, 102, 202, 302, 402}));
        // Corner 2, column 1 is the Y of the third corner. In memory that is element 2 + 1 * 4 = 6
        // of the list above, which is 302.
        const LONG idx[2] = {2, 1};
        LONG y2 = 0;
        SafeArrayGetElement(pos, idx, &y2);
        EXPECT_EQ(y2, 302);
        SAFEARRAY* again = nullptr;
        ASSERT_EQ(d->SymbolPosition(&again), S_OK);
        // The first array must still exist here: had it been destroyed already, the second could
        // get the same address and the comparison would prove nothing.
        EXPECT_NE(again, pos) << "each call returns the caller's own copy";
        SafeArrayDestroy(pos);
        SafeArrayDestroy(again);

        SAFEARRAY* roi = nullptr;
        ASSERT_EQ(d->SymbolSearchROI(&roi), S_OK);
        // The array pairs its values by axis, while SymbolSearchROIGet below returns left, top,
        // right, bottom. Code that moves from one to the other must swap the two middle values.
        EXPECT_EQ(longs(roi), (std::vector<LONG>{11, 613, 12, 414})) << "left, right, top, bottom";
        SafeArrayDestroy(roi);
        LONG left = 0, top = 0, right = 0, bottom = 0;
        ASSERT_EQ(d->SymbolSearchROIGet(&left, &top, &right, &bottom), S_OK);
        EXPECT_EQ(std::vector<LONG>({left, top, right, bottom}), (std::vector<LONG>{11, 12, 613, 414}));

        ComPtr<IDvVerificationReport> older;
        ASSERT_EQ(d->get_ReportVerification(older.put()), S_OK);
        ASSERT_TRUE(older);
        // Pointers to the getters let one loop check them all; the order must match want, which in
        // turn follows the order in decodeRecord.
        const std::vector<HRESULT (IDvVerificationReport::*)(LONG*)> gets = {
            &IDvVerificationReport::get_OverallGrade,         &IDvVerificationReport::get_GradeContrast,
            &IDvVerificationReport::get_Contrast,             &IDvVerificationReport::get_GradeAxialNu,
            &IDvVerificationReport::get_AIMAxialNonuniformity, &IDvVerificationReport::get_GradePrintGrowth,
            &IDvVerificationReport::get_AIMPrintGrowthX,      &IDvVerificationReport::get_AIMPrintGrowthY,
            &IDvVerificationReport::get_GradeErrorCorrection, &IDvVerificationReport::get_NumErrorBits,
            &IDvVerificationReport::get_UECValue};
        const int32_t want[11] = {4, 3, 77, 2, 15, 1, -20, 25, 0, 6, 88};
        for (int i = 0; i < 11; ++i) {
            // -1 is not among the expected values, so an output that was never written cannot
            // pass, not even for the grade that is 0.
            LONG v = -1;
            ASSERT_EQ((older.get()->*gets[i])(&v), S_OK);
            EXPECT_EQ(v, want[i]) << i;
        }
    }
}

// Walks one report through the three match states, not run, run without a match, and matched, and
// reads both properties after the puts because a put of one can change the other.
TEST_F(ReportsDecode, MatchStateRulesOfThePuts) {
    camsim::CycleRecord rec = decodeRecord();
    rec.MatchState = -1;
    ComPtr<IDvDecodeReport> d = decodeOf(rec);
    VARIANT_BOOL m = VARIANT_TRUE, e = VARIANT_TRUE;
    d->get_Matched(&m);
    d->get_MatchExecuted(&e);
    EXPECT_EQ(m, VARIANT_FALSE);
    EXPECT_EQ(e, VARIANT_FALSE);
    // The put reports success although it changes nothing: while the match counts as not run,
    // Matched stays false and MatchExecuted is not switched on by it.
    ASSERT_EQ(d->put_Matched(VARIANT_TRUE), S_OK);
    d->get_Matched(&m);
    d->get_MatchExecuted(&e);
    EXPECT_EQ(m, VARIANT_FALSE) << "a match that did not run cannot have matched";
    EXPECT_EQ(e, VARIANT_FALSE);
    ASSERT_EQ(d->put_MatchExecuted(VARIANT_TRUE), S_OK);
    d->get_Matched(&m);
    EXPECT_EQ(m, VARIANT_TRUE) << "running the match makes it matched";
    // Clearing Matched goes back only one step, to a match that ran and failed; MatchExecuted has
    // to be cleared separately to reach the state of a match that did not run.
    ASSERT_EQ(d->put_Matched(VARIANT_FALSE), S_OK);
    d->get_Matched(&m);
    d->get_MatchExecuted(&e);
    EXPECT_EQ(m, VARIANT_FALSE);
    EXPECT_EQ(e, VARIANT_TRUE);
    ASSERT_EQ(d->put_MatchExecuted(VARIANT_FALSE), S_OK);
    d->get_MatchExecuted(&e);
    EXPECT_EQ(e, VARIANT_FALSE);

    rec.MatchState = 1;
    d = decodeOf(rec);
    d->get_Matched(&m);
    EXPECT_EQ(m, VARIANT_TRUE);
    // Each value is the opposite of what the record holds, for example Passed goes from -1 to
    // false, so the read after the put shows that the put took effect. The first element is
    // spelled std::pair because the type of the list is deduced from it.
    for (auto [name, value] : {std::pair{"Decoded", true}, {"Passed", false}, {"Located", false},
                               {"FormattedOutputEnabled", false}}) {
        ASSERT_EQ(nvcom::invokeByName(d.get(), name, DISPATCH_PROPERTYPUT, {Variant(value)}, nullptr), S_OK) << name;
        Variant v;
        ASSERT_EQ(nvcom::invokeByName(d.get(), name, DISPATCH_PROPERTYGET, {}, &v), S_OK) << name;
        EXPECT_EQ(v.vt, VT_BOOL);
        EXPECT_EQ(v.boolVal, value ? VARIANT_TRUE : VARIANT_FALSE) << name;
    }
}

TEST_F(ReportsDecode, TextsEndAtTheirFirstNulAndReadsStayInsideTheStoredText) {
    camsim::CycleRecord rec = decodeRecord();
    // The explicit 4 carries the bytes past the embedded NUL into the record. The text then reads
    // as "AB", yet the length still says 4, so the length can be larger than the text a client
    // gets.
    rec.setDecodeData(std::string("AB\0C", 4));
    ComPtr<IDvDecodeReport> d = decodeOf(rec);
    BSTR t = nullptr;
    d->get_DecodeData(&t);
    EXPECT_EQ(str(t), "AB");
    LONG l = 0;
    d->get_DecodeDataLen(&l);
    EXPECT_EQ(l, 4);

    // A length put beyond the text reads no further than the text (the cached text stays too).
    d = decodeOf(decodeRecord());
    ASSERT_EQ(d->put_DecodeDataLen(1 << 30), S_OK);
    ASSERT_EQ(d->put_DecodeDataFormattedLen(1 << 30), S_OK);
    d->get_DecodeData(&t);
    EXPECT_EQ(str(t), std::string("AB\xE9\xFF-data", 8));
    SAFEARRAY* bytes = nullptr;
    ASSERT_EQ(d->DecodeDataAsArray(&bytes), S_OK);
    // The count is that of the stored formatted text, 9 bytes, and not the length of 1 << 30 put
    // above.
    EXPECT_EQ(SafeArrayElementCount(bytes), 9u);
    SafeArrayDestroy(bytes);

    // No decode data at all: null texts.
    camsim::CycleRecord empty = decodeRecord();
    empty.setDecodeData("");
    empty.setFormattedData("");
    empty.DecodeFailString.clear();
    d = decodeOf(empty);
    // A non-null start value that is only compared: the check passes only if the getter itself
    // writes null.
    t = reinterpret_cast<BSTR>(1);
    d->get_DecodeData(&t);
    EXPECT_EQ(t, nullptr);
    d->get_DecodeDataFormatted(&t);
    EXPECT_EQ(t, nullptr);
    d->get_DecodeFailString(&t);
    EXPECT_NE(t, nullptr) << "the failure text is a field: empty, not null";
    EXPECT_EQ(str(t), "");
    bytes = reinterpret_cast<SAFEARRAY*>(1);
    // Having no data is not an error: the call succeeds and sets the array to null, so a caller
    // must test the pointer and not just the result.
    ASSERT_EQ(d->DecodeDataAsArray(&bytes), S_OK);
    EXPECT_EQ(bytes, nullptr);
}

TEST_F(ReportsDecode, PutsOfTheTextsReplaceBuffersAndCaches) {
    ComPtr<IDvDecodeReport> d = decodeOf(decodeRecord());
    SAFEARRAY* before = nullptr;
    // Reading the array before the put gives the report a chance to cache the old bytes; the read
    // after the put must then show "XYZ" and not a copy of "[AB-data]".
    ASSERT_EQ(d->DecodeDataAsArray(&before), S_OK);
    SafeArrayDestroy(before);
    ASSERT_EQ(d->put_DecodeDataFormatted(nvcom::Bstr("XYZ")), S_OK);
    SAFEARRAY* bytes = nullptr;
    ASSERT_EQ(d->DecodeDataAsArray(&bytes), S_OK);
    std::vector<BYTE> got = elements<BYTE>(bytes);
    EXPECT_EQ(std::string(got.begin(), got.end()), "XYZ");
    SafeArrayDestroy(bytes);
    LONG l = 0;
    d->get_DecodeDataFormattedLen(&l);
    EXPECT_EQ(l, 3);

    // A length of 0 with a text present: no array, the text is still there.
    ASSERT_EQ(d->put_DecodeDataFormatted(nvcom::Bstr("text")), S_OK);
    ASSERT_EQ(d->put_DecodeDataFormattedLen(0), S_OK);
    bytes = reinterpret_cast<SAFEARRAY*>(1);
    ASSERT_EQ(d->DecodeDataAsArray(&bytes), S_OK);
    EXPECT_EQ(bytes, nullptr);
    BSTR t = nullptr;
    // The length put by a client limits the array but not the text getter, so after a length of 0
    // the two disagree about whether there is data.
    d->get_DecodeDataFormatted(&t);
    EXPECT_EQ(str(t), "text");

    ASSERT_EQ(d->put_DecodeData(nvcom::Bstr("new \xE9")), S_OK);
    d->get_DecodeData(&t);
    EXPECT_EQ(str(t), "new \xE9");
    d->get_DecodeDataLen(&l);
    EXPECT_EQ(l, 5);
    // A null or empty text removes the data and keeps the length.
    ASSERT_EQ(d->put_DecodeData(nvcom::Bstr("")), S_OK);
    t = reinterpret_cast<BSTR>(1);
    d->get_DecodeData(&t);
    EXPECT_EQ(t, nullptr);
    // A length of 5 beside a null text is the expected state after a removal, so the length alone
    // does not tell whether decode data is present.
    d->get_DecodeDataLen(&l);
    EXPECT_EQ(l, 5);
    ASSERT_EQ(d->put_DecodeDataFormatted(nullptr), S_OK);
    d->get_DecodeDataFormatted(&t);
    EXPECT_EQ(t, nullptr);

    const std::string longText(300, 'q');
    // A text that is too long is cut to 255 characters and the put still returns S_OK, so the
    // client is not told about the 45 characters lost.
    ASSERT_EQ(d->put_DecodeFailString(nvcom::Bstr(longText)), S_OK);
    d->get_DecodeFailString(&t);
    EXPECT_EQ(str(t), std::string(255, 'q'));
    ASSERT_EQ(nvcom::invokeByName(d.get(), "DecodeFailString", DISPATCH_PROPERTYPUT, {Variant("short")}, nullptr), S_OK);
    d->get_DecodeFailString(&t);
    EXPECT_EQ(str(t), "short") << "the rest of the field is cleared";
}

TEST_F(ReportsDecode, OlderVerificationValuesFollowTheTypeAndEachAttach) {
    camsim::CycleRecord rec = decodeRecord();
    rec.VerificationType = 0;
    ComPtr<IDvDecodeReport> d = decodeOf(rec);
    ComPtr<IDvVerificationReport> older;
    ASSERT_EQ(d->get_ReportVerification(older.put()), S_OK);
    EXPECT_FALSE(older) << "type 0: the embedded values are not handed out";
    // The record carried its verification values even with type 0; changing the type alone makes
    // them available, without attaching a record again.
    ASSERT_EQ(d->put_VerificationType(1), S_OK);
    ASSERT_EQ(d->get_ReportVerification(older.put()), S_OK);
    ASSERT_TRUE(older);
    LONG l = 0;
    older->get_UECValue(&l);
    EXPECT_EQ(l, 88);

    // A put of a value is undone by the next attach of the decode report.
    ASSERT_EQ(older->put_OverallGrade(-9), S_OK);
    older->get_OverallGrade(&l);
    EXPECT_EQ(l, -9);
    ComPtr<IDvCycleReport> cycle;
    // The cycle report is kept this time because the next record is attached through it, and the
    // decode report taken from it must follow.
    d = decodeOf(decodeRecord(), &cycle);
    ASSERT_EQ(d->get_ReportVerification(older.put()), S_OK);
    ASSERT_EQ(older->put_OverallGrade(-9), S_OK);
    camsim::CycleRecord next = decodeRecord();
    // 3 differs from both the first record's 4 and the -9 put above, so reading 3 can only mean
    // that the new record was taken over.
    next.OverallGrade = 3;
    CCycleReport* holder = readRecord(next, wire(104600000));
    // The attach takes the holder's address as an integer. The test gives up its own reference
    // right after, and the values read below must still be there.
    ASSERT_EQ(cycle->_SetFromData(reinterpret_cast<LONG_PTR>(holder)), S_OK);
    holder->Release();
    ComPtr<IDvVerificationReport> same;
    ASSERT_EQ(d->get_ReportVerification(same.put()), S_OK);
    // The attach refreshes the existing verification object in place, so a pointer a client took
    // earlier shows the new record's values.
    EXPECT_TRUE(nvcom::sameObject(same.get(), older.get()));
    older->get_OverallGrade(&l);
    EXPECT_EQ(l, 3);

    // Putting null removes the object, and the getter then returns null even though the attached
    // record has type 1.
    ASSERT_EQ(d->put_ReportVerification(nullptr), S_OK);
    ASSERT_EQ(d->get_ReportVerification(older.put()), S_OK);
    EXPECT_FALSE(older);

    // An object created directly has no record behind it: its values read as 0, and attaching a
    // null address is refused with E_POINTER.
    ComPtr<IDvVerificationReport> fresh = create<IDvVerificationReport>(CLSID_DvVerificationReport);
    for (const char* name : {"OverallGrade", "GradeContrast", "Contrast", "GradeAxialNu", "AIMAxialNonuniformity",
                             "GradePrintGrowth", "AIMPrintGrowthX", "AIMPrintGrowthY", "GradeErrorCorrection",
                             "NumErrorBits", "UECValue"}) {
        Variant v;
        ASSERT_EQ(nvcom::invokeByName(fresh.get(), name, DISPATCH_PROPERTYGET, {}, &v), S_OK) << name;
        EXPECT_EQ(v.lVal, 0) << name;
    }
    EXPECT_EQ(fresh->_SetFromData(0), E_POINTER);
    ComPtr<ISupportErrorInfo> sei = fresh.as<ISupportErrorInfo>();
    ASSERT_TRUE(sei);
    EXPECT_EQ(sei->InterfaceSupportsErrorInfo(IID_IDvVerificationReport), S_OK);
}

TEST_F(ReportsDecode, DispatchIdentifiersAndLateBoundArrays) {
    ComPtr<IDvDecodeReport> d = decodeOf(decodeRecord());
    // Clients may store these numbers instead of looking the names up at run time, so an
    // identifier must keep its value even when members are added or reordered.
    const std::pair<const char*, DISPID> ids[] = {
        {"Decoded", 1}, {"Matched", 2}, {"MatchExecuted", 3}, {"DecodeDataLen", 6}, {"DecodeData", 7},
        {"DecodeDataAsArray", 10}, {"_SetFromData", 12}, {"Passed", 13}, {"Located", 14}, {"SymbolPosition", 15},
        {"DecodeFailCode", 16}, {"SymbolSearchROI", 17}, {"SymbolSearchROIGet", 18}, {"ReportVerification", 19},
        {"VerificationType", 20}, {"DecodeDataFormatted", 21}, {"DecodeDataFormattedLen", 22},
        {"DecodeFailString", 23}, {"FormattedOutputEnabled", 24}};
    for (auto [n, want] : ids) {
        DISPID id = -99;
        const char* name = n;
        EXPECT_EQ(d->GetIDsOfNames(GUID_NULL, &name, 1, 0, &id), S_OK) << n;
        EXPECT_EQ(id, want) << n;
    }
    ComPtr<IDvVerificationReport> older = create<IDvVerificationReport>(CLSID_DvVerificationReport);
    const char* olderNames[] = {"OverallGrade", "GradeContrast", "Contrast", "GradeAxialNu", "AIMAxialNonuniformity",
                                "GradePrintGrowth", "AIMPrintGrowthX", "AIMPrintGrowthY", "GradeErrorCorrection",
                                "NumErrorBits", "UECValue", "_SetFromData"};
    // The names are listed in identifier order, so entry i must have identifier i + 1, from
    // OverallGrade at 1 to _SetFromData at 12.
    for (DISPID i = 0; i < 12; ++i) {
        DISPID id = -99;
        older->GetIDsOfNames(GUID_NULL, &olderNames[i], 1, 0, &id);
        EXPECT_EQ(id, i + 1) << olderNames[i];
    }

    // Late-bound calls hand the arrays back in a variant whose type must name the element: VT_UI1
    // for the bytes of the text, VT_I4 for the search region.
    Variant arr;
    ASSERT_EQ(nvcom::invokeByName(d.get(), "DecodeDataAsArray", DISPATCH_METHOD, {}, &arr), S_OK);
    EXPECT_EQ(arr.vt, VT_ARRAY | VT_UI1);
    EXPECT_EQ(SafeArrayElementCount(arr.parray), 9u);
    Variant roi;
    ASSERT_EQ(nvcom::invokeByName(d.get(), "SymbolSearchROI", DISPATCH_METHOD, {}, &roi), S_OK);
    EXPECT_EQ(roi.vt, VT_ARRAY | VT_I4);
    EXPECT_EQ(longs(roi.parray), (std::vector<LONG>{11, 613, 12, 414}));
    LONG out[4] = {};
    // Each variant points at one LONG of out, in the order of the method's parameters: refs[0]
    // receives left and refs[3] bottom.
    std::vector<Variant> refs(4);
    for (int i = 0; i < 4; ++i) {
        refs[i].vt = VT_BYREF | VT_I4;
        refs[i].plVal = &out[i];
    }
    ASSERT_EQ(nvcom::invokeByName(d.get(), "SymbolSearchROIGet", DISPATCH_METHOD, refs, nullptr), S_OK);
    for (Variant& r : refs) r.vt = VT_EMPTY;  // the LONGs are ours
    EXPECT_EQ(std::vector<LONG>(out, out + 4), (std::vector<LONG>{11, 12, 613, 414}));
    EXPECT_EQ(d->_SetFromData(0), E_POINTER);
}
