// One host suite acquired by exact name and version for the length of a scope.
#pragma once

#include "pf_suites.h"

namespace mv {

// The suite pointer is set exactly when an acquisition succeeded, and the destructor relies on
// that to release once. Test the object before using the arrow, which does not check for null, and
// keep no table pointer beyond the scope.
template <typename Suite>
class SuiteScope {
public:
    SuiteScope(SPBasicSuite *basic, const char *name, A_long version) : basic_(basic), name_(name), version_(version)
    {
        // Without both functions nothing is acquired, since it could not be released.
        if (!basic_ || !basic_->AcquireSuite || !basic_->ReleaseSuite)
            return;
        const void *table = nullptr;
        if (basic_->AcquireSuite(name_, version_, &table) == kSPNoError && table)
            suite_ = static_cast<const Suite *>(table);
    }
    ~SuiteScope()
    {
        if (suite_)
            basic_->ReleaseSuite(name_, version_);
    }
    SuiteScope(const SuiteScope &) = delete;
    SuiteScope &operator=(const SuiteScope &) = delete;

    explicit operator bool() const { return suite_ != nullptr; }
    const Suite *operator->() const { return suite_; }
    const Suite *get() const { return suite_; }

private:
    SPBasicSuite *basic_;
    const char *name_;
    A_long version_;
    const Suite *suite_ = nullptr;
};

}  // namespace mv
