// POSIX side of the platform layer (Linux builds and the headless host).
#include "platform.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <limits.h>
#include <pthread.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <thread>
#include <utility>

namespace mv {
namespace platform {

std::string TempDirectory()
{
    const char *dir = std::getenv("TMPDIR");
    std::string path = (dir && *dir) ? dir : "/tmp";
    if (path.back() != '/')
        path += '/';
    return path;
}

std::FILE *OpenLogFile(const std::string &path)
{
    // The temporary directory is shared between users: never follow a link
    // someone planted there, and keep the file private.
    int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        return nullptr;
    std::FILE *f = ::fdopen(fd, "ab");
    if (!f)
        ::close(fd);
    return f;
}

bool RemoveFile(const std::string &path) { return ::unlink(path.c_str()) == 0; }

bool RenameFile(const std::string &from, const std::string &to) { return ::rename(from.c_str(), to.c_str()) == 0; }

void *LoadSharedLibrary(const char *name, std::string *reason)
{
    void *lib = ::dlopen(name, RTLD_NOW | RTLD_LOCAL | RTLD_NOLOAD);
    if (!lib)
        lib = ::dlopen(name, RTLD_NOW | RTLD_LOCAL);
    if (!lib && reason) {
        const char *msg = ::dlerror();
        *reason = msg ? msg : "unknown error";
    }
    return lib;
}

void *FindSymbol(void *library, const char *name) { return library ? ::dlsym(library, name) : nullptr; }

void *LoadedLibrary(const char *name) { return ::dlopen(name, RTLD_NOW | RTLD_LOCAL | RTLD_NOLOAD); }

unsigned ProcessorCount()
{
    long n = ::sysconf(_SC_NPROCESSORS_ONLN);
    if (n > 0)
        return static_cast<unsigned>(n);
    return std::thread::hardware_concurrency();
}

namespace {

// Input state a hosting executable may offer in place of a window system:
// the headless host exports these so that its event scripts run
// deterministically. Looked up once; absent in every other process.
struct HostInputHooks {
    int (*button_down)() = nullptr;
    double (*now_seconds)() = nullptr;
};

const HostInputHooks &InputHooks()
{
    static const HostInputHooks hooks = [] {
        HostInputHooks h;
        h.button_down = reinterpret_cast<int (*)()>(::dlsym(RTLD_DEFAULT, "MerivaneHostPrimaryButtonDown"));
        h.now_seconds = reinterpret_cast<double (*)()>(::dlsym(RTLD_DEFAULT, "MerivaneHostNowSeconds"));
        return h;
    }();
    return hooks;
}

}  // namespace

bool PrimaryButtonDown()
{
    // Without a window system there is no global pointer state: the button
    // reports up unless the hosting executable answers.
    const HostInputHooks &hooks = InputHooks();
    return hooks.button_down && hooks.button_down() != 0;
}

bool OpenWebAddress(const std::string &utf8_address)
{
    // Only https addresses, and never through a shell.
    if (utf8_address.compare(0, 8, "https://") != 0)
        return false;
    // The opener is started from a short-lived child, so it is never left
    // behind as a zombie of the host process.
    pid_t pid = ::fork();
    if (pid < 0)
        return false;
    if (pid == 0) {
        pid_t opener = ::fork();
        if (opener == 0) {
            ::execlp("xdg-open", "xdg-open", utf8_address.c_str(), static_cast<char *>(nullptr));
            ::_exit(127);
        }
        ::_exit(opener > 0 ? 0 : 1);
    }
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

struct Thread::State {
    std::function<void()> body;
    pthread_t id{};
};

namespace {

void *RunThread(void *state) noexcept
{
    static_cast<Thread::State *>(state)->body();
    return nullptr;
}

}  // namespace

bool Thread::Start(std::function<void()> body, std::size_t stack_bytes)
{
    Join();
    std::unique_ptr<State> state(new State{std::move(body), pthread_t{}});
    pthread_attr_t attr;
    if (::pthread_attr_init(&attr) != 0)
        return false;
    const std::size_t least = PTHREAD_STACK_MIN;
    int err = ::pthread_attr_setstacksize(&attr, stack_bytes < least ? least : stack_bytes);
    if (err == 0)
        err = ::pthread_create(&state->id, &attr, RunThread, state.get());
    ::pthread_attr_destroy(&attr);
    if (err != 0)
        return false;
    state_ = state.release();
    return true;
}

void Thread::Join() noexcept
{
    if (!state_)
        return;
    ::pthread_join(state_->id, nullptr);
    delete state_;
    state_ = nullptr;
}

double NowSeconds()
{
    const HostInputHooks &hooks = InputHooks();
    if (hooks.now_seconds)
        return hooks.now_seconds();
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

std::int64_t MonotonicMilliseconds()
{
    using namespace std::chrono;
    return duration_cast<nanoseconds>(steady_clock::now().time_since_epoch()).count() / 1000000;
}

}  // namespace platform
}  // namespace mv
