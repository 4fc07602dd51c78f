// The resource manager's caches and lookups, on a program that carries unusual and damaged
// resources, and the reading of damaged resource trees.
#include "ResourceTestSupport.hpp"

#include "GS/BoundaryFaults.hpp"
#include "RS/HostResources.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>

#include "../../Platform/RS/src/ResourceDirectory.hpp"
#if !defined(_WIN32)
#include "../../Platform/RS/src/ElfImage.hpp"

#include <dlfcn.h>
#endif

using namespace ResourceTests;
using RS::ResourceKey;

namespace {

// Two caches on the same program must not affect each other: closing one leaves the other handle
// working. Every cache opened here is closed by the end, which is what lets the last check expect
// the starting count again.
TEST(ResourceCache, HandlesAreIndicesThatCloseIndependently) {
    // Later counts are compared with this value, so the test does not depend on the count starting
    // at zero.
    const Int32 before = RSGetOpenModuleCacheCount();
    const GSResModule first = RSInitModuleImageCache(ThisProgram());
    const GSResModule second = RSInitModuleImageCache(ThisProgram());
    ASSERT_GE(first, 0);
    ASSERT_GE(second, 0);
    EXPECT_NE(first, second);
    EXPECT_EQ(RSGetOpenModuleCacheCount(), before + 2);

    RSRemoveModuleImageCache(first);
    EXPECT_EQ(RSGetOpenModuleCacheCount(), before + 1);
    EXPECT_FALSE(Exists(first, RS::StringListType(), ResourceKey::Number(900)))
        << "a closed cache still answers";
    EXPECT_TRUE(Exists(second, RS::StringListType(), ResourceKey::Number(900)));

    // Closing twice, or closing what was never opened, is the caller's fault and changes nothing.
    {
        GS::BoundaryFaults::Recorder faults;
        // Three kinds of handle that are not open: one closed above, the constant for no cache
        // (printed as -1), and a number 1000 above the second handle.
        for (const GSResModule notOpen : {first, InvalidResModule, second + 1000})
            RSRemoveModuleImageCache(notOpen);
        const std::string rule = " is not open (never opened, or removed already)";
        // The whole vector is compared, so a missing, extra or reordered fault fails the test just
        // as a wrong text does.
        EXPECT_EQ(faults.Take(),
                  (std::vector<std::string>{
                      "RSRemoveModuleImageCache: resource module " + std::to_string(first) + rule,
                      "RSRemoveModuleImageCache: resource module -1" + rule,
                      "RSRemoveModuleImageCache: resource module " + std::to_string(second + 1000) + rule}));
    }
    EXPECT_EQ(RSGetOpenModuleCacheCount(), before + 1);

    // A new cache never takes the number of a closed one.
    const GSResModule third = RSInitModuleImageCache(ThisProgram());
    // Only the first cache is closed at this point. If its number were handed out again, a caller
    // still holding the old handle would silently read from the new cache.
    EXPECT_NE(third, first);
    RSRemoveModuleImageCache(second);
    RSRemoveModuleImageCache(third);
    EXPECT_EQ(RSGetOpenModuleCacheCount(), before);
}

TEST(ResourceCache, ModulesWithoutResourcesGetNoCache) {
    const Int32 before = RSGetOpenModuleCacheCount();
    int onTheStack = 0;
    // A handle has to be the exact start of a loaded module that has resources. The last two rows
    // are real addresses that still fail: one lies in no module, the other 16 bytes into the right
    // one.
    const std::vector<std::pair<const char*, GSHModule>> cases = {
        {"no module", nullptr},
        {"a library without resources", ModuleWithoutResources()},
        {"an address that is no module", &onTheStack},
        {"an address inside the program, not its start", static_cast<char*>(ThisProgram()) + 16},
    };
    for (const auto& [what, handle] : cases)
        EXPECT_EQ(RSInitModuleImageCache(handle), InvalidResModule) << what;
    EXPECT_EQ(RSGetOpenModuleCacheCount(), before);
}

// Shares one cache between the tests of the suite. It is opened before the first test and closed
// after the last, so a test must not close it.
class UnusualResources : public testing::Test {
protected:
    static void SetUpTestSuite() { module = RSInitModuleImageCache(ThisProgram()); }
    static void TearDownTestSuite() { RSRemoveModuleImageCache(module); }
    // A fatal failure in SetUp makes gtest skip the test body, so a cache that could not be opened
    // is reported here and not as a row of failed lookups.
    void SetUp() override { ASSERT_NE(module, InvalidResModule); }

    static GSResModule module;
};

GSResModule UnusualResources::module = InvalidResModule;

struct LookupCase {
    const char* what;
    GSResModule module; // InvalidResModule + 1 stands for the test's cache
    Int32 list;
    Int32 index;
    bool found;
    std::u16string text;
};

TEST_F(UnusualResources, StringLookups) {
    // This is 0, a placeholder that the loop swaps for the real handle. A row therefore cannot use
    // 0 to mean the cache numbered 0.
    const GSResModule ours = InvalidResModule + 1;
    // String indices start at 1. The row with 900 + 65536 = 66436 guards against narrowing: cut to
    // 16 bits, that id is 900 again and would find the first string. Rows that are not found leave
    // the text empty, because the overload that returns a string is compared with it directly.
    const std::vector<LookupCase> cases = {
        {"first string", ours, 900, 1, true, u"first"},
        {"an empty string exists", ours, 900, 2, true, u""},
        {"string after the empty one", ours, 900, 3, true, u"third"},
        {"one past the last", ours, 900, 4, false, u""},
        {"a list without strings", ours, 901, 1, false, u""},
        {"count larger than the data", ours, 902, 1, false, u""},
        {"last string without its NUL", ours, 903, 1, false, u""},
        {"data shorter than the count", ours, 904, 1, false, u""},
        {"UTF-8 text", ours, 905, 1, true, u"Gr\u00FC\u00DFe"},
        {"string before one without its NUL", ours, 907, 1, true, u"A"},
        {"string without its NUL after a whole one", ours, 907, 2, false, u""},
        {"ill-formed UTF-8 becomes U+FFFD", ours, 908, 1, true, u"a\uFFFDb\uFFFD"},
        {"no such list", ours, 906, 1, false, u""},
        {"list id 0", ours, 0, 1, false, u""},
        {"list id beyond 16 bits (900 + 65536)", ours, 900 + 65536, 1, false, u""},
        {"negative list id", ours, -900, 1, false, u""},
        {"no cache", InvalidResModule, 900, 1, false, u""},
        {"a cache never opened", 1 << 20, 900, 1, false, u""},
    };
    for (const LookupCase& lookup : cases) {
        SCOPED_TRACE(lookup.what);
        const GSResModule handle = lookup.module == ours ? module : lookup.module;
        // The marker text shows whether a failed lookup wrote to its output: it must still be
        // there afterwards, and a found string, even the empty one, must have replaced it.
        GS::UniString written("untouched");
        EXPECT_EQ(RSGetIndString_ParamAdapter(__FILE__, __LINE__, &written, lookup.list, lookup.index, handle,
                                              RST_Default),
                  lookup.found);
        EXPECT_EQ(written.ToUtf16(), lookup.found ? lookup.text : u"untouched");
        // This overload has no separate result for a missing string, so the empty string 2 of list
        // 900 and the absent string 4 look alike here. Only the overload above tells them apart.
        EXPECT_EQ(
            RSGetIndString_ParamAdapter(__FILE__, __LINE__, lookup.list, lookup.index, handle, RST_Default)
                .ToUtf16(),
            lookup.text);
        // The whole list at once: the same strings, before their conversion.
        const std::vector<std::string_view> stored = RSGetStoredStrings(handle, lookup.list);
        // The lower bound is tested before the cast, as a negative index would turn into a huge
        // unsigned one. In list 907 the whole string 1 is listed and the broken string 2 is not,
        // so the vector must end before the damage.
        const bool listed = lookup.index >= 1 && static_cast<std::size_t>(lookup.index) <= stored.size();
        EXPECT_EQ(listed, lookup.found);
        if (listed) {
            // The stored list counts from 0 and the lookups from 1, so string 3 is stored[2]. The
            // conversion here has to give the same text as the lookups, including U+FFFD for the
            // ill-formed bytes of list 908.
            EXPECT_EQ(GS::UniString::FromUtf8(stored[lookup.index - 1]).ToUtf16(), lookup.text);
        }
    }
    // Only whether the string exists, when there is nowhere to write it.
    EXPECT_TRUE(RSGetIndString_ParamAdapter(__FILE__, __LINE__, nullptr, 900, 3, module, RST_Default));
}

TEST_F(UnusualResources, DataLookups) {
    // Starts with stale bytes to show that a load replaces the contents and does not append to
    // them. The second load shrinks the same vector from three bytes to one.
    std::vector<UInt8> data = {9, 9};
    EXPECT_TRUE(RSLoadResourceData(module, ResourceKey::Name("test"), ResourceKey::Name("NAMED"), data));
    EXPECT_EQ(data, (std::vector<UInt8>{1, 2, 3}));
    EXPECT_TRUE(RSLoadResourceData(module, ResourceKey::Number(300), ResourceKey::Number(12), data));
    EXPECT_EQ(data, (std::vector<UInt8>{0xFF}));
    // Near misses: a name or type cut short by one letter, then a pair with only one number wrong.
    // The last row asks for a name spelled "900", which must not match the number 900.
    const std::vector<std::pair<ResourceKey, ResourceKey>> missing = {
        {ResourceKey::Name("TEST"), ResourceKey::Name("NAME")},
        {ResourceKey::Name("TES"), ResourceKey::Name("NAMED")},
        {ResourceKey::Number(300), ResourceKey::Number(13)},
        {ResourceKey::Number(301), ResourceKey::Number(12)},
        {ResourceKey::Number(0), ResourceKey::Number(0)},
        {ResourceKey::Name("STRS"), ResourceKey::Name("900")},
    };
    for (const auto& [type, name] : missing)
        EXPECT_FALSE(RSLoadResourceData(module, type, name, data))
            << (type.IsName() ? type.name : std::to_string(type.number)) << " "
            << (name.IsName() ? name.name : std::to_string(name.number));
}

// ---- Damaged trees -------------------------------------------------------------------------------

void PutU32(std::vector<UInt8>& bytes, std::size_t at, UInt32 value) {
    for (int i = 0; i < 4; ++i)
        bytes[at + i] = static_cast<UInt8>(value >> (8 * i));
}

// A block with two entries: STRS 7 = {5 bytes} and 3 "AB" = {1 byte}.
//   0 header, 24 entry 1, 48 entry 2, 72 "STRS\0", 77 "AB\0", 80 data 1, 88 data 2, 96 end
std::vector<UInt8> GoodBlock() {
    // Everything starts as zero, so the padding and the last four bytes of each entry need no
    // writes of their own.
    std::vector<UInt8> bytes(96, 0);
    std::memcpy(bytes.data(), "GSRESDIR", 8);
    PutU32(bytes, 8, 1);
    // The block states its own size, a multiple of 8. With the count of 2 below, the entries take
    // 24 + 2 * 24 = 72 bytes, which is exactly where the names begin.
    PutU32(bytes, 12, 96);
    PutU32(bytes, 16, 2);
    // An entry holds type, name, language, data offset and data size, four bytes each. The top bit
    // of a type or name marks the rest as the offset of a text in the block; without it the value
    // is the number itself. Offsets count from the start of the block.
    PutU32(bytes, 24, 0x80000000u | 72);
    PutU32(bytes, 28, 7);
    PutU32(bytes, 32, 1033);
    PutU32(bytes, 36, 80);
    PutU32(bytes, 40, 5);
    PutU32(bytes, 48, 3);
    PutU32(bytes, 52, 0x80000000u | 77);
    PutU32(bytes, 56, 1033);
    PutU32(bytes, 60, 88);
    PutU32(bytes, 64, 1);
    // Eight bytes fill 72 to 79: both names with their NULs. The literal's own closing NUL is not
    // copied, since it would land on the first data byte.
    std::memcpy(&bytes[72], "STRS\0AB\0", 8);
    std::memcpy(&bytes[80], "hello", 5);
    bytes[88] = 0x42;
    return bytes;
}

// One way to spoil a good block. The change gets the vector itself, so it can also shorten or
// extend it.
struct DamageCase {
    const char* what;
    std::function<void(std::vector<UInt8>&)> change;
};

TEST(ResourceTree, DamagedTreesHoldNothing) {
    // Several values sit just past a limit. Three entries would end at 24 + 3 * 24 = 96 and fit,
    // four need 120; data at 80 with size 17 ends at 97. Others would pass if arithmetic were too
    // narrow: 80 + 0xFFFFFFF0 wraps to 64 in 32 bits, and language 0x10409 cut to 16 bits is the
    // valid 1033.
    const std::vector<DamageCase> cases = {
        {"empty", [](auto& b) { b.clear(); }},
        {"cut inside the header", [](auto& b) { b.resize(20); }},
        {"cut inside the entries", [](auto& b) { b.resize(40); }},
        {"cut inside the data", [](auto& b) { b.resize(88); }},
        {"wrong magic", [](auto& b) { b[0] = 'X'; }},
        {"another version", [](auto& b) { PutU32(b, 8, 2); }},
        {"size not a multiple of 8", [](auto& b) { PutU32(b, 12, 92); }},
        {"size smaller than the header", [](auto& b) { PutU32(b, 12, 16); }},
        {"more entries than fit", [](auto& b) { PutU32(b, 16, 4); }},
        {"entry count near 2^32", [](auto& b) { PutU32(b, 16, 0xFFFFFFFFu); }},
        {"data beyond the block", [](auto& b) { PutU32(b, 36, 200); }},
        {"data size beyond the block", [](auto& b) { PutU32(b, 40, 17); }},
        {"data offset plus size wrapping around", [](auto& b) { PutU32(b, 40, 0xFFFFFFF0u); }},
        {"name beyond the block", [](auto& b) { PutU32(b, 24, 0x80000000u | 500); }},
        {"name without its NUL",
         [](auto& b) {
             // Byte 95 is the last of the block, so a name starting there with 'Z' has no room for
             // its NUL.
             PutU32(b, 52, 0x80000000u | 95);
             b[95] = 'Z';
         }},
        {"empty name", [](auto& b) { PutU32(b, 52, 0x80000000u | 76); }},
        {"number 0", [](auto& b) { PutU32(b, 28, 0); }},
        {"number beyond 16 bits", [](auto& b) { PutU32(b, 28, 0x10000); }},
        {"language beyond 16 bits", [](auto& b) { PutU32(b, 32, 0x10409); }},
        {"garbage after the block",
         [](auto& b) {
             // The nonzero byte is what makes this garbage; a tail of zeros alone counts as
             // padding and is accepted, as the next test shows.
             b.insert(b.end(), {0, 0, 0, 1});
         }},
        {"a second block that is damaged",
         [](auto& b) {
             // The first block stays intact here, and the tree must still be refused as a whole
             // rather than read up to the damage.
             auto second = GoodBlock();
             second[3] = 0;
             b.insert(b.end(), second.begin(), second.end());
         }},
    };
    for (const DamageCase& damage : cases) {
        std::vector<UInt8> bytes = GoodBlock();
        damage.change(bytes);
        // Begins with one leftover entry, so the list being empty afterwards proves that a failed
        // parse clears it.
        std::vector<RS::Impl::DirectoryEntry> entries(1);
        EXPECT_FALSE(RS::Impl::ParseResourceDirectory(bytes.data(), bytes.size(), entries)) << damage.what;
        EXPECT_TRUE(entries.empty()) << damage.what;
        // The full parse, the check without a list and the index must agree on what is damaged;
        // otherwise a tree could be refused on one path and used on another.
        EXPECT_FALSE(RS::Impl::CheckResourceDirectory(bytes.data(), bytes.size())) << damage.what;
        RS::Impl::ResourceIndex index;
        EXPECT_FALSE(index.Build(bytes.data(), bytes.size())) << damage.what;
    }
}

TEST(ResourceTree, BlocksJoinedByTheLinkerAreReadTogether) {
    std::vector<UInt8> bytes = GoodBlock();
    std::vector<RS::Impl::DirectoryEntry> entries;
    ASSERT_TRUE(RS::Impl::ParseResourceDirectory(bytes.data(), bytes.size(), entries));
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].type.name, "STRS");
    EXPECT_EQ(entries[0].name.number, 7);
    EXPECT_EQ(std::vector<UInt8>(entries[0].data.begin(), entries[0].data.end()),
              (std::vector<UInt8>{'h', 'e', 'l', 'l', 'o'}));
    EXPECT_EQ(entries[1].type.number, 3);
    EXPECT_EQ(entries[1].name.name, "AB");
    EXPECT_EQ(entries[1].language, 1033);

    // Zero padding, then a second block.
    bytes.resize(bytes.size() + 16, 0);
    const std::vector<UInt8> second = GoodBlock();
    bytes.insert(bytes.end(), second.begin(), second.end());
    bytes.resize(bytes.size() + 8, 0);
    ASSERT_TRUE(RS::Impl::ParseResourceDirectory(bytes.data(), bytes.size(), entries));
    // Four and not six: the vector still held the two entries of the first parse, and this parse
    // replaces them.
    EXPECT_EQ(entries.size(), 4u);

    // Lookups in place: the first entry with the keys, names without case, a name never a number.
    std::vector<UInt8> other = second;
    other[88] = 0x43;
    // Takes off the last 8 zeros and the second block, back to 112 bytes, then adds a block that
    // differs only in its one data byte. The different byte tells which block an answer came from.
    bytes.resize(bytes.size() - other.size() - 8);
    bytes.insert(bytes.end(), other.begin(), other.end());
    bytes.resize(bytes.size() + 8, 0);
    ASSERT_TRUE(RS::Impl::CheckResourceDirectory(bytes.data(), bytes.size()));
    struct Lookup {
        ResourceKey type, name;
        UInt16 language;
        bool found;
    };
    // Type, name and language must all match; asking for 1031 does not fall back to the 1033
    // entry. The last row finds type 3 but then compares the number 3 with the name "AB".
    const std::vector<Lookup> lookups = {
        {ResourceKey::Name("strs"), ResourceKey::Number(7), 1033, true},
        {ResourceKey::Number(3), ResourceKey::Name("ab"), 1033, true},
        {ResourceKey::Number(3), ResourceKey::Name("AB"), 1031, false},
        {ResourceKey::Name("STRS"), ResourceKey::Name("7"), 1033, false},
        {ResourceKey::Number(3), ResourceKey::Number(3), 1033, false},
    };
    // A cache's index of the tree finds the same.
    RS::Impl::ResourceIndex index;
    ASSERT_TRUE(index.Build(bytes.data(), bytes.size()));
    for (const Lookup& lookup : lookups) {
        std::span<const UInt8> data;
        EXPECT_EQ(RS::Impl::FindInResourceDirectory(bytes.data(), bytes.size(), lookup.type, lookup.name,
                                                    lookup.language, data),
                  lookup.found);
        if (lookup.found) {
            // The first block fills the first 96 bytes, so a pointer in that range shows that the
            // earlier of two equal entries wins.
            EXPECT_TRUE(data.data() > bytes.data() && data.data() < bytes.data() + 96) << "the first block's";
        }
        std::span<const UInt8> indexed;
        EXPECT_EQ(index.Find(lookup.type, lookup.name, lookup.language, indexed), lookup.found);
        // Comparing addresses and not contents shows that the index points into the same bytes
        // without copying them. The spans are therefore only good while the vector is neither
        // resized nor destroyed. After a failed lookup the fresh span must still be null.
        EXPECT_EQ(indexed.data(), lookup.found ? data.data() : nullptr);
    }
    std::span<const UInt8> first;
    ASSERT_TRUE(RS::Impl::FindInResourceDirectory(bytes.data(), bytes.size(), ResourceKey::Number(3),
                                                  ResourceKey::Name("AB"), 1033, first));
    EXPECT_EQ(first.size(), 1u);
    EXPECT_EQ(first[0], 0x42) << "not the second block's 0x43";
}

#if !defined(_WIN32)

TEST(ModuleImage, TheTreeIsUsedWhereTheLoaderMappedIt) {
    std::span<const UInt8> tree;
    ASSERT_TRUE(RS::Impl::FindModuleResourceTree(ThisProgram(), tree));
    const std::vector<UInt8> compiled = ReadFileBytes(TRIQ_RESOURCE_TREE_FILE);
    // Given both ends of both ranges, std::equal also compares the lengths, so a tree that is cut
    // short or too long fails.
    EXPECT_TRUE(std::equal(tree.begin(), tree.end(), compiled.begin(), compiled.end()));
    // In the program's own image, not a copy; and the data a cache hands out lie in the tree.
    Dl_info info{};
    // dladdr returns zero when no loaded module contains the address. Its base address must be the
    // program's handle, which rules out a copy on the heap.
    ASSERT_NE(dladdr(tree.data(), &info), 0);
    EXPECT_EQ(info.dli_fbase, ThisProgram());
    const GSResModule module = RSInitModuleImageCache(ThisProgram());
    const UInt8* bytes = nullptr;
    UInt64 size = 0;
    ASSERT_TRUE(
        RSFindResourceData(module, ResourceKey::Name("test"), ResourceKey::Name("NAMED"), bytes, size));
    // Closed before the bytes are read, on purpose: the pointer leads into the mapped image and
    // has to outlive the cache. Only new lookups through the closed handle fail, as the last check
    // shows.
    RSRemoveModuleImageCache(module);
    EXPECT_EQ(std::vector<UInt8>(bytes, bytes + size), (std::vector<UInt8>{1, 2, 3}))
        << "gone with the cache";
    EXPECT_TRUE(bytes >= tree.data() && bytes + size <= tree.data() + tree.size());
    EXPECT_FALSE(
        RSFindResourceData(module, ResourceKey::Name("test"), ResourceKey::Name("NAMED"), bytes, size));
}

// An image laid out by hand: a note of another owner, the resource note, then the tree at 128.
struct FakeImage {
    alignas(8) std::array<UInt8, 256> bytes{};
    std::vector<ElfW(Phdr)> headers;

    // The real address of the buffer serves as the virtual address in the headers, which is why
    // the test passes a load base of 0.
    ElfW(Addr) Base() const { return reinterpret_cast<ElfW(Addr)>(bytes.data()); }
    // Copies the value in the machine's own byte order, unlike PutU32, which fixes the order for
    // the resource tree.
    void Put(std::size_t at, UInt32 value) { std::memcpy(&bytes[at], &value, sizeof value); }
};

// The first note takes 12 bytes of header, 4 of owner and 4 of descriptor, so ours starts at 20.
// Its header ends at 32 and its 6-byte owner is padded to 8, which puts the descriptor at 40. The
// tree covers 128 to 191 of the 256 bytes.
constexpr std::size_t kOurNote = 20, kDescriptor = 40, kTree = 128, kTreeSize = 64;

FakeImage GoodImage() {
    FakeImage image;
    // A note starts with the owner's size, the descriptor's size and the type. The owner's size
    // includes the NUL: 4 for "GNU", 6 for "GSRES" below.
    image.Put(0, 4);
    image.Put(4, 4);
    image.Put(8, 3);
    std::memcpy(&image.bytes[12], "GNU", 4);
    image.Put(kOurNote, 6);
    image.Put(kOurNote + 4, 8);
    image.Put(kOurNote + 8, 1);
    std::memcpy(&image.bytes[kOurNote + 12], "GSRES", 6);
    // The distance to the tree is counted from the descriptor itself, 128 - 40 = 88, so it holds
    // wherever the image is loaded. The tree's size follows it.
    image.Put(kDescriptor, kTree - kDescriptor);
    image.Put(kDescriptor + 4, kTreeSize);
    ElfW(Phdr) load{};
    load.p_type = PT_LOAD;
    load.p_flags = PF_R;
    load.p_vaddr = image.Base();
    load.p_filesz = load.p_memsz = image.bytes.size();
    ElfW(Phdr) notes{};
    notes.p_type = PT_NOTE;
    notes.p_flags = PF_R;
    notes.p_vaddr = image.Base();
    // The segment ends right after our 8-byte descriptor, at 48, so cutting even 4 bytes off
    // damages the note.
    notes.p_memsz = notes.p_filesz = kDescriptor + 8;
    notes.p_align = 4;
    image.headers = {load, notes};
    return image;
}

struct ImageCase {
    const char* what;
    std::function<void(FakeImage&)> change;
    bool found;
};

TEST(ModuleImage, TheNoteLeadsToTheTreeAndDamageFindsNothing) {
    // The changes rely on headers[0] being the loaded segment and headers[1] the notes. A tree of
    // 129 bytes would end at 257, one past the image, while 128 would fit. The distance -40 - 8 =
    // -48 leads to 8 bytes before the image. With p_filesz at 136, the tree up to 192 lies partly
    // in memory that does not come from the file.
    const std::vector<ImageCase> cases = {
        {"as built", [](FakeImage&) {}, true},
        {"our note alone",
         [](FakeImage& i) {
             // Skips the first note, leaving 48 - 20 = 28 bytes. The search must not rely on
             // another note coming before ours.
             i.headers[1].p_vaddr += kOurNote;
             i.headers[1].p_memsz -= kOurNote;
         },
         true},
        {"no note segment", [](FakeImage& i) { i.headers.pop_back(); }, false},
        {"another owner", [](FakeImage& i) { i.bytes[kOurNote + 13] = 'X'; }, false},
        {"another type", [](FakeImage& i) { i.Put(kOurNote + 8, 2); }, false},
        {"owner without its NUL", [](FakeImage& i) { i.Put(kOurNote, 5); }, false},
        {"short descriptor", [](FakeImage& i) { i.Put(kOurNote + 4, 4); }, false},
        {"segment cut inside the descriptor", [](FakeImage& i) { i.headers[1].p_memsz -= 4; }, false},
        {"owner size beyond the segment", [](FakeImage& i) { i.Put(0, 0xFFFFFFF0u); }, false},
        {"descriptor size beyond the segment", [](FakeImage& i) { i.Put(4, 0xFFFFFFF0u); }, false},
        {"empty tree", [](FakeImage& i) { i.Put(kDescriptor + 4, 0); }, false},
        {"tree past the loaded data", [](FakeImage& i) { i.Put(kDescriptor + 4, 129); }, false},
        {"tree size near 2^32", [](FakeImage& i) { i.Put(kDescriptor + 4, 0xFFFFFFFFu); }, false},
        {"tree before the loaded data",
         [](FakeImage& i) { i.Put(kDescriptor, static_cast<UInt32>(-static_cast<Int32>(kDescriptor) - 8)); },
         false},
        {"tree in memory the file does not fill", [](FakeImage& i) { i.headers[0].p_filesz = kTree + 8; },
         false},
        {"segment not readable", [](FakeImage& i) { i.headers[0].p_flags = PF_X; }, false},
    };
    for (const ImageCase& test : cases) {
        // Each case changes a newly built image, so no damage carries over to the next.
        FakeImage image = GoodImage();
        test.change(image);
        std::span<const UInt8> tree;
        EXPECT_EQ(RS::Impl::FindResourceTree(0, image.headers, tree), test.found) << test.what;
        if (test.found) {
            // The address must be byte 128 of this very image, so an equal copy elsewhere would
            // not pass.
            EXPECT_EQ(tree.data(), &image.bytes[kTree]) << test.what;
            EXPECT_EQ(tree.size(), kTreeSize) << test.what;
        }
    }
}

#endif

} // namespace
