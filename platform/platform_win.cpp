// Windows side of the platform layer (the shipped module).
#ifndef _WIN32_WINNT
#define _WIN32_WINNT 0x0601  // processor groups
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
#include <shellapi.h>

#include <fcntl.h>
#include <io.h>
#include <process.h>

#include <climits>
#include <cstring>
#include <memory>
#include <utility>
#include <vector>

#include "platform.h"

namespace mv {
namespace platform {
namespace {

std::string SystemMessage(DWORD code)
{
    char *text = nullptr;
    const DWORD length = ::FormatMessageA(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code,
        0, reinterpret_cast<char *>(&text), 0, nullptr);
    std::string message;
    if (length != 0 && text) {
        message.assign(text, length);
        while (!message.empty() && (message.back() == '\n' || message.back() == '\r' || message.back() == ' '))
            message.pop_back();
    }
    if (text)
        ::LocalFree(text);
    if (message.empty())
        message = "error " + std::to_string(code);
    return message;
}

bool HasDirectory(const char *name) { return std::strchr(name, '\\') || std::strchr(name, '/'); }

// Performance counter ticks per second; fixed at boot.
LONGLONG CounterFrequency()
{
    static const LONGLONG frequency = [] {
        LARGE_INTEGER f;
        return ::QueryPerformanceFrequency(&f) && f.QuadPart > 0 ? f.QuadPart : LONGLONG(1);
    }();
    return frequency;
}

LONGLONG CounterNow()
{
    LARGE_INTEGER now;
    ::QueryPerformanceCounter(&now);
    return now.QuadPart;
}

}  // namespace

std::string TempDirectory()
{
    char buffer[MAX_PATH];
    const DWORD length = ::GetTempPathA(MAX_PATH, buffer);
    if (length == 0 || length >= MAX_PATH)
        return ".\\";
    return std::string(buffer, length);
}

std::FILE *OpenLogFile(const std::string &path)
{
    // Open the link itself rather than its target, and refuse it below: a
    // reparse point planted under the log's name must not redirect writes.
    HANDLE h = ::CreateFileA(path.c_str(), FILE_APPEND_DATA | FILE_READ_ATTRIBUTES,
                             FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_ALWAYS,
                             FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        return nullptr;
    BY_HANDLE_FILE_INFORMATION info;
    if (!::GetFileInformationByHandle(h, &info) || (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) ||
        (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) {
        ::CloseHandle(h);
        return nullptr;
    }
    const int fd = ::_open_osfhandle(reinterpret_cast<intptr_t>(h), _O_APPEND | _O_BINARY | _O_WRONLY);
    if (fd < 0) {
        ::CloseHandle(h);
        return nullptr;
    }
    std::FILE *f = ::_fdopen(fd, "ab");
    if (!f)
        ::_close(fd);
    return f;
}

bool RemoveFile(const std::string &path) { return ::DeleteFileA(path.c_str()) != 0; }

bool RenameFile(const std::string &from, const std::string &to)
{
    return ::MoveFileExA(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING) != 0;
}

void *LoadSharedLibrary(const char *name, std::string *reason)
{
    // A library the host already loaded is used as is, wherever it lies.
    HMODULE lib = ::GetModuleHandleA(name);
    if (!lib) {
        // Bare names come from the system directory only, never from the
        // current or the host's directory; an explicit path is loaded from
        // there, its dependencies from beside it and the system directory.
        if (HasDirectory(name)) {
            // The folder rule needs a full path.
            char full[MAX_PATH];
            const DWORD n = ::GetFullPathNameA(name, MAX_PATH, full, nullptr);
            if (n > 0 && n < MAX_PATH)
                lib = ::LoadLibraryExA(full, nullptr,
                                       LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR | LOAD_LIBRARY_SEARCH_SYSTEM32);
            else
                ::SetLastError(ERROR_FILENAME_EXCED_RANGE);
        } else {
            lib = ::LoadLibraryExA(name, nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
        }
    }
    if (!lib && reason)
        *reason = SystemMessage(::GetLastError());
    return reinterpret_cast<void *>(lib);
}

void *LoadedLibrary(const char *name) { return reinterpret_cast<void *>(::GetModuleHandleA(name)); }

void *FindSymbol(void *library, const char *name)
{
    if (!library)
        return nullptr;
    FARPROC proc = ::GetProcAddress(static_cast<HMODULE>(library), name);
    void *symbol = nullptr;
    static_assert(sizeof symbol == sizeof proc, "function and data pointers differ in size");
    std::memcpy(&symbol, &proc, sizeof symbol);
    return symbol;
}

unsigned ProcessorCount()
{
    // Every group: machines with more than 64 logical processors split them.
    return static_cast<unsigned>(::GetActiveProcessorCount(ALL_PROCESSOR_GROUPS));
}

namespace {

// Input state a hosting executable may offer in place of the system's: the
// headless host exports these from its executable so that its event scripts
// run deterministically. Looked up once in the process's executable (never
// in a library found by name); absent in every other host.
struct HostInputHooks {
    int (*button_down)() = nullptr;
    double (*now_seconds)() = nullptr;
};

template <class Function>
Function HostFunction(HMODULE executable, const char *name)
{
    Function function = nullptr;
    FARPROC proc = executable ? ::GetProcAddress(executable, name) : nullptr;
    static_assert(sizeof function == sizeof proc, "function pointers differ in size");
    std::memcpy(&function, &proc, sizeof function);
    return function;
}

const HostInputHooks &InputHooks()
{
    static const HostInputHooks hooks = [] {
        HostInputHooks h;
        const HMODULE executable = ::GetModuleHandleW(nullptr);
        h.button_down = HostFunction<int (*)()>(executable, "MerivaneHostPrimaryButtonDown");
        h.now_seconds = HostFunction<double (*)()>(executable, "MerivaneHostNowSeconds");
        return h;
    }();
    return hooks;
}

}  // namespace

bool PrimaryButtonDown()
{
    const HostInputHooks &hooks = InputHooks();
    if (hooks.button_down)
        return hooks.button_down() != 0;
    const int key = ::GetSystemMetrics(SM_SWAPBUTTON) ? VK_RBUTTON : VK_LBUTTON;
    return (static_cast<unsigned short>(::GetAsyncKeyState(key)) & 0x8000u) != 0;
}

bool OpenWebAddress(const std::string &utf8_address)
{
    if (utf8_address.compare(0, 8, "https://") != 0)
        return false;
    const int source_length = static_cast<int>(utf8_address.size());
    const int wide_length =
        ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8_address.data(), source_length, nullptr, 0);
    if (wide_length <= 0)
        return false;
    std::vector<wchar_t> wide(static_cast<std::size_t>(wide_length) + 1, L'\0');
    if (::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8_address.data(), source_length, wide.data(),
                              wide_length) != wide_length)
        return false;
    HINSTANCE result = ::ShellExecuteW(nullptr, L"open", wide.data(), nullptr, nullptr, SW_SHOWNORMAL);
    return reinterpret_cast<INT_PTR>(result) > 32;
}

struct Thread::State {
    std::function<void()> body;
    HANDLE handle = nullptr;
};

namespace {

unsigned __stdcall RunThread(void *state) noexcept
{
    static_cast<Thread::State *>(state)->body();
    return 0;
}

}  // namespace

bool Thread::Start(std::function<void()> body, std::size_t stack_bytes)
{
    Join();
    // The C runtime's own start keeps the thread's runtime state right; its
    // stack size is 32-bit, and a larger stack is refused like one the
    // system cannot give.
    if (stack_bytes > UINT_MAX)
        return false;
    std::unique_ptr<State> state(new State{std::move(body), nullptr});
    // The size reserves the stack's address range; the pages are committed
    // as the thread touches them.
    const std::uintptr_t handle = ::_beginthreadex(nullptr, static_cast<unsigned>(stack_bytes), RunThread,
                                                   state.get(), STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr);
    if (handle == 0)
        return false;
    state->handle = reinterpret_cast<HANDLE>(handle);
    state_ = state.release();
    return true;
}

void Thread::Join() noexcept
{
    if (!state_)
        return;
    ::WaitForSingleObject(state_->handle, INFINITE);
    ::CloseHandle(state_->handle);
    delete state_;
    state_ = nullptr;
}

double NowSeconds()
{
    const HostInputHooks &hooks = InputHooks();
    if (hooks.now_seconds)
        return hooks.now_seconds();
    return static_cast<double>(CounterNow()) / static_cast<double>(CounterFrequency());
}

std::int64_t MonotonicMilliseconds()
{
    // Whole seconds and the remainder apart, so the product cannot overflow.
    const LONGLONG ticks = CounterNow();
    const LONGLONG frequency = CounterFrequency();
    return static_cast<std::int64_t>(ticks / frequency * 1000 + ticks % frequency * 1000 / frequency);
}

}  // namespace platform
}  // namespace mv
