/*
 * Splits, joins and checks file paths held as UTF-16 text, without touching the disk. Reading or
 * removing the last name starts with RootLength, which marks the leading part that must stay, then
 * TrimmedEnd, which drops trailing separators; the names lie between the two. Splitting follows
 * the platform the code is built for, while the legality check follows the syntax it is asked for,
 * so Windows rules can be checked in a Linux build. Appending refuses only names that would change
 * the shape of the path; the legality check is a separate call.
 */
#include "IO/Location.hpp"

#include "Triq/Utf.hpp"

#include <algorithm>
#include <array>
#include <string>
#include <string_view>
#include <vector>

namespace IO {

namespace {

using Text = std::u16string_view;

#if defined(_WIN32)
constexpr char16_t nativeSeparator = u'\\';
bool IsSeparator(char16_t c) {
    return c == u'\\' || c == u'/';
}
#else
constexpr char16_t nativeSeparator = u'/';
bool IsSeparator(char16_t c) {
    return c == u'/';
}
#endif

char16_t Upper(char16_t c) {
    return (c >= u'a' && c <= u'z') ? static_cast<char16_t>(c - 0x20) : c;
}

// Folds ASCII letters only, which is enough for the fixed names compared here (UNC, CON, LPT) and
// does not depend on the locale.
bool EqualNoCase(Text a, Text b) {
    if (a.size() != b.size())
        return false;
    for (USize i = 0; i < a.size(); ++i)
        if (Upper(a[i]) != Upper(b[i]))
            return false;
    return true;
}

bool IsDriveLetter(char16_t c) {
    return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z');
}

// Length of the part of a path that no name can be taken from: "/", "C:\", "\\server\share\"...
USize RootLength(Text path) {
#if defined(_WIN32)
    auto skipPart = [&](USize from) {
        while (from < path.size() && !IsSeparator(path[from]))
            ++from;
        return from;
    };
    if (path.size() >= 2 && IsSeparator(path[0]) && IsSeparator(path[1])) {
        USize start = 2;
        // Tested before the server form, or "\\?\C:\a" would be read as server "?" with share
        // "C:". Its root is the 7 characters "\\?\C:\"; in "\\?\UNC\server\share\" the server
        // starts at 8.
        if (path.size() >= 4 && (path[2] == u'?' || path[2] == u'.') && IsSeparator(path[3])) {
            start = 4;
            if (path.size() >= start + 3 && IsDriveLetter(path[start]) && path[start + 1] == u':')
                return std::min(path.size(), start + 3);
            if (path.size() >= start + 4 && EqualNoCase(path.substr(start, 3), u"UNC") &&
                IsSeparator(path[start + 3]))
                start += 4;
        }
        // In "\\server\share\a" the server ends at 8 and the share at 14, so the root is 15 long.
        // The std::min calls keep the result inside the path when a part is absent: "\\server"
        // gives 8.
        const USize server = skipPart(start);
        const USize share = skipPart(std::min(path.size(), server + 1));
        return std::min(path.size(), share + 1);
    }
    // A drive without a separator has a root of 2, so "C:a" splits into "C:" and "a".
    if (path.size() >= 2 && IsDriveLetter(path[0]) && path[1] == u':')
        return path.size() >= 3 && IsSeparator(path[2]) ? 3 : 2;
    return !path.empty() && IsSeparator(path[0]) ? 1 : 0;
#else
    return !path.empty() && path[0] == u'/' ? 1 : 0;
#endif
}

// The end of the path without separators that follow its last name.
USize TrimmedEnd(Text path, USize root) {
    // Stopping at the root keeps the separator that belongs to "/" or "C:\". The result equals
    // `root` when no name is left, which callers use as their test.
    USize end = path.size();
    while (end > root && IsSeparator(path[end - 1]))
        --end;
    return end;
}

bool IsReservedDeviceName(Text part) {
    // Windows reserves device names with an extension too, so only the text before the first dot
    // counts, less trailing spaces: "nul.txt" and "CON .log" both match.
    Text base = part.substr(0, part.find(u'.'));
    while (!base.empty() && base.back() == u' ')
        base.remove_suffix(1);
    static constexpr std::array<Text, 6> plain = {u"CON", u"PRN", u"AUX", u"NUL", u"CONIN$", u"CONOUT$"};
    for (Text name : plain)
        if (EqualNoCase(base, name))
            return true;
    if (base.size() == 4 &&
        (EqualNoCase(base.substr(0, 3), u"COM") || EqualNoCase(base.substr(0, 3), u"LPT"))) {
        const char16_t digit = base[3];
        return (digit >= u'0' && digit <= u'9') || digit == u'\u00B9' || digit == u'\u00B2' ||
               digit == u'\u00B3';
    }
    return false;
}

bool IsLegalWindowsName(Text part) {
    if (part.empty() || part.size() > 255)
        return false;
    for (char16_t c : part)
        if (c < 0x20 || Text(u"<>:\"|?*/\\").find(c) != Text::npos)
            return false;
    // This also turns away "." and "..", so a path with such a step is not legal in Windows
    // syntax.
    if (part.back() == u'.' || part.back() == u' ')
        return false;
    return !IsReservedDeviceName(part);
}

bool IsLegalWindowsPath(Text path) {
    bool longForm = false;
    if (path.size() >= 4 && path.substr(0, 4) == u"\\\\?\\") {
        longForm = true;
        path.remove_prefix(4);
    }
    // 259 leaves room for the terminating NUL within MAX_PATH (260). The long prefix is already
    // cut off, so its limit is lowered by the same 4 units.
    if (path.size() > (longForm ? 32767u - 4u : 259u))
        return false;
    // In the long form '/' is no separator, only a character that no name may hold.
    auto separator = [&](char16_t c) { return c == u'\\' || (!longForm && c == u'/'); };
    std::vector<Text> parts;
    auto split = [&](Text rest) {
        // A trailing separator yields a last empty part: "a\" gives "a" and "". The loop therefore
        // adds at least one part, even for empty text.
        for (USize start = 0;;) {
            USize end = start;
            while (end < rest.size() && !separator(rest[end]))
                ++end;
            parts.push_back(rest.substr(start, end - start));
            if (end == rest.size())
                return;
            start = end + 1;
        }
    };
    USize required = 0; // leading parts that name the server and share
    if (path.size() >= 3 && IsDriveLetter(path[0]) && path[1] == u':' && separator(path[2])) {
        if (path.size() > 3)
            split(path.substr(3));
    } else if (longForm && path.size() >= 4 && EqualNoCase(path.substr(0, 3), u"UNC") && path[3] == u'\\') {
        split(path.substr(4));
        required = 2;
    } else if (!longForm && path.size() >= 2 && separator(path[0]) && separator(path[1])) {
        // "\\.\" and "\\?\" (with '/') name devices, not files.
        split(path.substr(2));
        required = 2;
    } else {
        return false;
    }
    // "\\server" gives one part and stops here; "\\server\" gives two, but its empty share lies
    // below `required` and fails the name check. "C:\" has no parts and passes.
    if (parts.size() < required)
        return false;
    for (USize i = 0; i < parts.size(); ++i) {
        // One separator may end the path ("C:\folder\").
        if (parts[i].empty() && i + 1 == parts.size() && i >= required)
            continue;
        if (!IsLegalWindowsName(parts[i]))
            return false;
    }
    return true;
}

bool IsLegalPosixPath(const GS::UniString& path) {
    const std::u16string units = path.ToUtf16();
    if (units.empty() || units[0] != u'/')
        return false;
    if (!Triq::IsExactUtf16(units))
        return false;
    // The limits count UTF-8 bytes, not UTF-16 units: a name of 200 letters "é" takes 400 bytes
    // and is refused. The longest path is 4095 bytes, which leaves one for the NUL.
    const std::string bytes = path.ToUtf8();
    if (bytes.size() >= 4096)
        return false;
    for (USize start = 0; start < bytes.size();) {
        USize end = bytes.find('/', start);
        if (end == std::string::npos)
            end = bytes.size();
        if (end - start > 255)
            return false;
        start = end + 1;
    }
    return true;
}

// Holds a name to one level below its parent. Characters that only Windows forbids are not tested:
// "a?b" passes here and fails in IsLegalWindowsName.
bool IsLegalName(Text name) {
    if (name.empty() || name == u"." || name == u"..")
        return false;
    for (char16_t c : name)
        if (c == 0 || IsSeparator(c))
            return false;
    return true;
}

} // namespace

bool IsLegalPath(const GS::UniString& path, PathSyntax syntax) {
    if (syntax == PathSyntax::Windows)
        return IsLegalWindowsPath(Text(path.ToUStr(), path.GetLength()));
    return IsLegalPosixPath(path);
}

Name::Name(const char* name) : name(name) {}

Name::Name(const GS::UniString& name) : name(name) {}

Location::Location(const GS::UniString& path) : path(path) {
#if defined(_WIN32)
    // With one separator form, "a/b" and "a\b" give locations with the same text.
    std::u16string units = path.ToUtf16();
    for (auto& unit : units)
        if (unit == u'/')
            unit = u'\\';
    this->path = GS::UniString(units.data(), static_cast<UInt32>(units.size()));
#endif
}

GSErrCode Location::AppendToLocal(const Name& name) {
    const GS::UniString& text = name.ToString();
    // Checked before the path is touched, so a refused name leaves the location as it was.
    if (!IsLegalName(Text(text.ToUStr(), text.GetLength())))
        return ErrParam;
    // An empty path gets no separator, so its first name starts a relative path; "/" already ends
    // in one and gives "/a", not "//a".
    if (!path.IsEmpty() && !IsSeparator(path[path.GetLength() - 1]))
        path.Append(GS::UniString(&nativeSeparator, 1));
    path.Append(text);
    return NoError;
}

GSErrCode Location::GetLastLocalName(Name* name) const {
    if (name == nullptr)
        return ErrParam;
    const Text text(path.ToUStr(), path.GetLength());
    const USize root = RootLength(text);
    const USize end = TrimmedEnd(text, root);
    USize start = end;
    // For "/a/b/" the root is 1 and the trimmed end 4, so `start` stops at 3 and the name is "b".
    while (start > root && !IsSeparator(text[start - 1]))
        --start;
    if (start == end)
        return ErrNotFound;
    *name = Name(GS::UniString(text.data() + start, static_cast<UInt32>(end - start)));
    return NoError;
}

GSErrCode Location::DeleteLastLocalName() {
    const Text text(path.ToUStr(), path.GetLength());
    const USize root = RootLength(text);
    USize end = TrimmedEnd(text, root);
    if (end == root)
        return ErrNotFound;
    while (end > root && !IsSeparator(text[end - 1]))
        --end;
    // Drops the separator before the removed name but not the root's: "/a/b" becomes "/a", then
    // "/". A lone relative name leaves an empty path.
    end = TrimmedEnd(text.substr(0, end), root);
    path = GS::UniString(text.data(), static_cast<UInt32>(end));
    return NoError;
}

bool Location::IsLegalInNativeFileSystem() const {
    return IsLegalPath(path, NativePathSyntax);
}

GSErrCode Location::ToPath(GS::UniString* result) const {
    if (result == nullptr)
        return ErrParam;
    *result = path;
    // An empty path is still written to `result`, although the answer is ErrParam.
    return path.IsEmpty() ? ErrParam : NoError;
}

} // namespace IO
