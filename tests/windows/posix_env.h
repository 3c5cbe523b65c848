// The headless tests point the log at their own folder through TMPDIR, the
// POSIX temporary directory. On Windows the module asks GetTempPathA, which
// reads TMP: the same setting under its Windows name, restored when TMPDIR
// is removed again.
#pragma once

#include <cstdlib>
#include <string>

namespace mvtest_env {

inline const std::string &OriginalTmp()
{
    static const std::string tmp = [] {
        const char *v = std::getenv("TMP");
        return std::string(v ? v : "");
    }();
    return tmp;
}

}  // namespace mvtest_env

inline int setenv(const char *name, const char *value, int overwrite)
{
    if (!overwrite && std::getenv(name))
        return 0;
    const std::string key = name;
    if (key == "TMPDIR") {
        mvtest_env::OriginalTmp();
        std::string dir = value;
        if (!dir.empty() && dir.back() != '\\' && dir.back() != '/')
            dir += '\\';
        if (::_putenv_s("TMP", dir.c_str()) != 0)
            return -1;
    }
    return ::_putenv_s(name, value) == 0 ? 0 : -1;
}

inline int unsetenv(const char *name)
{
    if (std::string(name) == "TMPDIR")
        ::_putenv_s("TMP", mvtest_env::OriginalTmp().c_str());
    return ::_putenv_s(name, "") == 0 ? 0 : -1;
}
