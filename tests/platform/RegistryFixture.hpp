// What fixtures/triq-installations.reg holds, checked through GSPref: on Windows after "reg import"
// into the real registry, elsewhere with the file standing for LocalMachine. Both must agree.
#pragma once

#include "GSPref/GSPref.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace RegistryFixture {

// Each subKey lies below Installer\TriqEngineer, and folder is the text its InstallDir value must
// give once converted with ToUtf8().
struct InstallDir {
    const char* subKey;
    const char* folder; // UTF-8
};

// In enumeration order: names compare without case ("b-Nightly" before "C-Stable").
inline const std::vector<InstallDir> installations = {
    {"10.2", "C:\\Program Files\\TRIQ\\Engineer 10.2 \"beta\"\\"},
    {"2023", "C:\\Program Files\\TRIQ\\Engineer 2023"},
    {"A-Release", "E:\\Release"},
    {"b-Nightly", "D:\\TRIQ \xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E \xF0\x9F\x98\x80"},
    {"C-Stable", "F:\\Stable"},
};

// Names are kept in the order the enumeration reports them and are not sorted, so callers check
// order as well as content. The result code is dropped: a missing key and a key without subkeys
// both end as an empty vector.
inline std::vector<std::string> SubKeys(GSPref::IRoot& root, const char* keyPath) {
    std::vector<std::string> names;
    root.EnumerateSubKeys(keyPath, [&](const GS::UniString& name) { names.push_back(name.ToUtf8()); });
    return names;
}

// The root is opened at SOFTWARE\TRIQ, so the key paths below are relative to that. A failed
// ASSERT leaves this function only; the calling test goes on.
inline void ExpectLocalMachineContent() {
    GSPref::IRoot* root = GSPref::OpenRootKey(GSPref::RootKeyDomain::LocalMachine, "SOFTWARE\\TRIQ");
    ASSERT_NE(root, nullptr);

    std::vector<std::string> expectedOrder;
    for (const auto& installation : installations)
        expectedOrder.push_back(installation.subKey);
    // Comparing whole vectors makes a wrong order fail just like a missing or an extra subkey.
    EXPECT_EQ(SubKeys(*root, "Installer\\TriqEngineer"), expectedOrder);

    for (const auto& installation : installations) {
        SCOPED_TRACE(installation.subKey);
        GS::UniString folder;
        const std::string key = std::string("Installer\\TriqEngineer\\") + installation.subKey;
        // Output and default are the same object here. If the read fails, folder stays empty and
        // the comparison below fails too, with the subkey named by the trace.
        EXPECT_EQ(root->ReadStringValue(key.c_str(), "InstallDir", &folder, &folder, 0), NoError);
        EXPECT_EQ(folder.ToUtf8(), installation.folder);
    }

    const GS::UniString fallback("fallback");
    GS::UniString text;
    // The key exists but this value must not, so the default is copied to the output although the
    // call reports ErrNotFound.
    EXPECT_EQ(root->ReadStringValue("Installer\\TriqEngineer\\2023", "Obsolete", &text, &fallback, 0),
              ErrNotFound);
    EXPECT_EQ(text, fallback);
    // Key names match without regard to case, and a null value name reads the default value of the
    // key.
    EXPECT_EQ(root->ReadStringValue("installer\\TRIQENGINEER\\B-NIGHTLY", nullptr, &text, nullptr, 0),
              NoError);
    EXPECT_EQ(text, "default text");
    // A missing key gives the same code as a missing value in an existing key.
    EXPECT_EQ(root->ReadStringValue("Installer\\TriqEngineer\\Gone", "InstallDir", &text, &fallback, 0),
              ErrNotFound);

    // ReadStringValue: the default stands in for a missing or non-text value, unless it is null
    // or the output itself.
    enum class Default { None, Same, Other };
    struct ReadCase {
        const char* key;
        const char* name;
        Default fallbackKind;
        GSErrCode result;
        const char* text;
    };
    // Put into the output before each read, so that "left as it was" can be told from "emptied" or
    // "filled with the default".
    const char* const untouched = "untouched";
    for (const ReadCase& read : {
             ReadCase{"Installer\\TriqEngineer\\A-Release", "InstallDir", Default::Other, NoError,
                      "E:\\Release"},
             ReadCase{"Installer\\TriqEngineer\\A-Release", "InstallDir", Default::None, NoError,
                      "E:\\Release"},
             ReadCase{"Installer\\TriqEngineer\\A-Release", "installdir", Default::Same, NoError,
                      "E:\\Release"},
             ReadCase{"Installer\\TriqEngineer\\A-Release", "Missing", Default::Other, ErrNotFound,
                      "fallback"},
             ReadCase{"Installer\\TriqEngineer\\A-Release", "Missing", Default::None, ErrNotFound, untouched},
             ReadCase{"Installer\\TriqEngineer\\A-Release", "Missing", Default::Same, ErrNotFound, untouched},
             ReadCase{"Installer\\TriqEngineer\\10.2", "Build", Default::Other, ErrNotFound, "fallback"},
             ReadCase{"Installer\\NoSuchKey", "InstallDir", Default::Other, ErrNotFound, "fallback"},
         }) {
        // The kind appears in failure messages as its number: 0 for None, 1 for Same, 2 for Other.
        SCOPED_TRACE(std::string(read.key) + " " + read.name + " " + std::to_string(int(read.fallbackKind)));
        // A fresh output for each case, hiding the outer text; a result left by an earlier case
        // could otherwise pass for this one.
        GS::UniString text(untouched);
        // Same passes the address of the output itself. With the value "Missing" the text
        // therefore stays "untouched", while Other turns it into "fallback".
        const GS::UniString* fallbackAddress = read.fallbackKind == Default::None   ? nullptr
                                               : read.fallbackKind == Default::Same ? &text
                                                                                    : &fallback;
        EXPECT_EQ(root->ReadStringValue(read.key, read.name, &text, fallbackAddress, 0), read.result);
        EXPECT_EQ(text.ToUtf8(), read.text);
    }
    // A null output is refused with ErrParam even though the value exists and a default is given.
    EXPECT_EQ(
        root->ReadStringValue("Installer\\TriqEngineer\\A-Release", "InstallDir", nullptr, &fallback, 0),
        ErrParam);
    // For a missing key the callback must not run at all; one call would fail the test through
    // ADD_FAILURE.
    EXPECT_EQ(root->EnumerateSubKeys("Installer\\NoSuchKey", [](const GS::UniString&) { ADD_FAILURE(); }),
              ErrNotFound);
    // The reads above show that this key exists, so an empty list here means a key without
    // subkeys.
    EXPECT_TRUE(SubKeys(*root, "Installer\\TriqEngineer\\A-Release").empty());

    UInt32 build = 0;
    EXPECT_EQ(root->ReadDWordValue("Installer\\TriqEngineer\\10.2", "Build", build), NoError);
    EXPECT_EQ(build, 31u);
    // Build exists, but as a number. A text read does not convert 31 to "31"; it treats the value
    // as not found.
    EXPECT_EQ(root->ReadStringValue("Installer\\TriqEngineer\\10.2", "Build", &text, &fallback, 0),
              ErrNotFound);

    std::vector<UInt8> bytes;
    EXPECT_EQ(root->ReadBinaryValue("Installer\\TriqEngineer\\10.2", "Flags", bytes), NoError);
    EXPECT_EQ(bytes, (std::vector<UInt8>{0x01, 0x02, 0xFF}));
    EXPECT_EQ(root->ReadBinaryValue("Installer\\TriqEngineer\\b-Nightly", "Blob", bytes), NoError);
    // Blob holds the 26 bytes 0 to 25. The vector still held the three bytes of Flags before the
    // read, so equality also shows that a read replaces old content and does not append.
    std::vector<UInt8> blob;
    for (UInt8 i = 0; i < 26; ++i)
        blob.push_back(i);
    EXPECT_EQ(bytes, blob);

    // LocalMachine is read, never written.
    EXPECT_EQ(root->WriteDWordValue("Installer\\TriqEngineer\\10.2", "Build", 7), ErrWrongState);
    // The refused write must leave the stored number alone: 31, not 7.
    EXPECT_EQ(root->ReadDWordValue("Installer\\TriqEngineer\\10.2", "Build", build), NoError);
    EXPECT_EQ(build, 31u);
    // Closing takes the address of the pointer and sets the pointer to null.
    GSPref::CloseRootKey(&root);
    EXPECT_EQ(root, nullptr);
}

inline void ExpectCurrentUserContent() {
    GSPref::IRoot* root = GSPref::OpenRootKey(GSPref::RootKeyDomain::CurrentUser, GSPref::HostUserKeyPath);
    ASSERT_NE(root, nullptr);
    // Starts at 0, so the expected 1 can only come from the read.
    UInt32 shown = 0;
    EXPECT_EQ(root->ReadDWordValue("Fixture", "Shown", shown), NoError);
    EXPECT_EQ(shown, 1u);
    GSPref::CloseRootKey(&root);
}

// Writes under CurrentUser and reads them back; `keyPath` is created when missing.
inline void ExpectCurrentUserRoundTrip(const char* keyPath) {
    GSPref::IRoot* root = GSPref::OpenRootKey(GSPref::RootKeyDomain::CurrentUser, keyPath);
    ASSERT_NE(root, nullptr);
    // An empty key path means the opened key itself; the read through the other root passes null
    // for the same purpose. The next write replaces this number, so 42 is what is read back.
    EXPECT_EQ(root->WriteDWordValue("", "Count", 0xFFFFFFF0u), NoError);
    EXPECT_EQ(root->WriteDWordValue("", "count", 42), NoError); // the same value: names ignore case
    // Zero bytes at the start, where text handling would stop, and at the end, where it might
    // trim, must survive the round trip.
    const std::vector<UInt8> bytes = {0x00, 0x10, 0xFF, 0x7F, 0x00};
    EXPECT_EQ(root->WriteBinaryValue("Dialogs\\Layout", "Data", bytes), NoError); // creates the keys
    // A value of no bytes is still a value: reading it gives NoError and an empty vector, not
    // ErrNotFound.
    EXPECT_EQ(root->WriteBinaryValue("Dialogs\\Empty", "Data", {}), NoError);
    for (const char* name : {"b", "C", "a"})
        EXPECT_EQ(root->WriteDWordValue((std::string("Order\\") + name).c_str(), "n", 1), NoError);

    // Another root on the same key sees the writes at once.
    GSPref::IRoot* other = GSPref::OpenRootKey(GSPref::RootKeyDomain::CurrentUser, keyPath);
    ASSERT_NE(other, nullptr);
    UInt32 count = 0;
    EXPECT_EQ(other->ReadDWordValue(nullptr, "COUNT", count), NoError);
    EXPECT_EQ(count, 42u);
    std::vector<UInt8> read;
    EXPECT_EQ(other->ReadBinaryValue("dialogs\\LAYOUT", "Data", read), NoError);
    EXPECT_EQ(read, bytes);
    // The vector still holds the five bytes of the previous read, so being empty afterwards proves
    // that the read cleared it.
    EXPECT_EQ(other->ReadBinaryValue("Dialogs\\Empty", "Data", read), NoError);
    EXPECT_TRUE(read.empty());
    // Written as b, C, a. Order by character code would put "C" first; the expected a, b, C needs
    // a comparison without case.
    EXPECT_EQ(SubKeys(*other, "Order"), (std::vector<std::string>{"a", "b", "C"}));
    EXPECT_EQ(SubKeys(*other, "Dialogs"), (std::vector<std::string>{"Empty", "Layout"}));

    // A missing value or one of another type: ErrNotFound, and the output stays as it was.
    count = 7;
    // Data holds bytes, not a number. The marker 7 differs from the 42 read before, so a changed
    // output would show.
    EXPECT_EQ(other->ReadDWordValue("Dialogs\\Layout", "Data", count), ErrNotFound);
    EXPECT_EQ(count, 7u);
    read = {9};
    // Count is a number, so reading it as bytes fails just as the missing key on the next line
    // does; both must leave the marker 9 in place.
    EXPECT_EQ(other->ReadBinaryValue("", "Count", read), ErrNotFound);
    EXPECT_EQ(other->ReadBinaryValue("NoSuchKey", "Data", read), ErrNotFound);
    EXPECT_EQ(read, std::vector<UInt8>{9});

    // In turn: an empty name between two separators, a leading separator, a trailing one, and a
    // UTF-8 lead byte without the byte that must follow it.
    for (const char* badPath : {"a\\\\b", "\\a", "a\\", "\xC3"})
        EXPECT_EQ(other->WriteDWordValue(badPath, "n", 1), ErrParam) << badPath;
    // The rules hold for value names too: one with a line break is refused.
    EXPECT_EQ(other->WriteDWordValue("", "line\nbreak", 1), ErrParam);
    GSPref::CloseRootKey(&other);
    GSPref::CloseRootKey(&root);
    // The first call has set root to null, so this one passes the address of a null pointer.
    GSPref::CloseRootKey(&root); // closing twice is harmless
}

} // namespace RegistryFixture
