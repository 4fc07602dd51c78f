// Registry files in the Windows ".reg" text format ("Windows Registry Editor Version 5.00"). Outside
// Windows such a file stands for a registry domain; tools and tests use the same reader and writer.
//
// Accepted: UTF-8 (with or without BOM) or UTF-16LE with BOM; sections "[HKEY_...\key]" and
// "[-HKEY_...\key]" (deletes the key with everything below it); values "Name"="text" (escapes \\ and
// \"), @=... for the default value, dword:1f (up to 8 hex digits), hex:01,02 and hex(N):... with
// line continuations ending in '\', "Name"=- (deletes the value); comment lines starting with ';'.
// Key names are at most 255 characters, keys at most 512 levels below their top-level key.
#pragma once

#include "GS/Definitions.hpp"

#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace GSPref::RegistryFile {

// Value types, numbered as the registry numbers them (hex(N) in a file).
enum ValueType : UInt32 {
    TypeNone = 0,
    TypeString = 1,
    TypeExpandString = 2,
    TypeBinary = 3,
    TypeDWord = 4,
    TypeMultiString = 7,
    TypeQWord = 11,
};

struct GSROOT_DLL_EXPORT Value {
    std::u16string name; // as written; empty for the default value
    UInt32 type = TypeNone;
    std::vector<UInt8> data; // as the registry holds it: text is UTF-16LE with its terminating NUL

    static Value FromText(std::u16string name, std::u16string_view text);
    static Value FromDWord(std::u16string name, UInt32 number);
    static Value FromBinary(std::u16string name, std::vector<UInt8> bytes);
    // The text of a string value, up to its first NUL; false for other types.
    bool GetText(std::u16string& text) const;
    bool GetDWord(UInt32& number) const;
};

// Case-insensitive order of key and value names (the registry's: both sides upper-cased).
GSROOT_DLL_EXPORT std::u16string FoldName(std::u16string_view name);
GSROOT_DLL_EXPORT int CompareNames(std::u16string_view left, std::u16string_view right);

// The order of CompareNames, so that a lookup needs no upper-cased copy of the name.
struct NameLess {
    using is_transparent = void;
    bool operator()(std::u16string_view left, std::u16string_view right) const {
        return CompareNames(left, right) < 0;
    }
};

// Names of keys and values compare without case; sub-keys and values are kept in that order.
class GSROOT_DLL_EXPORT Key {
public:
    explicit Key(std::u16string name = {});
    ~Key();
    Key(Key&&) noexcept;
    Key& operator=(Key&&) noexcept;
    Key(const Key&) = delete;
    Key& operator=(const Key&) = delete;

    const std::u16string& GetName() const { return *name; }

    Key* FindChild(std::u16string_view childName);
    const Key* FindChild(std::u16string_view childName) const;
    // The child of that name; a new empty one when there is none (an existing child keeps its case).
    Key& GetOrAddChild(std::u16string_view childName);
    bool RemoveChild(std::u16string_view childName);
    // Sub-keys in enumeration order.
    std::vector<const Key*> GetChildren() const;
    // Calls `visit(child)` for each sub-key in enumeration order, without a list of them.
    template <typename Visit>
    void ForEachChild(Visit&& visit) const {
        for (const auto& entry : children)
            visit(static_cast<const Key&>(*entry.second));
    }

    // Walks down `path` (one name per element); null when a key on the way is missing.
    Key* FindPath(const std::vector<std::u16string>& path);
    const Key* FindPath(const std::vector<std::u16string>& path) const;
    Key& GetOrAddPath(const std::vector<std::u16string>& path);

    const Value* FindValue(std::u16string_view valueName) const;
    void SetValue(Value value);
    bool RemoveValue(std::u16string_view valueName);
    // Values in name order (the default value first).
    std::vector<const Value*> GetValues() const;

private:
    // A sub-key's name is its entry in the parent's `children`, which outlives it; a key made on its
    // own (or moved, or assigned to) keeps its name in `ownName`.
    std::u16string ownName;
    const std::u16string* name = &ownName;
    std::map<std::u16string, std::unique_ptr<Key>, NameLess> children; // by name as first written
    std::map<std::u16string, Value, NameLess> values;                  // by name as first written
};

enum class Hive : Int32 { LocalMachine, CurrentUser, ClassesRoot, Users, CurrentConfig };
constexpr Int32 HiveCount = 5;

// The whole content of one file: a tree under each of the registry's top-level keys.
class GSROOT_DLL_EXPORT Document {
public:
    Document();
    Key& GetHive(Hive hive) { return hives[static_cast<USize>(hive)]; }
    const Key& GetHive(Hive hive) const { return hives[static_cast<USize>(hive)]; }

private:
    Key hives[HiveCount];
};

struct ParseError {
    UInt32 line = 0; // 1-based; 0 when the fault is not tied to a line (such as the encoding)
    std::string message;
};

// Reads the file content `bytes` into `document` (which should be empty). False with `error` filled
// for malformed content; `document` may then hold what came before the fault.
GSROOT_DLL_EXPORT bool Parse(std::string_view bytes, Document& document, ParseError& error);
// The document as UTF-8 .reg text (no BOM), every key in enumeration order.
GSROOT_DLL_EXPORT std::string Serialize(const Document& document);

enum class LoadResult : Int32 { Loaded, Missing, Failed };
// Loads the file at `path` (UTF-8). Missing: there is no file (the document stays empty). Failed:
// `message` reads "path:line: what is wrong" (or "path: ..." when no line applies).
GSROOT_DLL_EXPORT LoadResult LoadFile(const std::string& path, Document& document, std::string& message);
// LoadFile in two steps, for a reader that keeps the parsed document while the bytes stay the same:
// the file's bytes (Missing and Failed as LoadFile gives them), and their parse (false with
// `message` as LoadFile gives it).
GSROOT_DLL_EXPORT LoadResult ReadFileBytes(const std::string& path, std::string& bytes, std::string& message);
GSROOT_DLL_EXPORT bool ParseFileBytes(const std::string& path, std::string_view bytes, Document& document,
                                      std::string& message);
// Replaces the file at `path` atomically: a new file beside it is written, flushed and renamed over.
GSROOT_DLL_EXPORT bool SaveFile(const std::string& path, const Document& document, std::string& message);

} // namespace GSPref::RegistryFile
