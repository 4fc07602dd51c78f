// Registry domains kept in .reg files, for every platform but Windows. Each operation reads the
// file afresh, so a change made by another process (or by a test) is seen at once; only the parse
// of the last bytes read is kept, and used again while the file holds exactly those bytes. A write
// to CurrentUser rewrites its file atomically. Without HOST_USER_REGISTRY_FILE, CurrentUser lives
// in this process's memory only.
#if !defined(_WIN32)

#include "GSPref/GSPref.hpp"
#include "GSPref/RegistryFile.hpp"

#include "GSPrefInternal.hpp"

#include "GS/LostWrites.hpp"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <optional>

namespace GSPref {

namespace {

using RegistryFile::Document;
using RegistryFile::Key;
using RegistryFile::Value;

constexpr const char* localMachineVariable = "HOST_REGISTRY_FILE";
constexpr const char* currentUserVariable = "HOST_USER_REGISTRY_FILE";

std::mutex& StoreMutex() {
    static std::mutex mutex;
    return mutex;
}

Document& MemoryStore() {
    static Document document;
    return document;
}

// The file of the domain; null when the variable is not set (or empty).
const char* FileOf(RootKeyDomain domain) {
    const char* file =
        std::getenv(domain == RootKeyDomain::LocalMachine ? localMachineVariable : currentUserVariable);
    return file != nullptr && *file != '\0' ? file : nullptr;
}

RegistryFile::Hive HiveOf(RootKeyDomain domain) {
    return domain == RootKeyDomain::LocalMachine ? RegistryFile::Hive::LocalMachine
                                                 : RegistryFile::Hive::CurrentUser;
}

void Report(const std::string& message) {
    std::fprintf(stderr, "%s\n", message.c_str());
    std::fflush(stderr);
}

// The last content read from a domain's file and its parse. Comparing the bytes (rather than the
// file's size and times) keeps it exactly as live as parsing every time: a rewrite within the
// file system's timestamp tick, or one that restores the times, is still seen.
struct ParsedFile {
    bool valid = false;
    bool present = false; // false: the file was missing, which reads as empty
    std::string bytes;
    std::string readBuffer;           // the bytes read now, kept to reuse its memory
    std::string path;                 // the file's path as it was named last, kept for the same reason
    std::optional<Document> document; // made at the first read
    UInt64 generation = 0;            // of `document`, see NewGeneration
};

// A number for each content that a key found in it belongs to: a new document, or the memory
// store. Keys are never removed from a content while it lives (the registry functions here only
// add), so a key found in a content of the same number is still that key. 0 stands for a content
// that is not kept.
UInt64 NewGeneration() {
    static UInt64 last = 0;
    return ++last;
}

UInt64 MemoryStoreGeneration() {
    static const UInt64 generation = NewGeneration();
    return generation;
}

ParsedFile& ParsedFileOf(RootKeyDomain domain) {
    // Never destroyed: freeing the kept parse key by key as the process exits would only cost time.
    static ParsedFile* const files = new ParsedFile[2];
    return files[domain == RootKeyDomain::LocalMachine ? 0 : 1];
}

// The domain's file as it is now, parsed, and its generation; null (with the fault reported) when it
// cannot be read or parsed.
Document* CurrentDocument(RootKeyDomain domain, const char* file, UInt64& generation) {
    ParsedFile& parsed = ParsedFileOf(domain);
    std::string& bytes = parsed.readBuffer;
    std::string message;
    parsed.path.assign(file);
    const RegistryFile::LoadResult read = RegistryFile::ReadFileBytes(parsed.path, bytes, message);
    if (read == RegistryFile::LoadResult::Failed) {
        parsed.valid = false;
        Report(message);
        return nullptr;
    }
    const bool present = read == RegistryFile::LoadResult::Loaded;
    generation = 0;
    if (parsed.valid && parsed.present == present && parsed.bytes == bytes) {
        generation = parsed.generation;
        return &*parsed.document;
    }
    parsed.valid = false;
    parsed.document.emplace();
    parsed.generation = NewGeneration();
    if (present && !RegistryFile::ParseFileBytes(parsed.path, bytes, *parsed.document, message)) {
        Report(message);
        return nullptr;
    }
    parsed.valid = true;
    parsed.present = present;
    parsed.bytes.swap(bytes);
    generation = parsed.generation;
    return &*parsed.document;
}

bool IsLocalMachineFile(const char* userFile) {
    const char* machineFile = FileOf(RootKeyDomain::LocalMachine);
    if (machineFile == nullptr)
        return false;
    std::error_code error;
    const std::filesystem::path a(machineFile), b(userFile);
    if (std::filesystem::equivalent(a, b, error))
        return true;
    return std::filesystem::weakly_canonical(a, error) == std::filesystem::weakly_canonical(b, error);
}

// Runs `action(hive, generation, changed)` on the domain's current content under the lock, and
// stores the content again when the action reports a change.
template <typename Action>
GSErrCode WithHive(RootKeyDomain domain, Action&& action) {
    std::lock_guard<std::mutex> lock(StoreMutex());
    const char* file = FileOf(domain);
    bool changed = false;
    if (domain == RootKeyDomain::CurrentUser && file == nullptr)
        return action(MemoryStore().GetHive(RegistryFile::Hive::CurrentUser), MemoryStoreGeneration(),
                      changed);

    std::optional<Document> empty; // LocalMachine without a file
    UInt64 generation = 0;
    Document* document = file != nullptr ? CurrentDocument(domain, file, generation) : &empty.emplace();
    if (document == nullptr)
        return ErrIO;
    const GSErrCode result = action(document->GetHive(HiveOf(domain)), generation, changed);
    if (!changed)
        return result;
    // The kept parse no longer matches the bytes it came from.
    ParsedFileOf(domain).valid = false;
    std::string message;
    if (domain != RootKeyDomain::CurrentUser)
        return ErrWrongState;
    if (IsLocalMachineFile(file)) {
        Report(std::string(file) + ": not written: " + currentUserVariable + " names the same file as " +
               localMachineVariable + ", which is never rewritten");
        return ErrWrongState;
    }
    if (!RegistryFile::SaveFile(file, *document, message)) {
        GS::LostWrites::Report(message); // the host tells the user and ends the run
        return ErrIO;
    }
    return result;
}

// The names of a key path and a value name; '\' between the key names is no control character.
bool WritableNames(std::u16string_view keyPath, std::u16string_view valueName) {
    return Internal::IsWritableName(keyPath) && Internal::IsWritableName(valueName);
}

class FileRoot final : public IRoot {
public:
    FileRoot(RootKeyDomain domain, std::u16string path, const Key* key, UInt64 keyGeneration)
        : domain(domain), rootPath(std::move(path)), rootKey(key), rootGeneration(keyGeneration) {}

    GSErrCode ReadStringValue(const char* keyPath, const char* valueName, GS::UniString* value,
                              const GS::UniString* defaultValue, UInt32) override {
        if (value == nullptr)
            return ErrParam;
        std::u16string path, name, text;
        GSErrCode result = ErrParam;
        if (Internal::AppendKeyPath(keyPath, path) && Internal::ToValueName(valueName, name)) {
            result = WithHive(domain, [&](Key& hive, UInt64 generation, bool&) {
                const Key* key = FindBelowRoot(hive, generation, path);
                const Value* found = key != nullptr ? key->FindValue(name) : nullptr;
                return found != nullptr && found->GetText(text) ? NoError : ErrNotFound;
            });
        }
        if (result == NoError)
            *value = GS::UniString(text.data(), static_cast<UInt32>(text.size()));
        else if (defaultValue != nullptr && defaultValue != value)
            *value = *defaultValue;
        return result;
    }

    GSErrCode EnumerateSubKeys(const char* keyPath, const SubKeyCallback& callback) override {
        std::u16string path;
        std::vector<GS::UniString> names;
        if (!Internal::AppendKeyPath(keyPath, path))
            return ErrParam;
        const GSErrCode result = WithHive(domain, [&](Key& hive, UInt64 generation, bool&) {
            const Key* key = FindBelowRoot(hive, generation, path);
            if (key == nullptr)
                return ErrNotFound;
            key->ForEachChild([&](const Key& child) {
                names.emplace_back(child.GetName().data(), static_cast<UInt32>(child.GetName().size()));
            });
            return NoError;
        });
        // Called outside the lock, so that the callback may use the registry itself.
        if (callback)
            for (const auto& name : names)
                callback(name);
        return result;
    }

    GSErrCode ReadBinaryValue(const char* keyPath, const char* valueName,
                              std::vector<UInt8>& value) override {
        return Read(keyPath, valueName, [&](const Value& found) {
            if (found.type != RegistryFile::TypeBinary)
                return false;
            value = found.data;
            return true;
        });
    }

    GSErrCode WriteBinaryValue(const char* keyPath, const char* valueName,
                               const std::vector<UInt8>& value) override {
        return Write(keyPath, valueName,
                     [&](std::u16string name) { return Value::FromBinary(std::move(name), value); });
    }

    GSErrCode ReadDWordValue(const char* keyPath, const char* valueName, UInt32& value) override {
        return Read(keyPath, valueName, [&](const Value& found) { return found.GetDWord(value); });
    }

    GSErrCode WriteDWordValue(const char* keyPath, const char* valueName, UInt32 value) override {
        return Write(keyPath, valueName,
                     [&](std::u16string name) { return Value::FromDWord(std::move(name), value); });
    }

private:
    // The key at `path` below this root. The root key is looked for again only in a content other
    // than the one it was found in.
    const Key* FindBelowRoot(Key& hive, UInt64 generation, std::u16string_view path) {
        if (generation == 0 || generation != rootGeneration || rootKey == nullptr) {
            rootKey = Internal::FindKeyAtPath(hive, rootPath);
            rootGeneration = generation;
        }
        return rootKey != nullptr ? Internal::FindKeyAtPath(*rootKey, path) : nullptr;
    }

    bool FullPath(const char* keyPath, std::u16string& path) const {
        path.reserve(rootPath.size() + 1 + (keyPath != nullptr ? std::strlen(keyPath) : 0));
        path = rootPath;
        return Internal::AppendKeyPath(keyPath, path);
    }

    // `take(value)` copies the value out; false when the value has another type.
    template <typename Take>
    GSErrCode Read(const char* keyPath, const char* valueName, Take&& take) {
        std::u16string path, name;
        if (!Internal::AppendKeyPath(keyPath, path) || !Internal::ToValueName(valueName, name))
            return ErrParam;
        return WithHive(domain, [&](Key& hive, UInt64 generation, bool&) {
            const Key* key = FindBelowRoot(hive, generation, path);
            const Value* found = key != nullptr ? key->FindValue(name) : nullptr;
            return found != nullptr && take(*found) ? NoError : ErrNotFound;
        });
    }

    template <typename Make>
    GSErrCode Write(const char* keyPath, const char* valueName, Make&& make) {
        if (domain != RootKeyDomain::CurrentUser)
            return ErrWrongState;
        std::u16string path, name;
        if (!FullPath(keyPath, path) || !Internal::ToValueName(valueName, name) || !WritableNames(path, name))
            return ErrParam;
        return WithHive(domain, [&](Key& hive, UInt64, bool& changed) {
            Internal::AddKeyAtPath(hive, path).SetValue(make(name));
            changed = true;
            return NoError;
        });
    }

    RootKeyDomain domain;
    std::u16string rootPath;      // checked, names separated by '\'
    const Key* rootKey = nullptr; // as found in the content of `rootGeneration`
    UInt64 rootGeneration = 0;
};

} // namespace

IRoot* OpenRootKey(RootKeyDomain domain, const char* keyPath) {
    if (domain != RootKeyDomain::LocalMachine && domain != RootKeyDomain::CurrentUser)
        return nullptr;
    std::u16string path;
    if (keyPath == nullptr || !Internal::AppendKeyPath(keyPath, path))
        return nullptr;
    GSErrCode result = NoError;
    const Key* key = nullptr;
    UInt64 keyGeneration = 0;
    if (domain == RootKeyDomain::LocalMachine) {
        result = WithHive(domain, [&](Key& hive, UInt64 generation, bool&) {
            key = Internal::FindKeyAtPath(hive, path);
            keyGeneration = generation;
            return key != nullptr ? NoError : ErrNotFound;
        });
    } else {
        if (!WritableNames(path, {}))
            return nullptr;
        result = WithHive(domain, [&](Key& hive, UInt64 generation, bool& changed) {
            key = Internal::FindKeyAtPath(hive, path);
            if (key == nullptr) {
                key = &Internal::AddKeyAtPath(hive, path);
                changed = true;
            }
            keyGeneration = generation;
            return NoError;
        });
    }
    return result == NoError ? new FileRoot(domain, std::move(path), key, keyGeneration) : nullptr;
}

} // namespace GSPref

#endif
