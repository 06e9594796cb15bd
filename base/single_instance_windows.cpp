/*
 * Claims a program directory for one process on Windows and lets later starts ask that process to
 * show its window. claim_single_instance creates a named mutex for the user session; if it already
 * existed, another process holds the directory. Otherwise WindowsInstance starts a thread that
 * creates a message-only window, with a class named after the directory, and pumps its messages.
 * ask_running_instance_to_show polls for that window until the deadline and sends it the show
 * message, counting it taken only when the reply is kShown.
 */
#include "base/single_instance.h"

#include <windows.h>

#include <algorithm>
#include <cstdint>
#include <cwchar>
#include <cwctype>
#include <future>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>

#include "base/windows_text.h"

namespace {

constexpr UINT kShowMessage = WM_APP + 1;
// The answer a show request gets from the running program, so a window of that class that is
// someone else's is not taken for it.
constexpr LRESULT kShown = 0x5741564C;

// A name for the program directory, the same for every spelling Windows takes as one path.
std::wstring directory_tag(const std::filesystem::path& program_dir) {
    std::wstring path = std::filesystem::absolute(program_dir).lexically_normal().wstring();
    while (!path.empty() && (path.back() == L'\\' || path.back() == L'/')) {
        path.pop_back();
    }
    // A 64-bit xor-and-multiply hash over the lower-cased characters, since Windows paths ignore
    // case, printed as 16 hex digits.
    std::uint64_t hash = 14695981039346656037ull;
    for (const wchar_t c : path) {
        hash = (hash ^ static_cast<std::uint64_t>(std::towlower(c))) * 1099511628211ull;
    }
    wchar_t text[17];
    swprintf(text, 17, L"%016llx", static_cast<unsigned long long>(hash));
    return text;
}

std::wstring window_class(const std::filesystem::path& program_dir) {
    return L"WavelarkInstance-" + directory_tag(program_dir);
}

class WindowsInstance : public SingleInstance {
  public:
    // Waits until the thread reports its window; on failure it joins the thread and closes the
    // mutex itself, because a throwing constructor runs no destructor.
    WindowsInstance(HANDLE mutex, const std::wstring& class_name)
        : mutex_(mutex), class_name_(class_name) {
        std::promise<HWND> created;
        std::future<HWND> window = created.get_future();
        thread_ = std::thread([this, &created] { run(created); });
        window_ = window.get();
        if (!window_) {
            thread_.join();
            ::CloseHandle(mutex_);
            throw std::runtime_error("cannot create the window that later starts find");
        }
    }

    // WM_CLOSE destroys the window, and its WM_DESTROY posts the quit message that ends the
    // thread's loop.
    ~WindowsInstance() override {
        ::PostMessageW(window_, WM_CLOSE, 0, 0);
        thread_.join();
        ::CloseHandle(mutex_);
    }

    void on_show_request(std::function<void()> show) override {
        bool pending = false;
        {
            const std::lock_guard lock(lock_);
            show_ = show;
            pending = std::exchange(pending_, false);
        }
        if (pending && show) {
            show();
        }
    }

  private:
    static LRESULT CALLBACK procedure(HWND window, UINT message, WPARAM w, LPARAM l) {
        // The pointer is stored only after CreateWindowExW returns, so messages during creation
        // see null and go to DefWindowProcW.
        auto* self = reinterpret_cast<WindowsInstance*>(::GetWindowLongPtrW(window, GWLP_USERDATA));
        if (message == kShowMessage && self) {
            std::function<void()> show;
            {
                const std::lock_guard lock(self->lock_);
                show = self->show_;
                self->pending_ = !show;
            }
            if (show) {
                show();
            }
            // kShown is returned even when the request is only marked pending, so the asker counts
            // it as taken.
            return kShown;
        }
        if (message == WM_CLOSE) {
            ::DestroyWindow(window);
            return 0;
        }
        if (message == WM_DESTROY) {
            ::PostQuitMessage(0);
            return 0;
        }
        return ::DefWindowProcW(window, message, w, l);
    }

    // The message window lives on a thread of its own, so requests are answered whether or
    // not the toolkit's loop runs yet.
    void run(std::promise<HWND>& created) {
        WNDCLASSW type{};
        type.lpfnWndProc = &WindowsInstance::procedure;
        type.hInstance = ::GetModuleHandleW(nullptr);
        type.lpszClassName = class_name_.c_str();
        ::RegisterClassW(&type);
        // HWND_MESSAGE makes the window invisible; FindWindowExW finds it only when given
        // HWND_MESSAGE as its parent.
        HWND window = ::CreateWindowExW(0, class_name_.c_str(), L"", 0, 0, 0, 0, 0, HWND_MESSAGE,
                                        nullptr, type.hInstance, nullptr);
        if (window) {
            ::SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
        }
        created.set_value(window);
        if (!window) {
            return;
        }
        MSG message;
        // GetMessageW returns 0 on WM_QUIT and -1 on error, and either one ends the loop.
        while (::GetMessageW(&message, nullptr, 0, 0) > 0) {
            ::DispatchMessageW(&message);
        }
        ::UnregisterClassW(class_name_.c_str(), type.hInstance);
    }

    HANDLE mutex_;
    std::wstring class_name_;
    HWND window_ = nullptr;
    std::mutex lock_;
    std::function<void()> show_;
    bool pending_ = false;
    std::thread thread_;
};

}  // namespace

InstanceClaim claim_single_instance(const std::filesystem::path& program_dir) {
    // "Local\": one per user session. Windows releases it when the holder ends, a crash included.
    const std::wstring name = L"Local\\Wavelark-" + directory_tag(program_dir);
    HANDLE mutex = ::CreateMutexW(nullptr, FALSE, name.c_str());
    if (!mutex) {
        return {
            nullptr, false,
            "cannot create the mutex " + narrow(name) + ": " + system_error_text(::GetLastError())};
    }
    // The mutex is never locked: an open handle to it is the claim, and ERROR_ALREADY_EXISTS shows
    // that another holder made it first.
    if (::GetLastError() == ERROR_ALREADY_EXISTS) {
        ::CloseHandle(mutex);
        return {nullptr, true};
    }
    try {
        return {std::make_unique<WindowsInstance>(mutex, window_class(program_dir)), false};
    } catch (const std::exception& error) {
        return {nullptr, false, error.what()};
    }
}

bool ask_running_instance_to_show(const std::filesystem::path& program_dir,
                                  std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    const std::wstring class_name = window_class(program_dir);
    // The running program may have taken the mutex a moment before its window exists.
    for (;;) {
        if (HWND window = ::FindWindowExW(HWND_MESSAGE, nullptr, class_name.c_str(), nullptr)) {
            DWORD process = 0;
            ::GetWindowThreadProcessId(window, &process);
            // Windows lets a program come to the front only when the one in front allows it.
            ::AllowSetForegroundWindow(process);
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            DWORD_PTR answer = 0;
            // SMTO_ABORTIFHUNG gives up at once on a hung window thread; the timeout is at least 1
            // ms, and any reply other than kShown is taken as a failure.
            return ::SendMessageTimeoutW(window, kShowMessage, 0, 0, SMTO_ABORTIFHUNG,
                                         static_cast<UINT>(std::max<long long>(left.count(), 1)),
                                         &answer) != 0 &&
                   static_cast<LRESULT>(answer) == kShown;
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            return false;
        }
        ::Sleep(20);
    }
}
