// Write failures, object lifetime, two programs side by side, and the store as a COM server
// created through the registry.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "platform/com/cocreate.h"
#include "platform/com/errorinfo.h"
#include "platform/registry/registry.h"
#include "settingsstore/tests/settingsstore_testing.h"
#include "testsupport/testsupport.h"

namespace {

using namespace storetest;

// Drives the store through conditions a script of calls cannot set up: a hive file that is damaged
// or locked, objects going out of scope, a second process, and creation through COM registration.
// Most tests make the store directly from its class; those using createRegistered or
// CoCreateInstance must first call the module's DllRegisterServer. Results are checked in the
// registry as well as through the store, because its cache can hide what was really written. The
// program's own path, found here, lets one test start a second copy of itself.
std::string selfExe() {
    char buf[4096];
    // readlink adds no terminator, so the string is built from the returned length; a failure
    // gives an empty path.
    ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
    return n > 0 ? std::string(buf, static_cast<size_t>(n)) : std::string();
}

// Works only once the class is registered. If creation fails, the failure is recorded and a null
// pointer returned, so a caller must check it before use.
nvcom::ComPtr<_CRegHelper> createRegistered(const std::string& app) {
    nvcom::ComPtr<_CRegHelper> store;
    HRESULT hr = CoCreateInstance(CLSID_CRegHelper, nullptr, CLSCTX_INPROC_SERVER, _CRegHelper::IID_, store.putVoid());
    EXPECT_EQ(hr, S_OK);
    if (store) {
        EXPECT_EQ(store->Create(nvcom::Bstr(app).get()), S_OK);
    }
    return store;
}

// ---- Write failures: the flush reports the code, what failed stays cached, a later flush stores.

TEST(SettingsStoreWriteFailure, DamagedHiveFailsTheFlushAndALaterFlushStores) {
    // This also creates the hive file, whose content is needed below to repair it.
    put("Zelkova\\Options", "Gone", "old");
    auto store = makeStore("Zelkova");
    ASSERT_EQ(set(store.get(), "Options", "Mode", "fast"), S_OK);
    ASSERT_EQ(set(store.get(), "Window Metrics", "Left", "120"), S_OK);
    ASSERT_EQ(set(store.get(), "Options", "Gone", ""), S_OK);
    // The three changes are still only in the cache, so this content holds "Gone" with its old
    // text and neither of the new values.
    const std::string good = userHive().content;

    replaceUserHive("this is no hive\n[broken");
    EXPECT_EQ(store->FlushAllValues(), ZKREG_E_WRITEKEY);
    // All three records fail, but the text names the one set first.
    EXPECT_EQ(errorText(), "Could not open key HKCU\\ SOFTWARE\\Norvale\\Zelkova\\Options\\Mode for writing (error 1009)");
    EXPECT_EQ(userHive().content, "this is no hive\n[broken") << "a damaged hive is left as it is";
    // The hive is unreadable now, so these answers can come only from the cache: the failed flush
    // must have kept all three records.
    EXPECT_EQ(query(store.get(), "Options", "Mode", "d"), "fast");
    EXPECT_EQ(query(store.get(), "Window Metrics", "Left", "d"), "120");
    // A pending deletion reads as empty text; getting "d" here would mean that the record had been
    // dropped.
    EXPECT_EQ(query(store.get(), "Options", "Gone", "d"), "");

    replaceUserHive(good);
    // Nothing is set again before this flush, so what it stores are the changes kept from the
    // failed one.
    EXPECT_EQ(store->FlushAllValues(), S_OK) << errorText();
    EXPECT_EQ(stored("Zelkova\\Options", "Mode"), "fast");
    EXPECT_EQ(stored("Zelkova\\Window Metrics", "Left"), "120");
    EXPECT_EQ(stored("Zelkova\\Options", "Gone"), std::nullopt);
}

// The key opens but the hive cannot be replaced, so setting or deleting the value fails: the
// record must stay changed rather than be dropped as if written.
TEST(SettingsStoreWriteFailure, ValueThatCannotBeSetFailsTheFlushAndALaterFlushStores) {
    put("Zelkova\\Options", "Mode", "old");
    put("Zelkova\\Options", "Gone", "old");
    auto store = makeStore("Zelkova");
    ASSERT_EQ(set(store.get(), "Options", "Mode", "new"), S_OK);
    ASSERT_EQ(set(store.get(), "Options", "Gone", ""), S_OK);

    // A folder in place of the hive's lock file keeps every writer out (root included) while
    // readers go on; the registry reports that as ERROR_CANTWRITE.
    const std::string blocker = nvreg::hiveFile(HKEY_CURRENT_USER) + ".lock";
    // mkdir fails where a file already exists, so the lock file left by earlier writes has to go
    // first. The direct write further down leaves a new one, which is why the unlink is part of
    // the lambda and not done once. Its result is not checked, as there may be no file to remove.
    auto block = [&] {
        ::unlink(blocker.c_str());  // a writer leaves its lock file behind
        return ::mkdir(blocker.c_str(), 0700);
    };
    ASSERT_EQ(block(), 0);
    // Proves that the folder really stops writers before the store is blamed or praised for the
    // outcome.
    ASSERT_EQ(nvreg::setString(HKEY_CURRENT_USER, "SOFTWARE\\Norvale\\Zelkova\\Options", "Probe", "x"), ERROR_CANTWRITE)
        << "the registry no longer refuses writes this way; the test needs another cause";

    EXPECT_EQ(store->FlushAllValues(), ZKREG_E_WRITEKEY);
    // The key opened this time, so the text speaks of the value and not of the key as in the test
    // above.
    EXPECT_EQ(errorText(), "Could not write value HKCU\\ SOFTWARE\\Norvale\\Zelkova\\Options\\Mode (error 1013)");
    // Reading still works while writers are kept out, so the old text in the registry and the new
    // one in the cache can be seen side by side.
    EXPECT_EQ(stored("Zelkova\\Options", "Mode"), "old");
    EXPECT_EQ(query(store.get(), "Options", "Mode", "d"), "new");

    // Only the deletion left to fail: it fails the flush the same way.
    ASSERT_EQ(::rmdir(blocker.c_str()), 0);
    // Must come after the folder is removed, since this helper writes to the registry too.
    put("Zelkova\\Options", "Mode", "new");
    // The first store still holds both of its changes and would report "Mode" first. A second
    // store with nothing but the deletion brings out the message for a failed delete.
    auto deleter = makeStore("Zelkova");
    ASSERT_EQ(set(deleter.get(), "Options", "Gone", ""), S_OK);
    ASSERT_EQ(block(), 0);
    EXPECT_EQ(deleter->FlushAllValues(), ZKREG_E_WRITEKEY);
    EXPECT_EQ(errorText(), "Could not delete value HKCU\\ SOFTWARE\\Norvale\\Zelkova\\Options\\Gone (error 1013)");
    EXPECT_EQ(stored("Zelkova\\Options", "Gone"), "old");

    ASSERT_EQ(::rmdir(blocker.c_str()), 0);
    EXPECT_EQ(deleter->FlushAllValues(), S_OK) << errorText();
    EXPECT_EQ(stored("Zelkova\\Options", "Gone"), std::nullopt);
    // Different text is put in place so that a write by the first store can be seen. That store
    // also still holds the deletion of "Gone", which the other store has already removed; deleting
    // a missing value is no error, so the flush succeeds.
    put("Zelkova\\Options", "Mode", "outside");
    EXPECT_EQ(store->FlushAllValues(), S_OK) << errorText();
    EXPECT_EQ(stored("Zelkova\\Options", "Mode"), "new") << "the first store still held its change";
}

// ---- Lifetime and caches.

TEST(SettingsStoreLifetime, ReleaseFlushesWhatWasSet) {
    {
        auto store = makeStore("Zelkova");
        ASSERT_EQ(set(store.get(), "Window Metrics", "Width", "640"), S_OK);
        // Nothing is in the registry while the object lives, so the value found after the block
        // must have been written by the release.
        EXPECT_EQ(stored("Zelkova\\Window Metrics", "Width"), std::nullopt);
    }
    EXPECT_EQ(stored("Zelkova\\Window Metrics", "Width"), "640");
}

TEST(SettingsStoreLifetime, FailedFlushOnReleaseLeavesNoErrorBehind) {
    put("Zelkova", "Seed", "1");
    {
        auto store = makeStore("Zelkova");
        ASSERT_EQ(set(store.get(), "", "Width", "640"), S_OK);
        // Damaged just before the block ends, so that the flush made by the release is the one
        // that fails.
        replaceUserHive("[damaged");
    }
    nvcom::ComPtr<IErrorInfo> ei;
    // S_FALSE means the thread has no error object. A release gives its caller no result to check,
    // so an error left behind would be taken for that of some later call.
    EXPECT_EQ(GetErrorInfo(0, ei.put()), S_FALSE);
}

// The first store caches "one" and goes on answering it after the second has stored "two". Its own
// flush writes nothing, as its record is unchanged, but empties the cache, so the next query reads
// "two". Were unchanged records written, "one" would replace the newer text.
TEST(SettingsStoreLifetime, EachObjectSeesOthersWritesOnlyAfterItsOwnFlush) {
    put("Zelkova\\S", "V", "one");
    auto first = makeStore("Zelkova");
    auto second = makeStore("Zelkova");
    EXPECT_EQ(query(first.get(), "S", "V", "d"), "one");
    ASSERT_EQ(set(second.get(), "S", "V", "two"), S_OK);
    ASSERT_EQ(second->FlushAllValues(), S_OK);
    EXPECT_EQ(stored("Zelkova\\S", "V"), "two");
    EXPECT_EQ(query(first.get(), "S", "V", "d"), "one");
    ASSERT_EQ(first->FlushAllValues(), S_OK);
    EXPECT_EQ(query(first.get(), "S", "V", "d"), "two");
}

// ---- Two programs: the same section and value names in two programs' stores never meet, also
// when the programs run as two processes on one registry.

// Run by TwoProgramsKeepTheirOwnValues as the second program.
TEST(SettingsStorePrograms, DISABLED_KitProgram) {
    // Relies on the registration made by the parent test, so it cannot pass when run alone on an
    // empty registry. The DISABLED_ prefix keeps it out of ordinary runs.
    auto kit = createRegistered("ZelkovaKit");
    ASSERT_TRUE(kit);
    // The parent has already stored "main" under the same section and name, so getting the default
    // shows that the programs' values are apart.
    EXPECT_EQ(query(kit.get(), "Terminal Options", "Echo", "kit default"), "kit default");
    ASSERT_EQ(set(kit.get(), "Terminal Options", "Echo", "kit"), S_OK);
    ASSERT_EQ(kit->FlushAllValues(), S_OK) << errorText();
}

TEST(SettingsStorePrograms, TwoProgramsKeepTheirOwnValues) {
    ASSERT_EQ(nvcom::callModuleEntry(modulePath(), "DllRegisterServer"), S_OK);
    auto main = createRegistered("Zelkova");
    ASSERT_TRUE(main);
    ASSERT_EQ(set(main.get(), "Terminal Options", "Echo", "main"), S_OK);
    // Must happen before the second program starts: a value that is only in this process's cache
    // could not be seen there, and the check in the other program would prove nothing.
    ASSERT_EQ(main->FlushAllValues(), S_OK);

    // The second process has to work on this test's registry, where the class is registered. The
    // quotes allow for blanks in the path, and the filter together with the flag runs just the one
    // disabled test.
    const std::string cmd = "NORVALE_TEST_INHERIT=1 '" + selfExe() +
                            "' --gtest_also_run_disabled_tests --gtest_filter=SettingsStorePrograms.DISABLED_KitProgram";
    std::string out;
    ASSERT_EQ(testsupport::run(cmd, &out), 0) << out;

    // The flush above emptied this store's cache, so the query reads the registry again, after the
    // other program has written to it.
    EXPECT_EQ(query(main.get(), "Terminal Options", "Echo", "d"), "main");
    EXPECT_EQ(stored("Zelkova\\Terminal Options", "Echo"), "main");
    EXPECT_EQ(stored("ZelkovaKit\\Terminal Options", "Echo"), "kit");
    // A fresh store in this process reads what the other process left in the registry.
    auto kit = createRegistered("ZelkovaKit");
    EXPECT_EQ(query(kit.get(), "Terminal Options", "Echo", "d"), "kit");
}

// ---- The COM server.

TEST(SettingsStoreServer, RegisteredClassIsCreatedByIdentifierAndByName) {
    ASSERT_EQ(nvcom::callModuleEntry(modulePath(), "DllRegisterServer"), S_OK);
    CLSID clsid = GUID_NULL;
    ASSERT_EQ(CLSIDFromProgID("ZkTalRegHelper.CRegHelper", &clsid), S_OK);
    EXPECT_TRUE(clsid == CLSID_CRegHelper);
    std::string progId;
    ASSERT_EQ(ProgIDFromCLSID(CLSID_CRegHelper, &progId), S_OK);
    // The name without a version leads to the class, but the class gives back the name with its
    // version, ".1".
    EXPECT_EQ(progId, "ZkTalRegHelper.CRegHelper.1");

    auto store = createRegistered("Zelkova");
    ASSERT_TRUE(store);
    EXPECT_TRUE(store.as<IDispatch>());
    auto support = store.as<ISupportErrorInfo>();
    ASSERT_TRUE(support);
    EXPECT_EQ(support->InterfaceSupportsErrorInfo(_CRegHelper::IID_), S_OK);
    // This pointer holds a reference to the same object. Both it and store must be let go before
    // the object is destroyed and its value written.
    support = nullptr;
    ASSERT_EQ(set(store.get(), "S", "V", "x"), S_OK);
    store = nullptr;
    EXPECT_EQ(stored("Zelkova\\S", "V"), "x") << "the server's object flushes on release too";

    // Comes after the object is released; from here on the class can no longer be created by its
    // identifier.
    ASSERT_EQ(nvcom::callModuleEntry(modulePath(), "DllUnregisterServer"), S_OK);
    nvcom::ComPtr<_CRegHelper> gone;
    EXPECT_EQ(CoCreateInstance(CLSID_CRegHelper, nullptr, CLSCTX_INPROC_SERVER, _CRegHelper::IID_, gone.putVoid()),
              REGDB_E_CLASSNOTREG);
}

TEST(SettingsStoreServer, FailureCarriesTheClassAsSource) {
    ASSERT_EQ(nvcom::callModuleEntry(modulePath(), "DllRegisterServer"), S_OK);
    nvcom::ComPtr<_CRegHelper> store;
    // Created without the helper above, which would call Create and so prevent the very failure
    // this test needs.
    ASSERT_EQ(CoCreateInstance(CLSID_CRegHelper, nullptr, CLSCTX_INPROC_SERVER, _CRegHelper::IID_, store.putVoid()), S_OK);
    HRESULT hr = S_OK;
    query(store.get(), "S", "V", "d", &hr);
    EXPECT_EQ(hr, ZKREG_E_NOAPPNAME);
    nvcom::ErrorDetails d;
    ASSERT_TRUE(nvcom::takeErrorInfo(&d));
    // The source is the class's name without the version, and the identifier is that of the
    // interface, not of the class.
    EXPECT_EQ(d.source, "ZkTalRegHelper.CRegHelper");
    EXPECT_TRUE(d.guid == _CRegHelper::IID_);
    EXPECT_EQ(d.description, "CRegHelper -- application name is missing, must call Create first");
}

// Late-bound callers by name: the section may be left out, and failures arrive as exceptions.
// A late-bound caller that leaves the section out is told of a faulty argument by its place in
// its own array, and of none when the call fails for another reason.
TEST(SettingsStoreServer, ArgumentErrorsCountInTheCallersArguments) {
    // The temporary store pointer is gone after this line; the IDispatch reference alone keeps the
    // object alive.
    nvcom::ComPtr<IDispatch> d = storetest::makeStore().as<IDispatch>();
    ASSERT_TRUE(d);
    nvcom::Variant object(d.get());  // no text
    // In a full call the array holds section, value, name at places 0, 1 and 2. With the section
    // left out, value and name move to 0 and 1, and those are the places the caller must be told.
    const struct {
        const char* what;
        std::vector<nvcom::Variant> args;  // last first; the section left out
        HRESULT hr;
        UINT argErr;
    } cases[] = {
        {"before Create", {nvcom::Variant("7"), nvcom::Variant("Top")}, ZKREG_E_NOAPPNAME, 99},
        {"an object as the value", {object, nvcom::Variant("Top")}, DISP_E_TYPEMISMATCH, 0},
        {"an object as the name", {nvcom::Variant("7"), object}, DISP_E_TYPEMISMATCH, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // These are plain copies that share the strings and objects of c.args, which still owns
        // them, so they must not be cleared here.
        std::vector<VARIANT> rgvarg(c.args.begin(), c.args.end());
        DISPPARAMS params{rgvarg.data(), nullptr, static_cast<UINT>(rgvarg.size()), 0};
        // A value no real place in the array has: finding it unchanged shows that the call named
        // no argument.
        UINT argErr = 99;
        // No exception record is passed, so the store's own code comes back directly and not as
        // DISP_E_EXCEPTION.
        EXPECT_EQ(d->Invoke(DISPID_CRegHelper_SetAppSetting, GUID_NULL, 0, DISPATCH_METHOD, &params, nullptr, nullptr,
                            &argErr),
                  c.hr);
        EXPECT_EQ(argErr, c.argErr);
    }
}

TEST(SettingsStoreServer, LateBoundCallsLeaveTheSectionOut) {
    ASSERT_EQ(nvcom::callModuleEntry(modulePath(), "DllRegisterServer"), S_OK);
    nvcom::ComPtr<IDispatch> d;
    ASSERT_EQ(CoCreateInstance(CLSID_CRegHelper, nullptr, CLSCTX_INPROC_SERVER, IDispatch::IID_, d.putVoid()), S_OK);

    // Before Create: an exception record with the store's code and text.
    DISPID id = DISPID_UNKNOWN;
    const char* name = "QueryAppSetting";
    ASSERT_EQ(d->GetIDsOfNames(GUID_NULL, &name, 1, 0, &id), S_OK);
    EXPECT_EQ(id, DISPID_CRegHelper_QueryAppSetting);
    nvcom::Variant args[2] = {nvcom::Variant("d"), nvcom::Variant("V")};  // reverse order
    DISPPARAMS params;
    params.rgvarg = args;
    params.cArgs = 2;
    EXCEPINFO ex;
    nvcom::Variant result;
    // With a record to fill, the call answers DISP_E_EXCEPTION and the store's own code moves into
    // scode.
    EXPECT_EQ(d->Invoke(id, GUID_NULL, 0, DISPATCH_METHOD, &params, &result, &ex, nullptr), DISP_E_EXCEPTION);
    EXPECT_EQ(ex.scode, ZKREG_E_NOAPPNAME);
    EXPECT_EQ(nvcom::toString(ex.bstrDescription), "CRegHelper -- application name is missing, must call Create first");
    // The strings of a filled exception record belong to the caller, who has to free them.
    SysFreeString(ex.bstrSource);
    SysFreeString(ex.bstrDescription);
    SysFreeString(ex.bstrHelpFile);

    ASSERT_EQ(nvcom::invokeByName(d.get(), "Create", DISPATCH_METHOD, {nvcom::Variant("Zelkova")}, nullptr), S_OK);
    // Unlike the raw array above, invokeByName takes the arguments in their natural order: name,
    // value, then section.
    ASSERT_EQ(nvcom::invokeByName(d.get(), "SetAppSetting", DISPATCH_METHOD, {nvcom::Variant("Top"), nvcom::Variant("7")},
                                  nullptr),
              S_OK);
    // This is how COM callers mark an optional argument as left out while still giving it a place.
    // It must act like no section at all, so "Left" ends up in the program's own key.
    nvcom::Variant missing;
    missing.vt = VT_ERROR;
    missing.scode = DISP_E_PARAMNOTFOUND;
    ASSERT_EQ(nvcom::invokeByName(d.get(), "SetAppSetting", DISPATCH_METHOD,
                                  {nvcom::Variant("Left"), nvcom::Variant("9"), missing}, nullptr),
              S_OK);
    // The same name in a section is a separate record, so the "7" set without a section must
    // survive this "8".
    ASSERT_EQ(nvcom::invokeByName(d.get(), "SetAppSetting", DISPATCH_METHOD,
                                  {nvcom::Variant("Top"), nvcom::Variant("8"), nvcom::Variant("Sect")}, nullptr),
              S_OK);
    nvcom::Variant r;
    ASSERT_EQ(nvcom::invokeByName(d.get(), "QueryAppSetting", DISPATCH_METHOD, {nvcom::Variant("Top"), nvcom::Variant("d")},
                                  &r),
              S_OK);
    std::string text;
    EXPECT_TRUE(nvcom::variantToString(r, &text));
    EXPECT_EQ(text, "7");
    ASSERT_EQ(nvcom::invokeByName(d.get(), "FlushAllValues", DISPATCH_METHOD, {}, nullptr), S_OK);
    EXPECT_EQ(stored("Zelkova", "Top"), "7");
    EXPECT_EQ(stored("Zelkova", "Left"), "9");
    EXPECT_EQ(stored("Zelkova\\Sect", "Top"), "8");

    putMachine("", "ZkSplashEnabled", "0");
    ASSERT_EQ(nvcom::invokeByName(d.get(), "QueryOViewSetting", DISPATCH_METHOD, {nvcom::Variant("ZkSplashEnabled")}, &r),
              S_OK);
    EXPECT_TRUE(nvcom::variantToString(r, &text));
    EXPECT_EQ(text, "0");

    putJob("a", "/jobs/a.zkj");
    putJob("MRUList", "a");
    ASSERT_EQ(nvcom::invokeByName(d.get(), "GetJobMostRecentlyUsedList", DISPATCH_METHOD, {}, &r), S_OK);
    // The list arrives as an object owned by r, so r must not be reused while its members are
    // being called.
    ASSERT_EQ(r.vt, VT_DISPATCH);
    nvcom::Variant count;
    ASSERT_EQ(nvcom::invokeByName(r.pdispVal, "Count", DISPATCH_PROPERTYGET, {}, &count), S_OK);
    LONG n = 0;
    EXPECT_TRUE(nvcom::variantToLong(count, &n));
    EXPECT_EQ(n, 1);
    nvcom::Variant item;
    // DISPID_VALUE is the default member, which here gives an item by its position, counted from
    // 1.
    ASSERT_EQ(nvcom::invokeById(r.pdispVal, DISPID_VALUE, DISPATCH_METHOD, {nvcom::Variant(LONG(1))}, &item), S_OK);
    EXPECT_TRUE(nvcom::variantToString(item, &text));
    EXPECT_EQ(text, "/jobs/a.zkj");
}

}  // namespace
