#include <stdexcept>
#include <string>
#include <vector>

#include <windows.h>

#include "base/windows_text.h"
#include "settings/config_file.h"

namespace {

// Calls `read(buffer, size)`, a GetPrivateProfile* function that answers a list of texts each
// ended by a zero, until the answer fits, and returns the texts.
template <typename Read>
std::vector<std::wstring> zero_separated(Read read) {
    std::wstring buffer(4096, L'\0');
    DWORD length = 0;
    // An answer cut short is reported as the buffer size less two.
    while ((length = read(buffer.data(), static_cast<DWORD>(buffer.size()))) == buffer.size() - 2) {
        buffer.resize(buffer.size() * 2);
    }
    std::vector<std::wstring> texts;
    for (std::size_t start = 0; start < length;) {
        const std::size_t end = buffer.find(L'\0', start);
        texts.push_back(buffer.substr(start, end - start));
        start = end + 1;
    }
    return texts;
}

}  // namespace

// Windows has an INI reader of its own, the profile functions; they take name = value lines,
// trim both, drop quotes around a value, and skip every other line without telling which.
GeneralSection read_general_section(const std::filesystem::path& path) {
    const std::wstring file = path.wstring();
    HANDLE probe = ::CreateFileW(file.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                 OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (probe == INVALID_HANDLE_VALUE) {
        throw std::runtime_error("the file cannot be opened");
    }
    ::CloseHandle(probe);

    const auto sections = zero_separated([&](wchar_t* buffer, DWORD size) {
        return ::GetPrivateProfileSectionNamesW(buffer, size, file.c_str());
    });
    bool found = false;
    for (const std::wstring& section : sections) {
        found = found || section == L"general";
    }
    if (!found) {
        throw std::runtime_error("there is no section [general]");
    }

    GeneralSection general;
    const auto names = zero_separated([&](wchar_t* buffer, DWORD size) {
        return ::GetPrivateProfileStringW(L"general", nullptr, L"", buffer, size, file.c_str());
    });
    for (const std::wstring& name : names) {
        std::wstring value(1024, L'\0');
        DWORD length = 0;
        while ((length = ::GetPrivateProfileStringW(L"general", name.c_str(), L"", value.data(),
                                                    static_cast<DWORD>(value.size()),
                                                    file.c_str())) == value.size() - 1) {
            value.resize(value.size() * 2);
        }
        value.resize(length);
        general.entries[narrow(name)] = narrow(value);
    }
    return general;
}
