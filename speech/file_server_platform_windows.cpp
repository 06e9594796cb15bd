#include <winsock2.h>
#include <ws2tcpip.h>

#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include "app/windows_text.h"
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
    // Shared for deletion too, so that the speech worker can rename a new file over this one
    // while it is being sent.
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

void close_file_to_send(int fd) {
    ::_close(fd);
}
