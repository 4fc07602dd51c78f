#include "InputFile.hpp"
#include "Utf8.hpp"

#include <algorithm>
#include <cerrno>
#include <cstring>

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace TriqEngineer {

namespace {

constexpr std::size_t kReadPiece = std::size_t(1) << 20;

std::string SizeText(std::uint64_t bytes) {
    if (bytes >= (std::uint64_t(1) << 30) && bytes % (std::uint64_t(1) << 30) == 0)
        return std::to_string(bytes >> 30) + " GiB";
    if (bytes >= (std::uint64_t(1) << 20) && bytes % (std::uint64_t(1) << 20) == 0)
        return std::to_string(bytes >> 20) + " MiB";
    return std::to_string(bytes) + " bytes";
}

std::string TooLarge(std::uint64_t maxBytes) {
    return "the file is larger than " + SizeText(maxBytes);
}

#ifdef _WIN32

class Handle {
public:
    explicit Handle(HANDLE handle) : handle_(handle) {}
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    ~Handle() {
        if (handle_ != INVALID_HANDLE_VALUE)
            CloseHandle(handle_);
    }
    HANDLE Get() const { return handle_; }

private:
    HANDLE handle_;
};

std::string SystemMessage(DWORD code) {
    wchar_t* text = nullptr;
    const DWORD length = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                            FORMAT_MESSAGE_IGNORE_INSERTS,
                                        nullptr, code, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    std::string message;
    for (DWORD i = 0; i < length; ++i)
        AppendUtf8(message, static_cast<std::uint16_t>(text[i])); // the system's texts are of the BMP
    LocalFree(text);
    while (!message.empty() && (message.back() == '\n' || message.back() == '\r' || message.back() == '.' ||
                                message.back() == ' '))
        message.pop_back();
    return message.empty() ? "error " + std::to_string(code) : message;
}

#else

class Descriptor {
public:
    explicit Descriptor(int fd) : fd_(fd) {}
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    ~Descriptor() {
        if (fd_ >= 0)
            close(fd_);
    }
    int Get() const { return fd_; }

private:
    int fd_;
};

std::string KindOf(mode_t mode) {
    if (S_ISDIR(mode))
        return "it is a folder, not a file";
    if (S_ISFIFO(mode))
        return "it is a FIFO, not a regular file";
    if (S_ISSOCK(mode))
        return "it is a socket, not a regular file";
    if (S_ISCHR(mode))
        return "it is a character device, not a regular file";
    if (S_ISBLK(mode))
        return "it is a block device, not a regular file";
    return "it is not a regular file";
}

#endif

} // namespace

bool ReadRegularFile(const std::filesystem::path& path, std::uint64_t maxBytes, std::string& bytes,
                     std::string& error) {
    bytes.clear();
#ifdef _WIN32
    // Backup semantics let a folder open, so that it is named as one; a device or a pipe opens as
    // itself and is told apart by its type before anything is read.
    Handle file(CreateFileW(path.c_str(), GENERIC_READ,
                            FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                            FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    if (file.Get() == INVALID_HANDLE_VALUE) {
        const DWORD code = GetLastError();
        if (code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND)
            error = "the file does not exist";
        else if (code == ERROR_PIPE_BUSY)
            error = "it is a pipe, not a regular file";
        else
            error = "the file cannot be opened for reading: " + SystemMessage(code);
        return false;
    }
    switch (GetFileType(file.Get())) {
    case FILE_TYPE_DISK:
        break;
    case FILE_TYPE_CHAR:
        error = "it is a character device, not a regular file";
        return false;
    case FILE_TYPE_PIPE:
        error = "it is a pipe, not a regular file";
        return false;
    default:
        error = "it is not a regular file";
        return false;
    }
    BY_HANDLE_FILE_INFORMATION information;
    if (!GetFileInformationByHandle(file.Get(), &information)) {
        error = "it is not a regular file (" + SystemMessage(GetLastError()) + ")";
        return false;
    }
    if (information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
        error = "it is a folder, not a file";
        return false;
    }
    if (information.dwFileAttributes & FILE_ATTRIBUTE_DEVICE) {
        error = "it is a device, not a regular file";
        return false;
    }
    const std::uint64_t size =
        (static_cast<std::uint64_t>(information.nFileSizeHigh) << 32) | information.nFileSizeLow;
#else
    // Non-blocking, so that a FIFO without a writer opens at once instead of waiting; its type then
    // refuses it before the first read.
    Descriptor file(open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (file.Get() < 0) {
        const int code = errno;
        struct stat status {};
        if (code == ENOENT)
            error = "the file does not exist";
        else if (code == ENXIO && stat(path.c_str(), &status) == 0)
            error = KindOf(status.st_mode); // a socket
        else
            error = std::string("the file cannot be opened for reading: ") + std::strerror(code);
        return false;
    }
    struct stat status {};
    if (fstat(file.Get(), &status) != 0) {
        error = std::string("the file cannot be examined: ") + std::strerror(errno);
        return false;
    }
    if (!S_ISREG(status.st_mode)) {
        error = KindOf(status.st_mode);
        return false;
    }
    const int flags = fcntl(file.Get(), F_GETFL);
    if (flags < 0 || fcntl(file.Get(), F_SETFL, flags & ~O_NONBLOCK) != 0) {
        error = std::string("the file cannot be read: ") + std::strerror(errno);
        return false;
    }
    const auto size = static_cast<std::uint64_t>(status.st_size);
#endif
    if (size > maxBytes) {
        error = TooLarge(maxBytes);
        return false;
    }
    // The size is a hint: a file that grows while it is read stops one byte past the limit.
    bytes.reserve(static_cast<std::size_t>(size));
    std::string piece(kReadPiece, '\0');
    for (;;) {
        const std::uint64_t room = maxBytes + 1 - bytes.size();
        const auto wanted = static_cast<std::size_t>(std::min<std::uint64_t>(piece.size(), room));
#ifdef _WIN32
        DWORD got = 0;
        if (!ReadFile(file.Get(), piece.data(), static_cast<DWORD>(wanted), &got, nullptr)) {
            error = "reading the file failed: " + SystemMessage(GetLastError());
            bytes.clear();
            return false;
        }
#else
        const ssize_t got = read(file.Get(), piece.data(), wanted);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0) {
            error = std::string("reading the file failed: ") + std::strerror(errno);
            bytes.clear();
            return false;
        }
#endif
        if (got == 0)
            break;
        bytes.append(piece.data(), static_cast<std::size_t>(got));
        if (bytes.size() > maxBytes) {
            error = TooLarge(maxBytes);
            bytes.clear();
            bytes.shrink_to_fit();
            return false;
        }
    }
    return true;
}

} // namespace TriqEngineer
