#include <algorithm>
#include <cstdlib>

#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include "net/file_response.h"
#include "net/file_to_send.h"

FileToSend& FileToSend::operator=(FileToSend&& other) noexcept {
    if (this != &other) {
        if (fd_ >= 0) {
            ::_close(fd_);
        }
        size_ = other.size_;
        fd_ = other.release();
    }
    return *this;
}

FileToSend::~FileToSend() {
    if (fd_ >= 0) {
        ::_close(fd_);
    }
}

FileToSend open_file_to_send(const std::filesystem::path& file) {
    // Shared for writing and deletion too, so that opening it never stands in the way of the
    // program replacing it.
    HANDLE handle = ::CreateFileW(file.wstring().c_str(), GENERIC_READ,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                  OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        return {};
    }
    LARGE_INTEGER length{};
    if (::GetFileType(handle) != FILE_TYPE_DISK || !::GetFileSizeEx(handle, &length)) {
        ::CloseHandle(handle);
        return {};
    }
    // The library reads through the C runtime's descriptors; this one owns the handle now.
    const int fd = ::_open_osfhandle(reinterpret_cast<intptr_t>(handle), _O_RDONLY | _O_BINARY);
    if (fd < 0) {
        ::CloseHandle(handle);
        return {};
    }
    return {fd, static_cast<std::uint64_t>(length.QuadPart)};
}

MHD_Response* respond_with_file(int fd, std::uint64_t first, std::uint64_t length) {
    // Read at once and closed: Windows refuses to rename over a file that is open, even when it
    // is shared for deletion, so the file could not be replaced during a slow fetch.
    void* bytes = length > 0 ? std::malloc(static_cast<std::size_t>(length)) : nullptr;
    bool read = length == 0 || bytes != nullptr;
    if (read && length > 0) {
        read = ::_lseeki64(fd, static_cast<__int64>(first), SEEK_SET) >= 0;
        for (std::uint64_t done = 0; read && done < length;) {
            const auto chunk =
                static_cast<unsigned>(std::min<std::uint64_t>(length - done, 1 << 20));
            const int got = ::_read(fd, static_cast<char*>(bytes) + done, chunk);
            read = got > 0;
            done += read ? static_cast<std::uint64_t>(got) : 0;
        }
    }
    ::_close(fd);
    MHD_Response* response = read
                                 ? MHD_create_response_from_buffer(static_cast<std::size_t>(length),
                                                                   bytes, MHD_RESPMEM_MUST_FREE)
                                 : nullptr;
    if (response == nullptr) {
        std::free(bytes);
    }
    return response;
}
