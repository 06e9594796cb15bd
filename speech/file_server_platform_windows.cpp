#include <winsock2.h>
#include <ws2tcpip.h>

#include <algorithm>
#include <cstdlib>

#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include "base/windows_text.h"
#include "speech/file_server.h"
#include "speech/file_server_platform.h"

namespace {

[[noreturn]] void fail(int error) {
    throw FileServerError(system_error_text(error));
}

}  // namespace

MHD_socket open_listening_socket(const std::string& host, int port, int& bound_port) {
    // Counted by the system: the library starts Winsock too, and nothing here stops it.
    WSADATA data;
    if (const int error = ::WSAStartup(MAKEWORD(2, 2), &data)) {
        fail(error);
    }
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_PASSIVE | AI_NUMERICHOST | AI_NUMERICSERV;
    addrinfo* found = nullptr;
    if (const int error =
            ::getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &found)) {
        fail(error);
    }
    const SOCKET socket = ::WSASocketW(found->ai_family, SOCK_STREAM, IPPROTO_TCP, nullptr, 0,
                                       WSA_FLAG_OVERLAPPED | WSA_FLAG_NO_HANDLE_INHERIT);
    if (socket == INVALID_SOCKET) {
        const int error = ::WSAGetLastError();
        ::freeaddrinfo(found);
        fail(error);
    }
    // Without it Windows lets a second server bind a port that is in use and take its requests.
    BOOL yes = TRUE;
    ::setsockopt(socket, SOL_SOCKET, SO_EXCLUSIVEADDRUSE, reinterpret_cast<const char*>(&yes),
                 sizeof yes);
    const bool listening =
        ::bind(socket, found->ai_addr, static_cast<int>(found->ai_addrlen)) == 0 &&
        ::listen(socket, SOMAXCONN) == 0;
    ::freeaddrinfo(found);
    sockaddr_storage address{};
    int length = sizeof address;
    if (!listening || ::getsockname(socket, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        const int error = ::WSAGetLastError();
        ::closesocket(socket);
        fail(error);
    }
    bound_port =
        ntohs(address.ss_family == AF_INET6 ? reinterpret_cast<sockaddr_in6*>(&address)->sin6_port
                                            : reinterpret_cast<sockaddr_in*>(&address)->sin_port);
    return socket;
}

void close_listening_socket(MHD_socket socket) {
    ::closesocket(socket);
}

void cut_off_connection(MHD_socket socket) {
    ::shutdown(socket, SD_BOTH);
}

int open_file_to_send(const std::filesystem::path& file, std::uint64_t& size) {
    // Shared for writing and deletion too, so that opening it never stands in the speech
    // worker's way.
    HANDLE handle = ::CreateFileW(file.wstring().c_str(), GENERIC_READ,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                  OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        return -1;
    }
    LARGE_INTEGER length{};
    if (::GetFileType(handle) != FILE_TYPE_DISK || !::GetFileSizeEx(handle, &length)) {
        ::CloseHandle(handle);
        return -1;
    }
    // The library reads through the C runtime's descriptors; this one owns the handle now.
    const int fd = ::_open_osfhandle(reinterpret_cast<intptr_t>(handle), _O_RDONLY | _O_BINARY);
    if (fd < 0) {
        ::CloseHandle(handle);
        return -1;
    }
    size = static_cast<std::uint64_t>(length.QuadPart);
    return fd;
}

MHD_Response* respond_with_file(int fd, std::uint64_t first, std::uint64_t length) {
    // Read at once and closed: Windows refuses to rename over a file that is open, even when it
    // is shared for deletion, so the speech worker could not replace it during a slow fetch.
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

void close_file_to_send(int fd) {
    ::_close(fd);
}
