// GSRoot's pieces that the add-on leans on: UniString conversions, channels and memory handles;
// the boundary fault reports of the stand-in libraries.
#include "GS/BoundaryFaults.hpp"
#include "GS/Channels.hpp"
#include "GS/Guid.hpp"
#include "GS/MemoryManager.hpp"
#include "GS/UniString.hpp"
#include "Triq/Utf.hpp"

#include <gtest/gtest.h>

namespace {

using GS::UniString;

// The same text is written out by hand in both encodings, so a conversion is compared with a
// literal and not with the result of the reverse conversion, which could share its mistake.
struct TextCase {
    const char* label;
    std::string utf8;
    std::u16string utf16;
};

// Shared by the round trip test and the channel test. The channel test expects its output to begin
// with an empty frame and then the one for "InstallDir", so the first two entries have to stay in
// place. Text with a NUL needs explicit lengths, as a plain literal would end at the NUL.
const std::vector<TextCase> texts = {
    {"empty", "", u""},
    {"ascii", "InstallDir", u"InstallDir"},
    {"two-byte", "\xC3\xBC\xC3\x9F", u"\u00FC\u00DF"},
    {"three-byte CJK", "\xE6\x97\xA5\xE6\x9C\xAC", u"\u65E5\u672C"},
    {"emoji outside the BMP", "\xF0\x9F\x98\x80", u"\U0001F600"},
    {"last code point", "\xF4\x8F\xBF\xBF", u"\U0010FFFF"},
    {"BMP edges", "\xEE\x80\x80\xEF\xBF\xBF", u"\uE000\uFFFF"},
    {"embedded NUL", std::string("a\0b", 3), std::u16string(u"a\0b", 3)},
    {"mixed", "A\xC3\xBC\xE6\x97\xA5\xF0\x9F\x98\x80z", u"A\u00FC\u65E5\U0001F600z"},
};

TEST(UniString, Utf8AndUtf16RoundTrip) {
    for (const TextCase& text : texts) {
        SCOPED_TRACE(text.label);
        const UniString fromUtf8 = UniString::FromUtf8(text.utf8);
        EXPECT_EQ(fromUtf8.ToUtf16(), text.utf16);
        EXPECT_EQ(fromUtf8.GetLength(), text.utf16.size());
        const UniString fromUtf16(text.utf16.data(), static_cast<UInt32>(text.utf16.size()));
        EXPECT_EQ(fromUtf16.ToUtf8(), text.utf8);
        EXPECT_EQ(fromUtf16, fromUtf8);
        UniString strict("unchanged");
        EXPECT_TRUE(UniString::TryFromUtf8(text.utf8, strict));
        EXPECT_EQ(strict, fromUtf8);
        EXPECT_EQ(fromUtf8.ToUStr()[fromUtf8.GetLength()], 0) << "NUL-terminated";
    }
}

TEST(UniString, IllFormedUtf8IsRefusedOrReplaced) {
    // The replaced text shows how many U+FFFD a fault yields. C0 cannot begin a sequence, so C0 AF
    // counts as two faults and gives two; E0 80 AF, ED A0 80 and F4 90 80 80 start with a usable
    // lead byte and collapse into one. An ASCII byte after a broken sequence is kept.
    struct Bad {
        const char* label;
        std::string utf8;
        std::u16string replaced;
    };
    // Some literals are split because a hex escape takes all the hex digits that follow: "\xAFb"
    // would be read as one oversized escape instead of AF and then 'b'.
    for (const Bad& bad : {
             Bad{"overlong slash",
                 "a\xC0\xAF"
                 "b",
                 u"a\uFFFD\uFFFDb"},
             Bad{"overlong three-byte", "\xE0\x80\xAF", u"\uFFFD"},
             Bad{"surrogate encoded", "\xED\xA0\x80", u"\uFFFD"},
             Bad{"beyond U+10FFFF", "\xF4\x90\x80\x80", u"\uFFFD"},
             Bad{"truncated at the end", "x\xE6\x97", u"x\uFFFD"},
             Bad{"stray continuation", "\x80z", u"\uFFFDz"},
             Bad{"invalid byte", "\xFF", u"\uFFFD"},
             Bad{"lead byte then ASCII",
                 "\xE6"
                 "A",
                 u"\uFFFDA"},
         }) {
        SCOPED_TRACE(bad.label);
        UniString strict("unchanged");
        EXPECT_FALSE(UniString::TryFromUtf8(bad.utf8, strict));
        EXPECT_EQ(strict, "unchanged");
        EXPECT_EQ(UniString::FromUtf8(bad.utf8).ToUtf16(), bad.replaced);
    }
}

TEST(UniString, UnpairedSurrogatesBecomeReplacementCharacters) {
    for (const std::u16string& units :
         {std::u16string(u"a\xD800"), std::u16string(u"\xDC00z"), std::u16string(u"\xDC00\xD800")}) {
        const std::string utf8 = UniString(units.data(), static_cast<UInt32>(units.size())).ToUtf8();
        UniString back;
        EXPECT_TRUE(UniString::TryFromUtf8(utf8, back)) << "always well-formed output";
        EXPECT_NE(utf8.find("\xEF\xBF\xBD"), std::string::npos);
    }
}

TEST(UniString, AppendAndConcatenationKeepEveryUnit) {
    UniString path(u"/opt");
    std::u16string expected = u"/opt";
    // The empty part must change nothing and the emoji must add both halves of its pair. Text and
    // terminator are checked after each step, so a fault shows at the append that caused it.
    for (const char16_t* part : {u"/", u"", u"Triq\u00FC", u"/", u"\U0001F600.exe"}) {
        path.Append(UniString(part));
        expected += part;
        EXPECT_EQ(path.ToUtf16(), expected);
        EXPECT_EQ(path.ToUStr()[path.GetLength()], 0) << "NUL-terminated";
    }
    path.Append(path); // appending itself, within the room the string has or not
    EXPECT_EQ(path.ToUtf16(), expected + expected);
    path.Append(path);
    EXPECT_EQ(path.ToUtf16(), expected + expected + expected + expected);
    EXPECT_EQ((UniString("a\\") + UniString() + UniString(u"\u00DF")).ToUtf16(), u"a\\\u00DF");
    EXPECT_EQ(("x" + UniString("y")).ToUtf16(), u"xy");
    EXPECT_TRUE((UniString() + UniString()).IsEmpty());
}

// The codec takes runs of ASCII several units at a time: a unit of another kind at any place of a
// longer text, on either side of a word boundary, is still seen.
TEST(UniString, EveryPlaceInALongerTextIsDecodedAndChecked) {
    using namespace std::string_view_literals;
    // Seventeen units, one more than a multiple of 4, 8 and 16, so the position reaches both sides
    // of a word boundary and a tail shorter than a word.
    const std::u16string ascii = u"abcdefghijklmnopq";
    for (USize at = 0; at < ascii.size(); ++at) {
        SCOPED_TRACE(at);
        for (const std::u16string_view unit : {u"\u00FC"sv, u"\U0001F600"sv}) {
            const std::u16string text = ascii.substr(0, at) + std::u16string(unit) + ascii.substr(at);
            const UniString decoded = UniString::FromUtf8(UniString(text.c_str()).ToUtf8());
            EXPECT_EQ(decoded.ToUtf16(), text);
            EXPECT_TRUE(Triq::IsExactUtf16(text));
        }
        // Here the unit overwrites a letter and the length stays 17. NUL is well-formed UTF-16,
        // yet IsExactUtf16 refuses it as it does a lone surrogate.
        std::u16string withNul = ascii, withLoneSurrogate = ascii;
        withNul[at] = 0;
        withLoneSurrogate[at] = 0xDC00;
        EXPECT_FALSE(Triq::IsExactUtf16(withNul));
        EXPECT_FALSE(Triq::IsExactUtf16(withLoneSurrogate));
        std::string replaced(ascii.begin(), ascii.end());
        replaced.replace(at, 1, "\xEF\xBF\xBD");
        EXPECT_EQ(UniString(withLoneSurrogate.c_str()).ToUtf8(), replaced);
        std::string badUtf8(ascii.begin(), ascii.end());
        // C3 announces one continuation byte. It is followed by a letter, or by the end of the
        // text when the position is 16; both are ill-formed.
        badUtf8[at] = '\xC3';
        UniString untouched("kept");
        EXPECT_FALSE(UniString::TryFromUtf8(badUtf8, untouched));
        EXPECT_EQ(untouched.ToUtf8(), "kept");
    }
    EXPECT_TRUE(Triq::IsExactUtf16(ascii));
}

TEST(UniString, ToCStrConvertsTheRequestedRange) {
    const UniString text(u"ab\U0001F600cd"); // the emoji takes units 2 and 3
    struct Range {
        UInt32 start;
        UInt32 length;
        std::string expected;
    };
    // Requests past the end are cut to the text's six units. {5, 0xFFFFFFFF} guards the cut
    // against 32-bit overflow: 5 + 0xFFFFFFFF wraps to 4, which lies before the start, while the
    // expected result is "d". Ranges that split the pair give one U+FFFD for the half they hold.
    for (const Range& range : {
             Range{0, UniString::MaxLength,
                   "ab\xF0\x9F\x98\x80"
                   "cd"},
             Range{0, 0xFFFFFFFFu,
                   "ab\xF0\x9F\x98\x80"
                   "cd"},
             Range{1, 1, "b"},
             Range{2, 2, "\xF0\x9F\x98\x80"},
             Range{2, 1, "\xEF\xBF\xBD"}, // half a pair
             Range{3, 100,
                   "\xEF\xBF\xBD"
                   "cd"},
             Range{5, 0xFFFFFFFFu, "d"},
             Range{0, 0, ""},
             Range{6, 1, ""},
             Range{0xFFFFFFFFu, 0xFFFFFFFFu, ""},
         }) {
        SCOPED_TRACE(std::to_string(range.start) + "+" + std::to_string(range.length));
        const UniString::CStr converted = text.ToCStr(range.start, range.length, CC_UTF8);
        EXPECT_EQ(std::string(converted.Get(), converted.GetLength()), range.expected);
        EXPECT_EQ(converted.Get()[converted.GetLength()], '\0');
    }
}

std::string Bytes(const GS::MemoryOChannel32& channel) {
    return std::string(channel.GetDestination(), channel.GetDataSize());
}

// The count is a separate argument so that a test can state one that does not match the payload.
// Frame(10, "InstallDir") begins with 0A 00 00 00.
std::string Frame(UInt32 size, const std::string& payload) {
    std::string out;
    for (int shift = 0; shift < 32; shift += 8)
        out.push_back(static_cast<char>((size >> shift) & 0xFF));
    return out + payload;
}

TEST(Channels, AnyUnicodeTextRoundTrips) {
    GS::MemoryOChannel32 output;
    std::vector<UniString> written;
    for (const TextCase& text : texts)
        written.push_back(UniString::FromUtf8(text.utf8));
    // 100004 bytes of UTF-8, or 0x186A4, framed as A4 86 01 00: a count that needs its third byte.
    written.push_back(UniString::FromUtf8(std::string(100000, 'x') + "\xF0\x9F\x98\x80"));
    for (const UniString& text : written)
        ASSERT_EQ(output.Write(text), NoError);
    // The frame is a little-endian byte count and the UTF-8.
    EXPECT_EQ(Bytes(output).substr(0, 18), Frame(0, "") + Frame(10, "InstallDir"));

    GS::MemoryIChannel32 input(output.GetDestination(), output.GetDataSize());
    for (const UniString& expected : written) {
        // Not empty beforehand, so reading the empty first string has to overwrite it.
        UniString read("previous");
        ASSERT_EQ(input.Read(read), NoError);
        EXPECT_EQ(read, expected);
    }
    UniString past("kept");
    EXPECT_NE(input.Read(past), NoError) << "nothing left";
    EXPECT_EQ(past, "kept");
}

TEST(Channels, DamagedContentIsRefusedAndLeavesTheText) {
    struct Damaged {
        const char* label;
        std::string bytes;
    };
    // The announced count must fit what follows: 10 with 6 bytes present or 0xFFFFFFFF with 3 is
    // an error. The last two cases carry a correct count of 3, so there the refusal has to come
    // from the text check.
    for (const Damaged& damaged : {
             Damaged{"no count", ""},
             Damaged{"short count", std::string("\x03\x00", 2)},
             Damaged{"truncated text", Frame(10, "Instal")},
             Damaged{"count beyond the data", Frame(0xFFFFFFFFu, "abc")},
             Damaged{"oversized", Frame(GS::MaxChannelStringBytes + 1, std::string(64, 'a'))},
             Damaged{"ill-formed UTF-8", Frame(3, "a\xC0\xAF")},
             Damaged{"encoded surrogate", Frame(3, "\xED\xA0\x80")},
         }) {
        SCOPED_TRACE(damaged.label);
        GS::MemoryIChannel32 input(damaged.bytes.data(), static_cast<UInt32>(damaged.bytes.size()));
        UniString text("kept");
        EXPECT_NE(input.Read(text), NoError);
        EXPECT_EQ(text, "kept");
    }
}

TEST(Channels, FixedSizeOutputRefusesToOverflow) {
    // Of the twelve bytes "abcd" takes 4 for its count and 4 for its text, which leaves 4: exactly
    // the count of "e", with no byte for its letter.
    char buffer[12];
    GS::MemoryOChannel32 output(buffer, sizeof buffer, GS::FixedSize);
    EXPECT_EQ(output.Write(UniString("abcd")), NoError);
    // Room for the count of the next string, not for its text.
    EXPECT_NE(output.Write(UniString("e")), NoError);
    EXPECT_EQ(output.GetDataSize(), 8u) << "a string that does not fit leaves nothing of itself behind";
}

TEST(Guid, TextRoundTripsAndMalformedTextIsRefused) {
    const GS::Guid id = GS::Guid::Generate();
    GS::Guid read;
    ASSERT_TRUE(GS::Guid::FromString(id.ToString(), read));
    EXPECT_EQ(read.ToString(), id.ToString());
    ASSERT_TRUE(GS::Guid::FromString("0123ABCD-ef01-2345-6789-abcdefABCDEF", read));
    EXPECT_EQ(read.ToString(), "0123abcd-ef01-2345-6789-abcdefabcdef");

    const GS::Guid before = read;
    // One digit short, one too many, a misplaced or wrong separator, and a non-hex letter. The
    // sign, the 0x prefix and the space are cases that the strtoul family accepts, so a reader
    // built on it alone would let them through.
    for (const char* text :
         {"", "0123abcd-ef01-2345-6789-abcdefabcde", "0123abcd-ef01-2345-6789-abcdefabcdef0",
          "0123abcdef-01-2345-6789-abcdefabcdef", "0123abcd-ef01-2345-6789-abcdefabcdeg",
          "+123abcd-ef01-2345-6789-abcdefabcdef", "0x23abcd-ef01-2345-6789-abcdefabcdef",
          "0123abcd-ef01-2345-6789- bcdefabcdef", "0123abcd_ef01-2345-6789-abcdefabcdef"}) {
        EXPECT_FALSE(GS::Guid::FromString(text, read)) << text;
        EXPECT_EQ(read.ToString(), before.ToString()) << text;
    }
}

TEST(MemoryHandles, AreCountedCopiedAndFreed) {
    // Other code in the process may hold handles, so counts are compared with this starting value
    // and not with zero.
    const Int64 before = BMGetLiveHandleCount();
    const char data[] = {1, 2, 3, 4, 5};
    GSHandle handle = nullptr;
    ASSERT_EQ(BMPtrToHandle(data, &handle, sizeof data), NoError);
    ASSERT_NE(handle, nullptr);
    EXPECT_EQ(BMGetLiveHandleCount(), before + 1);
    EXPECT_EQ(BMGetHandleSize(handle), static_cast<GSSize>(sizeof data));
    EXPECT_EQ(std::string(*handle, sizeof data), std::string(data, sizeof data));

    // A null source is valid with size 0 and yields a real handle: it is part of the before + 3
    // below and has to be freed.
    GSHandle empty = nullptr;
    ASSERT_EQ(BMPtrToHandle(nullptr, &empty, 0), NoError);
    EXPECT_EQ(BMGetHandleSize(empty), 0);
    GSHandle zeroed = BMAllocateHandle(16);
    ASSERT_NE(zeroed, nullptr);
    EXPECT_EQ(std::string(*zeroed, 16), std::string(16, '\0'));
    EXPECT_EQ(BMGetLiveHandleCount(), before + 3);

    // Takes the address of the handle so that it can reset it to null, which is why the repeated
    // call finds nothing to free.
    EXPECT_EQ(BMKillHandle(&handle), NoError);
    EXPECT_EQ(handle, nullptr);
    EXPECT_EQ(BMKillHandle(&handle), NoError) << "a null handle may be freed";
    EXPECT_EQ(BMKillHandle(&empty), NoError);
    EXPECT_EQ(BMKillHandle(&zeroed), NoError);
    EXPECT_EQ(BMGetLiveHandleCount(), before);
    EXPECT_EQ(BMGetHandleSize(nullptr), 0);
}

TEST(MemoryHandles, BadArgumentsMakeNoHandle) {
    const Int64 before = BMGetLiveHandleCount();
    GSHandle handle = nullptr;
    EXPECT_EQ(BMPtrToHandle(nullptr, &handle, 4), ErrParam);
    EXPECT_EQ(BMPtrToHandle("abc", &handle, -1), ErrParam);
    EXPECT_EQ(BMPtrToHandle("abc", nullptr, 3), ErrParam);
    EXPECT_EQ(handle, nullptr);
    EXPECT_EQ(BMAllocateHandle(-1), nullptr);
    // Null here is the address of a handle, not a handle: a pointer to a null handle is accepted,
    // a null pointer is not.
    EXPECT_EQ(BMKillHandle(nullptr), ErrParam);
    EXPECT_EQ(BMGetLiveHandleCount(), before);
}

} // namespace

namespace {

// Kept outside the test because the sink is a plain function, which cannot capture a local.
std::vector<std::string> reportedFaults;

void RecordFault(const char* message) {
    reportedFaults.emplace_back(message);
}

} // namespace

TEST(BoundaryFaults, GoToTheInstalledSinkUntilItIsRemoved) {
    reportedFaults.clear();
    GS::BoundaryFaults::SetSink(&RecordFault);
    GS::BoundaryFaults::Report("Lib::Call: first rule");
    {
        // While the recorder exists it takes the reports in place of the sink; once it goes out of
        // scope the sink gets them again. Hence the sink's final list lacks the recorded message.
        GS::BoundaryFaults::Recorder recorder;
        GS::BoundaryFaults::Report("Lib::Call: recorded");
        EXPECT_EQ(recorder.Take(), std::vector<std::string>{"Lib::Call: recorded"});
        EXPECT_EQ(recorder.Take(), std::vector<std::string>{}) << "taken once";
    }
    GS::BoundaryFaults::Report("Lib::Call: second rule");
    // Removed before the comparison, so that later tests do not inherit the sink.
    GS::BoundaryFaults::SetSink(nullptr);
    EXPECT_EQ(reportedFaults, (std::vector<std::string>{"Lib::Call: first rule", "Lib::Call: second rule"}));
}

TEST(BoundaryFaults, WithoutASinkEndTheProcessWithAFailure) {
    GS::BoundaryFaults::SetSink(nullptr);
    // EXPECT_EXIT runs the call in a child process, so the test program itself survives; it checks
    // the exit code and matches the pattern against the child's stderr.
    EXPECT_EXIT(GS::BoundaryFaults::Report("Lib::Call: a rule"),
                testing::ExitedWithCode(GS::BoundaryFaults::kExitWithoutSink),
                "boundary fault: Lib::Call: a rule");
}
