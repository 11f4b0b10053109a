// The control as the debug window: messages of the channel by their flags, the important-message
// event, the registration while the control lives, and the debug messenger created by its ProgID
// and called late-bound.
#include <gtest/gtest.h>

#include "local/debugmsg.h"
#include "msgwnd/messenger.h"
#include "msgwnd/tests/msgwnd_testing.h"
#include "platform/com/cocreate.h"
#include "platform/registry/registry.h"
#include "platform/win/sync.h"
#include "testsupport/testsupport.h"

using msgwndtest::pumpUntil;
using msgwndtest::shownControl;
using zkmsgwnd::ZkMsgWnd;

namespace {

constexpr const char* kSentinel = "-- sentinel --";

// The handle the debug record holds now.
HWND registeredDebugWindow() {
    nvrt::SharedMapping record;
    // A record that cannot be opened gives all bits set, so a test that expects 0 also proves that
    // the record exists and names nobody.
    if (!record.open("DWMINFO_MMF", sizeof(HWND))) return ~HWND(0);
    return *static_cast<const HWND*>(record.data());
}

// Sends a green sentinel and runs events until it is the newest entry: everything sent before it
// has been handled.
bool drain(ZkMsgWnd& c) {
    // Any result but 1 ends the wait at once, since a sentinel that was not sent would only use up
    // the whole time budget of pumpUntil. After a successful drain the sentinel stays in the list
    // as the newest entry, so callers count one entry more than they sent.
    if (DebugWndMsg(DWM_INFO, "%s", kSentinel) != 1) return false;
    return pumpUntil([&] { return c.MsgCount() > 0 && c.entryAt(c.MsgCount() - 1) == std::string("0000FF00") + kSentinel; });
}

// The control is shown first and the hooks are allowed afterwards. The registration test below
// takes the opposite order, so between them both ways to become the debug window are covered.
std::unique_ptr<ZkMsgWnd> debugWindow() {
    auto c = shownControl();
    c->setAllowExternalMessageHooks(true);
    return c;
}

}  // namespace

// Each case starts from an empty list and a zero event count, sends one message and drains the
// channel. Only then can a missing entry or event be read as "not shown" rather than "not yet
// handled".
TEST(MsgChannel, FlagsChooseTheColourAndTheImportantEvent) {
    struct Case {
        int flags;
        bool added;
        const char* colourDigits;
        bool important;
    };
    // The low four bits must be exactly 1, 2 or 4 for a colour: 3 combines two of them and is
    // dropped, as are 0 and 8. The last two rows show that the event does not depend on the text
    // being added: DWM_SHOWMSG alone raises it and leaves no entry.
    const Case cases[] = {
        {DWM_INFO, true, "0000FF00", false},
        {DWM_WARNING, true, "0000FFFF", false},
        {DWM_SERIOUS, true, "000000FF", false},
        {0, false, "", false},
        {3, false, "", false},
        {8, false, "", false},
        {DWM_SERIOUS | DWM_SHOWMSG, true, "000000FF", true},
        {DWM_SHOWMSG, false, "", true},
    };
    auto c = debugWindow();
    msgwndtest::EventCount important(c.get());
    for (const Case& k : cases) {
        c->MsgClearAll();
        important.clear();
        // The send reports 1 for the dropped flags too, because the choice by flags is made by the
        // receiving control and not by the sender.
        ASSERT_EQ(DebugWndMsg(k.flags, "flags %#x", k.flags), 1);
        ASSERT_TRUE(drain(*c));
        char text[32];
        std::snprintf(text, sizeof text, "flags %#x", k.flags);
        // Two entries are the message and the sentinel, one is the sentinel alone.
        EXPECT_EQ(c->MsgCount(), k.added ? 2 : 1) << text;
        if (k.added) {
            EXPECT_EQ(c->entryAt(0), std::string(k.colourDigits) + text);
        }
        EXPECT_EQ(important.count(), k.important ? 1 : 0) << text;
    }
}

TEST(MsgChannel, RegisteredAtCreationAndClearedAtDestructionOnlyWhileItsOwn) {
    nvforms::InstallEventLoopBridge();
    {
        ZkMsgWnd c;
        c.setAllowExternalMessageHooks(true);
        EXPECT_EQ(registeredDebugWindow(), 0u) << "no window, nothing registered";
        c.show();
        msgwndtest::settle();
        EXPECT_NE(c.channelWindow(), 0u);
        EXPECT_EQ(registeredDebugWindow(), c.channelWindow());
    }
    // The closing brace destroyed the control, which must have set the record back to 0.
    EXPECT_EQ(registeredDebugWindow(), 0u);
    // A later debug window keeps its registration when an earlier control goes.
    auto earlier = debugWindow();
    auto later = debugWindow();
    EXPECT_EQ(registeredDebugWindow(), later->channelWindow());
    // The record names the later window by now, so the earlier control must leave it alone when it
    // is destroyed.
    earlier.reset();
    EXPECT_EQ(registeredDebugWindow(), later->channelWindow());
    // Turning hooks off releases the hooks only: the registration stays.
    later->setAllowExternalMessageHooks(false);
    EXPECT_EQ(registeredDebugWindow(), later->channelWindow());
}

// Two debug windows: the second takes the channel over; once it closes, the first receives again
// instead of going deaf. A third, closed while the second has the channel, changes nothing.
TEST(MsgChannel, ClosingTheNewerDebugWindowHandsTheChannelBack) {
    auto first = debugWindow();
    auto second = debugWindow();
    ASSERT_EQ(registeredDebugWindow(), second->channelWindow());
    // Proves that the second window really receives before it is closed, so the hand-back below
    // starts from a working channel.
    ASSERT_TRUE(drain(*second));
    second.reset();
    EXPECT_EQ(registeredDebugWindow(), first->channelWindow());
    // Empties the list so that the warning becomes entry 0 and the sentinel entry 1.
    first->MsgClearAll();
    ASSERT_EQ(DebugWndMsg(DWM_WARNING, "%s", "after the second closed"), 1);
    ASSERT_TRUE(drain(*first));
    EXPECT_EQ(first->entryAt(0), "0000FFFFafter the second closed");

    // The first control is still alive here, so the channel passes from first to third and then to
    // fourth.
    auto third = debugWindow();
    auto fourth = debugWindow();
    third.reset();  // not registered: the newest keeps the channel
    EXPECT_EQ(registeredDebugWindow(), fourth->channelWindow());
    fourth.reset();  // the one it took over from is gone: nobody is named
    // The first control still lives, yet it is not named: the channel goes back only to the window
    // it was taken from, here the third, and does not search further along the chain.
    EXPECT_EQ(registeredDebugWindow(), 0u);
}

TEST(MsgChannel, DebugMessengerByProgIdSendsTextUnchangedOnlyWithoutAWindowName) {
    // Registers the built library first, because the ProgID look-up and the creation below both
    // read what DllRegisterServer writes to the registry.
    ASSERT_EQ(nvcom::callModuleEntry(testsupport::binDir() + "/libzkmsgwnd.so", "DllRegisterServer"), S_OK);
    EXPECT_EQ(nvreg::getString(HKEY_CLASSES_ROOT, "ZkMsgWnd.ZkDebugMessenger\\CurVer", "").value_or(""),
              "ZkMsgWnd.ZkDebugMessenger.1");
    EXPECT_EQ(nvreg::getString(HKEY_CLASSES_ROOT, "ZkMsgWnd.ZkDebugMessenger.1", "").value_or(""),
              "ZkDebugMessenger Class");
    CLSID clsid{};
    ASSERT_EQ(CLSIDFromProgID("ZkMsgWnd.ZkDebugMessenger", &clsid), S_OK);
    EXPECT_EQ(clsid, CLSID_ZkDebugMessenger);
    nvcom::ComPtr<IDispatch> messenger;
    // Asks for IDispatch only, as a script would, so every call below has to go through the
    // dispatch table of the messenger.
    ASSERT_EQ(CoCreateInstance(clsid, nullptr, CLSCTX_ALL, IDispatch::IID_, messenger.putVoid()), S_OK);

    auto c = debugWindow();
    msgwndtest::EventCount important(c.get());
    struct Case {
        std::vector<nvcom::Variant> args;
        const char* entry;  // null: nothing arrives
        int important;
    };
    // The first row leaves the window name out, so the default empty string from the dispatch
    // table takes its place; its percent signs must arrive untouched because the text is an
    // argument and not the format. The second names a window and sends nothing. The third passes
    // the empty name itself, which counts as left out. The last shows that an empty text adds no
    // entry, even with serious flags.
    const Case cases[] = {
        {{nvcom::Variant(LONG(DWM_INFO)), nvcom::Variant("100% %s %d %n")}, "0000FF00100% %s %d %n", 0},
        {{nvcom::Variant(LONG(DWM_INFO)), nvcom::Variant("named"), nvcom::Variant("Other Window")}, nullptr, 0},
        {{nvcom::Variant(LONG(DWM_WARNING | DWM_SHOWMSG)), nvcom::Variant("look"), nvcom::Variant("")},
         "0000FFFFlook", 1},
        {{nvcom::Variant(LONG(DWM_SERIOUS)), nvcom::Variant("")}, nullptr, 0},
    };
    for (const Case& k : cases) {
        c->MsgClearAll();
        important.clear();
        nvcom::Variant result;
        // S_OK is expected in every row, also where nothing is sent: the caller cannot tell from
        // the result whether the text arrived.
        EXPECT_EQ(nvcom::invokeByName(messenger.get(), "PushMessage", DISPATCH_METHOD, k.args, &result), S_OK);
        ASSERT_TRUE(drain(*c));
        if (k.entry) {
            ASSERT_EQ(c->MsgCount(), 2);
            EXPECT_EQ(c->entryAt(0), k.entry);
        } else {
            // Only the sentinel may be there; if the count is wrong, the first entry is printed to
            // show what came through.
            EXPECT_EQ(c->MsgCount(), 1) << c->entryAt(0);
        }
        EXPECT_EQ(important.count(), k.important);
    }
    // No debug window at all: still S_OK.
    c.reset();
    // Destroying the control leaves no window to receive the text. PushMessage ignores the result
    // of DebugWndMsg, so the call succeeds all the same.
    nvcom::Variant result;
    EXPECT_EQ(nvcom::invokeByName(messenger.get(), "PushMessage", DISPATCH_METHOD,
                                  {nvcom::Variant(LONG(DWM_INFO)), nvcom::Variant("nobody")}, &result),
              S_OK);
}

TEST(MsgChannel, LateBoundPropertiesByDispatchId) {
    auto c = shownControl();
    // The properties are put through this interface and read back through the control's own
    // getters, so an id bound to the wrong member shows up as a wrong value.
    nvcom::ComPtr<IDispatch> d = c->dispatch();
    struct Case {
        DISPID id;
        nvcom::Variant value;
    };
    const Case puts[] = {
        {zkmsgwnd::DISPID_ZkMsgWnd_MsgMax, nvcom::Variant(LONG(50))},
        {zkmsgwnd::DISPID_ZkMsgWnd_LogFilePath, nvcom::Variant("/tmp/x.log")},
        {zkmsgwnd::DISPID_ZkMsgWnd_EditorFontColor, nvcom::Variant(LONG(0x0003C5))},
        {zkmsgwnd::DISPID_ZkMsgWnd_BackColor, nvcom::Variant(LONG(0))},
    };
    for (const Case& k : puts)
        EXPECT_EQ(nvcom::invokeById(d.get(), k.id, DISPATCH_PROPERTYPUT, {k.value}, nullptr), S_OK) << k.id;
    EXPECT_EQ(c->MsgMax(), 50);
    EXPECT_EQ(c->LogFilePath(), "/tmp/x.log");
    EXPECT_EQ(c->EditorFontColor(), 0x0003C5u);
    EXPECT_EQ(c->BackColor(), 0u);
    // The arguments stand in declared order, the text before the colour.
    EXPECT_EQ(nvcom::invokeById(d.get(), zkmsgwnd::DISPID_ZkMsgWnd_MsgAdd, DISPATCH_METHOD,
                                {nvcom::Variant("via id"), nvcom::Variant(LONG(0x00FF00))}, nullptr),
              S_OK);
    nvcom::Variant count;
    ASSERT_EQ(nvcom::invokeById(d.get(), zkmsgwnd::DISPID_ZkMsgWnd_MsgCount, DISPATCH_PROPERTYGET, {}, &count), S_OK);
    EXPECT_EQ(count.lVal, 1);
    // The two counts are read-only: a put answers so and changes nothing.
    for (DISPID id : {zkmsgwnd::DISPID_ZkMsgWnd_MsgCount, zkmsgwnd::DISPID_ZkMsgWnd_NumViewableMessages}) {
        EXPECT_EQ(nvcom::invokeById(d.get(), id, DISPATCH_PROPERTYPUT, {nvcom::Variant(LONG(5))}, nullptr),
                  HRESULT(0x800A017F))
            << id;
    }
    // Still the one message added through its id, not the 5 that was put.
    EXPECT_EQ(c->MsgCount(), 1);
    // The flags read as a long or a char holding 1, and any nonzero value turns them on.
    struct Flag {
        DISPID id;
        VARTYPE vt;
    };
    // A boolean is put into both flags, but each reads back in its own type, so the value must be
    // taken from the variant member that matches: lVal for VT_I4, cVal for VT_I1.
    for (const Flag f : {Flag{zkmsgwnd::DISPID_ZkMsgWnd_LogAppend, VT_I4}, Flag{zkmsgwnd::DISPID_ZkMsgWnd_EditorEcho, VT_I1}}) {
        ASSERT_EQ(nvcom::invokeById(d.get(), f.id, DISPATCH_PROPERTYPUT, {nvcom::Variant(true)}, nullptr), S_OK);
        nvcom::Variant v;
        ASSERT_EQ(nvcom::invokeById(d.get(), f.id, DISPATCH_PROPERTYGET, {}, &v), S_OK);
        EXPECT_EQ(v.vt, f.vt) << f.id;
        EXPECT_EQ(f.vt == VT_I4 ? v.lVal : LONG(v.cVal), 1) << f.id;
    }
    EXPECT_TRUE(c->LogAppend());
    EXPECT_TRUE(c->EditorEcho());
}

TEST(MsgChannel, DebugMessengerCanBeAggregated) {
    ASSERT_EQ(nvcom::callModuleEntry(testsupport::binDir() + "/libzkmsgwnd.so", "DllRegisterServer"), S_OK);
    // A minimal outer object: it answers IUnknown itself and delegates nothing.
    struct Outer final : IUnknown {
        // The object lives on the stack, so the count starts at one for the test itself and
        // Release only counts down, without deleting.
        ULONG refs = 1;
        HRESULT QueryInterface(REFIID iid, void** ppv) override {
            *ppv = iid == IUnknown::IID_ ? this : nullptr;
            if (!*ppv) return E_NOINTERFACE;
            AddRef();
            return S_OK;
        }
        ULONG AddRef() override { return ++refs; }
        ULONG Release() override { return --refs; }
    } outer;
    IUnknown* inner = nullptr;
    // COM lets an aggregated object be created only with IUnknown as the requested interface. The
    // pointer returned is the inner object's own IUnknown, which does not delegate and which the
    // outer side keeps to control its lifetime.
    ASSERT_EQ(CoCreateInstance(CLSID_ZkDebugMessenger, &outer, CLSCTX_ALL, IUnknown::IID_,
                               reinterpret_cast<void**>(&inner)),
              S_OK);
    IZkDebugMessenger* messenger = nullptr;
    ASSERT_EQ(inner->QueryInterface(IZkDebugMessenger::IID_, reinterpret_cast<void**>(&messenger)), S_OK);
    IUnknown* identity = nullptr;
    ASSERT_EQ(messenger->QueryInterface(IUnknown::IID_, reinterpret_cast<void**>(&identity)), S_OK);
    // Every interface of an aggregate must lead to the same IUnknown, that of the outer object;
    // the inner one must not show through.
    EXPECT_EQ(identity, static_cast<IUnknown*>(&outer));
    identity->Release();

    auto c = debugWindow();
    // A null BSTR has length 0, so it counts as no window name and the text is sent.
    EXPECT_EQ(messenger->PushMessage(DWM_SERIOUS, nvcom::Bstr("aggregated"), nullptr), S_OK);
    ASSERT_TRUE(drain(*c));
    EXPECT_EQ(c->entryAt(0), "000000FFaggregated");
    messenger->Release();
    // The count went from 1 to 2 with the messenger pointer and to 3 with identity, and the two
    // releases bring it back to 1. Any other value would mean that the messenger's references are
    // not forwarded to the outer object.
    EXPECT_EQ(outer.refs, 1u);
    // Comes last because it gives up the reference that keeps the inner object alive; the
    // messenger pointer must not be used after it.
    inner->Release();
}
