// The host's suite broker and the suites the headless host implements. The
// broker's C entry points carry no context, so one broker is active per
// process at a time (the Host that owns it).
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "merivane_sdk.h"

namespace mv {
namespace headless {

class SuiteBroker {
public:
    SuiteBroker();
    ~SuiteBroker();
    SuiteBroker(const SuiteBroker &) = delete;
    SuiteBroker &operator=(const SuiteBroker &) = delete;

    SPBasicSuite *basic() { return &basic_; }

    // Offers a suite table under its exact name and version. The table must
    // outlive the broker's use of it.
    void Provide(const std::string &name, A_long version, const void *table);
    // Stops offering one version of a suite (a table about to go away).
    void Withdraw(const std::string &name, A_long version);
    // A switched-off suite is refused as if the host did not have it.
    void SetEnabled(const std::string &name, bool enabled);

    struct Count {
        long acquired = 0;
        long released = 0;
    };
    Count CountOf(const std::string &name, A_long version) const;
    // "name vN" for every suite acquired more often than released, and for
    // releases of suites never acquired.
    std::vector<std::string> Unbalanced() const;

private:
    static SPErr Acquire(const char *name, A_long version, const void **suite);
    static SPErr Release(const char *name, A_long version);

    SPBasicSuite basic_{};
    std::map<std::pair<std::string, A_long>, const void *> tables_;
    std::set<std::string> disabled_;
    std::map<std::pair<std::string, A_long>, Count> counts_;
    // Renders on host threads acquire suites at the same time.
    mutable std::mutex lock_;
};

// How an injected failure leaves a host callback.
enum class Throw { kNone, kBadAlloc, kStandard, kOther };

// "PF Handle Suite" v2 with bookkeeping: live handles, double or foreign
// disposal, locks left open, injected failures.
class HandleSuite {
public:
    HandleSuite();
    ~HandleSuite();
    HandleSuite(const HandleSuite &) = delete;
    HandleSuite &operator=(const HandleSuite &) = delete;

    const PF_HandleSuite2 *table() const { return &table_; }

    std::size_t LiveCount() const
    {
        std::lock_guard<std::mutex> guard(lock_);
        return live_.size();
    }
    bool IsLive(PF_Handle h) const;
    std::vector<std::uint8_t> Bytes(PF_Handle h) const;
    // Disposals of handles that were not live or were still locked.
    const std::vector<std::string> &Faults() const { return faults_; }
    long LockedCount() const;

    // The next `n` host_new_handle calls return null.
    void FailNextNew(int n = 1) { fail_new_ = n; }
    // The next host_lock_handle call returns null.
    void FailNextLock(int n = 1) { fail_lock_ = n; }
    // The next host_new_handle call throws.
    void ThrowOnNextNew(Throw kind) { throw_new_ = kind; }

private:
    struct Block;
    static PF_Handle New(A_HandleSize size);
    static void *Lock(PF_Handle h);
    static void Unlock(PF_Handle h);
    static void Dispose(PF_Handle h);
    static A_HandleSize Size(PF_Handle h);
    static PF_Err Resize(A_HandleSize size, PF_Handle *h);
    Block *Find(PF_Handle h) const;

    PF_HandleSuite2 table_{};
    std::set<Block *> live_;
    std::vector<std::string> faults_;
    int fail_new_ = 0;
    int fail_lock_ = 0;
    Throw throw_new_ = Throw::kNone;
    // Renders on host threads read handles at the same time.
    mutable std::mutex lock_;
};

// "AEGP Utility Suite" v13: plug-in registration and undo groups, recorded.
class UtilitySuite {
public:
    UtilitySuite();
    ~UtilitySuite();
    UtilitySuite(const UtilitySuite &) = delete;
    UtilitySuite &operator=(const UtilitySuite &) = delete;

    const AEGP_UtilitySuite13 *table() const { return &table_; }

    // What AEGP_RegisterWithAEGP answers: an error code (0 succeeds) and the id.
    void SetRegistration(A_Err result, AEGP_PluginID id)
    {
        register_result_ = result;
        register_id_ = id;
    }
    // Names given to every AEGP_RegisterWithAEGP call, in order.
    const std::vector<std::string> &registrations() const { return registrations_; }

    // "start <name>" and "end" entries in call order.
    const std::vector<std::string> &undo_history() const { return undo_history_; }
    int OpenUndoGroups() const { return open_groups_; }
    // Told of every group start and end, so the host can keep its history.
    std::function<void(const std::string &name)> on_start;
    std::function<void()> on_end;

private:
    static A_Err StartUndoGroup(const A_char *name);
    static A_Err EndUndoGroup();
    static A_Err RegisterWithAEGP(AEGP_GlobalRefcon refcon, const A_char *name, AEGP_PluginID *id);

    AEGP_UtilitySuite13 table_{};
    A_Err register_result_ = 0;
    AEGP_PluginID register_id_ = 7;
    std::vector<std::string> registrations_;
    std::vector<std::string> undo_history_;
    int open_groups_ = 0;
};

// "PF Param Utils Suite" v3: every PF_UpdateParamUI call, recorded.
class ParamUtilsSuite {
public:
    ParamUtilsSuite();
    ~ParamUtilsSuite();
    ParamUtilsSuite(const ParamUtilsSuite &) = delete;
    ParamUtilsSuite &operator=(const ParamUtilsSuite &) = delete;

    const PF_ParamUtilsSuite3 *table() const { return &table_; }

    struct Update {
        A_long index;
        PF_ParamDef def;
    };
    const std::vector<Update> &updates() const { return updates_; }
    void ClearUpdates() { updates_.clear(); }
    // Called for every update, so the host can show the changed definition.
    std::function<void(A_long index, const PF_ParamDef &def)> on_update;

private:
    static PF_Err UpdateParamUI(PF_ProgPtr effect_ref, A_long index, const PF_ParamDef *def);

    PF_ParamUtilsSuite3 table_{};
    std::vector<Update> updates_;
};

}  // namespace headless
}  // namespace mv
