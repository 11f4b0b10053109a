// The collection handed out by the store: 1-based items, keys, and enumeration.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "settingsstore/collection.h"

namespace {

// Checks the collection through its COM interface: lookup by position and by key, key uniqueness,
// and enumeration. makeList fills a collection from value and key pairs, while itemText and drain
// turn the variants that come back into plain strings for comparison. Each test builds its own
// collection and takes over the reference that makeCollection hands out, so it must attach the
// pointer rather than add a second reference.
nvcom::ComPtr<_Collection> makeList(const std::vector<std::pair<std::string, std::string>>& items) {
    nvcom::ComObject<zkreg::Collection>* c = nullptr;
    EXPECT_EQ(zkreg::makeCollection(&c), S_OK);
    for (const auto& [value, key] : items) EXPECT_TRUE(c->add(nvcom::Variant(value), key));
    return nvcom::ComPtr<_Collection>::attach(c);
}

// When Item fails, v stays empty and the text comes back as "", which is what the failing rows
// expect beside their error code.
std::string itemText(_Collection* c, nvcom::Variant index, HRESULT* hr) {
    nvcom::Variant v;
    *hr = c->Item(&index, &v);
    std::string t;
    nvcom::variantToString(v, &t);
    return t;
}

std::vector<std::string> drain(IEnumVARIANT* e, ULONG batch) {
    std::vector<std::string> r;
    // The bound ends the loop even if an enumerator kept answering S_OK without reaching its end.
    for (int guard = 0; guard < 100; ++guard) {
        std::vector<VARIANT> got(batch);
        ULONG n = 0;
        HRESULT hr = e->Next(batch, got.data(), &n);
        // The items are taken before the result is looked at, because the last batch may be short:
        // three items in batches of two come as two with S_OK, then one with another result.
        for (ULONG i = 0; i < n; ++i) {
            std::string t;
            nvcom::variantToString(got[i], &t);
            r.push_back(t);
            // These are raw VARIANTs without a destructor, so the string in each must be released
            // by hand.
            VariantClear(&got[i]);
        }
        if (hr != S_OK) break;
    }
    return r;
}

TEST(SettingsStoreCollection, ItemsByIndexAndByKey) {
    auto c = makeList({{"first", ""}, {"second", "Two"}, {"third", ""}});
    LONG n = 0;
    ASSERT_EQ(c->Count(&n), S_OK);
    EXPECT_EQ(n, 3);
    struct Row {
        nvcom::Variant index;
        HRESULT hr;
        const char* text;
    };
    // Numbers are positions from 1 to 3, and a double works as well. Text is looked up as a key
    // only, without regard to case: "two" finds the key "Two", but "2" is no position and "first"
    // is a value whose key was left empty.
    const Row rows[] = {
        {nvcom::Variant(LONG(1)), S_OK, "first"},      {nvcom::Variant(LONG(3)), S_OK, "third"},
        {nvcom::Variant(2.0), S_OK, "second"},         {nvcom::Variant("two"), S_OK, "second"},
        {nvcom::Variant(LONG(0)), DISP_E_BADINDEX, ""}, {nvcom::Variant(LONG(4)), DISP_E_BADINDEX, ""},
        {nvcom::Variant("2"), DISP_E_BADINDEX, ""},    {nvcom::Variant("first"), DISP_E_BADINDEX, ""},
    };
    for (const Row& r : rows) {
        HRESULT hr = S_OK;
        std::string t = itemText(c.get(), r.index, &hr);
        EXPECT_EQ(hr, r.hr) << r.text;
        EXPECT_EQ(t, r.text);
    }
}

TEST(SettingsStoreCollection, KeysAreUniqueWithoutRegardToCase) {
    nvcom::ComObject<zkreg::Collection>* c = nullptr;
    ASSERT_EQ(zkreg::makeCollection(&c), S_OK);
    auto hold = nvcom::ComPtr<_Collection>::attach(c);
    EXPECT_TRUE(c->add(nvcom::Variant("a"), "Key"));
    EXPECT_FALSE(c->add(nvcom::Variant("b"), "KEY"));
    // Items without a key never clash with each other, so both are taken and the count is three:
    // a, c and d.
    EXPECT_TRUE(c->add(nvcom::Variant("c")));
    EXPECT_TRUE(c->add(nvcom::Variant("d")));
    LONG n = 0;
    c->Count(&n);
    EXPECT_EQ(n, 3);
}

TEST(SettingsStoreCollection, EnumerationKeepsTheItemsItStartedWith) {
    nvcom::ComObject<zkreg::Collection>* c = nullptr;
    ASSERT_EQ(zkreg::makeCollection(&c), S_OK);
    auto hold = nvcom::ComPtr<_Collection>::attach(c);
    c->add(nvcom::Variant("a"));
    c->add(nvcom::Variant("b"));
    c->add(nvcom::Variant("c"));
    nvcom::ComPtr<IUnknown> unk;
    ASSERT_EQ(c->_NewEnum(unk.put()), S_OK);
    auto e = unk.as<IEnumVARIANT>();
    ASSERT_TRUE(e);
    // Added after the enumerator was made, so the enumeration below must not show it.
    c->add(nvcom::Variant("late"));
    EXPECT_EQ(drain(e.get(), 2), (std::vector<std::string>{"a", "b", "c"}));

    ASSERT_EQ(e->Reset(), S_OK);
    EXPECT_EQ(e->Skip(1), S_OK);
    nvcom::ComPtr<IEnumVARIANT> clone;
    ASSERT_EQ(e->Clone(clone.put()), S_OK);
    // The clone was taken at "b". Skipping five with two left runs the original to its end with
    // S_FALSE, and the clone keeps its own position.
    EXPECT_EQ(e->Skip(5), S_FALSE);
    EXPECT_EQ(drain(e.get(), 1), std::vector<std::string>{});
    EXPECT_EQ(drain(clone.get(), 1), (std::vector<std::string>{"b", "c"}));

    VARIANT two[2];
    EXPECT_EQ(clone->Next(2, two, nullptr), E_POINTER) << "more than one item needs a count back";
}

}  // namespace
