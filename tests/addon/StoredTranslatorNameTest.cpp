/*
 * Checks how the export translator's name is kept in the project: the first save creates an add-on
 * object, later saves modify that same object, and loading returns the name or nothing. The tests
 * drive SaveTranslatorName and LoadTranslatorName against a new FakeHost and, where memory
 * matters, compare the number of live handles before and after.
 */
#include "FakeHost.hpp"

#include "StoredTranslatorName.hpp"

#include "GS/MemoryManager.hpp"

#include <gtest/gtest.h>

namespace {

TEST(StoredTranslatorName, AProjectWithoutTheObjectYieldsNothing) {
    FakeHost host;
    host.Initialise();
    EXPECT_FALSE(LoadTranslatorName().has_value());
    // Without an object the search ends at the lookup; no content is requested.
    EXPECT_EQ(host.CountServiceCalls("GetAddOnObjectContent"), 0);
}

TEST(StoredTranslatorName, TheFirstSaveCreatesAndLaterSavesModifyTheSameObject) {
    FakeHost host;
    host.Initialise();
    // Counted after Initialise, so that handles the host makes for itself do not enter the
    // comparison.
    const Int64 handlesBefore = BMGetLiveHandleCount();

    SaveTranslatorName("Alpha");
    EXPECT_EQ(host.createCount, 1);
    ASSERT_EQ(host.objects.size(), 1u);
    EXPECT_EQ(host.objects.begin()->second.name.ToUtf8(), "TRIQExportTranslatorName");
    // With value_or a missing name shows up as the text "none" in the failure message instead of
    // throwing.
    EXPECT_EQ(LoadTranslatorName().value_or("none").ToUtf8(), "Alpha");

    const GS::Guid firstId = host.objects.begin()->first;
    SaveTranslatorName("Beta");
    EXPECT_EQ(host.createCount, 1);
    EXPECT_EQ(host.modifyCount, 1);
    ASSERT_EQ(host.objects.size(), 1u);
    EXPECT_EQ(host.objects.begin()->first, firstId);
    EXPECT_EQ(LoadTranslatorName().value_or("none").ToUtf8(), "Beta");

    EXPECT_EQ(BMGetLiveHandleCount(), handlesBefore) << "every handle made or received is freed";
    EXPECT_FALSE(host.tokenMismatch);
}

TEST(StoredTranslatorName, NamesRoundTripExactly) {
    const char* names[] = {"", "SAF 2.2 – Stahl/Beton", "日本語の翻訳", "emoji 🏗️ and \"quotes\"\\",
                           "trailing space "};
    for (const char* name : names) {
        FakeHost host;
        host.Initialise();
        SaveTranslatorName(GS::UniString::FromUtf8(name));
        const auto loaded = LoadTranslatorName();
        ASSERT_TRUE(loaded.has_value()) << name; // an empty name is a present value
        EXPECT_EQ(loaded->ToUtf8(), name);
    }
}

TEST(StoredTranslatorName, UnreadableContentYieldsNothingAndTheHandleIsFreed) {
    // The rows break a layout of a four-byte count followed by that many bytes of UTF-8. The
    // third, for example, announces five bytes and supplies two. The last announces far more than
    // its single byte, a count that must not overflow a length calculation.
    const std::vector<std::vector<char>> contents = {
        {},                                  // empty
        {3, 0, 0},                           // truncated count
        {5, 0, 0, 0, 'A', 'B'},              // count larger than the content
        {2, 0, 0, 0, '\xC3', '\x28'},        // ill-formed UTF-8
        {'\xFF', '\xFF', '\xFF', '\x7F', 0}, // absurd length
    };
    for (const auto& content : contents) {
        FakeHost host;
        host.Initialise();
        host.StoreRawTranslatorObject(content);
        // Taken after the raw object is stored, so only handles made by the load itself can change
        // the count.
        const Int64 handlesBefore = BMGetLiveHandleCount();
        EXPECT_FALSE(LoadTranslatorName().has_value()) << content.size();
        EXPECT_EQ(BMGetLiveHandleCount(), handlesBefore);
    }
}

TEST(StoredTranslatorName, HostFailuresYieldNothingAndStoreNothing) {
    {
        FakeHost host;
        host.Initialise();
        host.StoreTranslatorObject("Alpha");
        host.getContentResult = ErrIO;
        EXPECT_FALSE(LoadTranslatorName().has_value());
    }
    {
        FakeHost host;
        host.Initialise();
        host.StoreTranslatorObject("Alpha");
        // The call reports success here but delivers no handle, so checking the result code alone
        // is not enough.
        host.contentHandleNull = true;
        EXPECT_FALSE(LoadTranslatorName().has_value());
    }
    {
        FakeHost host;
        host.Initialise();
        host.StoreTranslatorObject("Alpha");
        host.getGuidResult = ErrIO;
        EXPECT_FALSE(LoadTranslatorName().has_value());
        // A failed lookup is not the same as "no object yet". Treating it so would create a second
        // object beside "Alpha".
        SaveTranslatorName("Beta");
        EXPECT_EQ(host.createCount + host.modifyCount, 0);
    }
}

} // namespace
