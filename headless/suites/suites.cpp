/*
 * Implements the host side of four C function tables: the broker that hands out suites, and the
 * handle, utility and parameter suites. Each constructor fills its table with static functions and
 * publishes the object in a global slot, through which those functions find their state; the
 * destructor clears the slot. A plug-in gets a table from Acquire and then calls straight into it.
 * The calls leave counts, histories and fault lists for the host to read afterwards, and setters
 * prepare failures in advance.
 */
#include "suites.h"

#include <cstdlib>
#include <cstring>
#include <new>
#include <stdexcept>

namespace mv {
namespace headless {
namespace {

SuiteBroker *g_broker = nullptr;
HandleSuite *g_handles = nullptr;
UtilitySuite *g_utility = nullptr;
ParamUtilsSuite *g_param_utils = nullptr;

// Throws before touching the slot. The destructor of an object whose constructor threw does not
// run, so the object that was already active stays published.
template <typename T>
void Activate(T *&slot, T *self)
{
    if (slot)
        throw std::logic_error("only one headless host may be active at a time");
    slot = self;
}

}  // namespace

// ---- SuiteBroker ----

SuiteBroker::SuiteBroker()
{
    Activate(g_broker, this);
    basic_.AcquireSuite = &SuiteBroker::Acquire;
    basic_.ReleaseSuite = &SuiteBroker::Release;
}

SuiteBroker::~SuiteBroker() { g_broker = nullptr; }

// Stores the pointer, not a copy of the table. A second call with the same name and version
// replaces the first.
void SuiteBroker::Provide(const std::string &name, A_long version, const void *table)
{
    tables_[{name, version}] = table;
}

// Leaves the counts alone, so a plug-in that still holds the suite can release it later and the
// balance comes out right.
void SuiteBroker::Withdraw(const std::string &name, A_long version)
{
    std::lock_guard<std::mutex> guard(lock_);
    tables_.erase({name, version});
}

// Works by name, so it covers all versions at once. The tables stay registered and come back when
// the name is enabled again.
void SuiteBroker::SetEnabled(const std::string &name, bool enabled)
{
    if (enabled)
        disabled_.erase(name);
    else
        disabled_.insert(name);
}

SuiteBroker::Count SuiteBroker::CountOf(const std::string &name, A_long version) const
{
    std::lock_guard<std::mutex> guard(lock_);
    auto it = counts_.find({name, version});
    return it == counts_.end() ? Count{} : it->second;
}

// A release without an acquire also makes an entry in counts_, so it shows up here as acquired 0,
// released 1.
std::vector<std::string> SuiteBroker::Unbalanced() const
{
    std::lock_guard<std::mutex> guard(lock_);
    std::vector<std::string> out;
    for (const auto &entry : counts_)
        if (entry.second.acquired != entry.second.released)
            out.push_back(entry.first.first + " v" + std::to_string(entry.first.second) + ": acquired " +
                          std::to_string(entry.second.acquired) + ", released " +
                          std::to_string(entry.second.released));
    return out;
}

// Clears the output before the lookups, so a plug-in that ignores the error code finds null and
// not a stale pointer. Refused requests are not counted.
SPErr SuiteBroker::Acquire(const char *name, A_long version, const void **suite)
{
    if (!g_broker || !name || !suite)
        return 1;
    std::lock_guard<std::mutex> guard(g_broker->lock_);
    *suite = nullptr;
    if (g_broker->disabled_.count(name))
        return 1;
    auto it = g_broker->tables_.find({name, version});
    if (it == g_broker->tables_.end() || !it->second)
        return 1;
    *suite = it->second;
    ++g_broker->counts_[{name, version}].acquired;
    return kSPNoError;
}

SPErr SuiteBroker::Release(const char *name, A_long version)
{
    if (!g_broker || !name)
        return 1;
    std::lock_guard<std::mutex> guard(g_broker->lock_);
    // Counted without looking at tables_ or disabled_, so a suite switched off while in use can
    // still be given back.
    ++g_broker->counts_[{name, version}].released;
    return kSPNoError;
}

// ---- HandleSuite ----

// A handle points at its block, whose first member is the data pointer, so
// *handle is the data as hosts conventionally arrange it.
struct HandleSuite::Block {
    void *data = nullptr;
    A_HandleSize size = 0;
    long locks = 0;
};

HandleSuite::HandleSuite()
{
    Activate(g_handles, this);
    table_.host_new_handle = &HandleSuite::New;
    table_.host_lock_handle = &HandleSuite::Lock;
    table_.host_unlock_handle = &HandleSuite::Unlock;
    table_.host_dispose_handle = &HandleSuite::Dispose;
    table_.host_get_handle_size = &HandleSuite::Size;
    table_.host_resize_handle = &HandleSuite::Resize;
}

HandleSuite::~HandleSuite()
{
    // Frees what the plug-in never disposed of. Read LiveCount before this point to detect leaks;
    // handles kept past it dangle.
    for (Block *b : live_) {
        std::free(b->data);
        delete b;
    }
    g_handles = nullptr;
}

// Compares the pointer with the live set before anything reads through it, so null, foreign and
// disposed handles come back as null. The caller must hold lock_; the mutex is not recursive, so
// locking here as well would deadlock.
HandleSuite::Block *HandleSuite::Find(PF_Handle h) const
{
    Block *b = reinterpret_cast<Block *>(h);
    return live_.count(b) ? b : nullptr;
}

bool HandleSuite::IsLive(PF_Handle h) const
{
    std::lock_guard<std::mutex> guard(lock_);
    return Find(h) != nullptr;
}

// Returns a copy made under the lock. An empty result means either a handle that is not live or
// one of size 0; IsLive tells them apart.
std::vector<std::uint8_t> HandleSuite::Bytes(PF_Handle h) const
{
    std::lock_guard<std::mutex> guard(lock_);
    Block *b = Find(h);
    if (!b || !b->size)
        return {};
    const auto *p = static_cast<const std::uint8_t *>(b->data);
    return std::vector<std::uint8_t>(p, p + b->size);
}

long HandleSuite::LockedCount() const
{
    std::lock_guard<std::mutex> guard(lock_);
    long n = 0;
    for (Block *b : live_)
        n += b->locks > 0;
    return n;
}

PF_Handle HandleSuite::New(A_HandleSize size)
{
    HandleSuite *self = g_handles;
    if (!self)
        return nullptr;
    std::lock_guard<std::mutex> guard(self->lock_);
    // The request is taken and reset before throwing, so it affects one call. It comes ahead of
    // fail_new_, whose count is not used up by a call that throws.
    const Throw kind = self->throw_new_;
    self->throw_new_ = Throw::kNone;
    switch (kind) {
    case Throw::kBadAlloc: throw std::bad_alloc();
    case Throw::kStandard: throw std::runtime_error("injected host failure");
    case Throw::kOther: throw 42;
    case Throw::kNone: break;
    }
    if (self->fail_new_ > 0) {
        --self->fail_new_;
        return nullptr;
    }
    // One spare byte so a zero-size handle still has a distinct data pointer.
    void *data = std::calloc(static_cast<std::size_t>(size) + 1, 1);
    if (!data)
        return nullptr;
    Block *b = new Block;
    b->data = data;
    b->size = size;
    self->live_.insert(b);
    return reinterpret_cast<PF_Handle>(b);
}

// Locks nest: two calls need two unlocks before Dispose accepts the handle without a fault. A
// handle that is not live is turned away before fail_lock_ is looked at, so it does not use up a
// prepared failure.
void *HandleSuite::Lock(PF_Handle h)
{
    HandleSuite *self = g_handles;
    if (!self)
        return nullptr;
    std::lock_guard<std::mutex> guard(self->lock_);
    Block *b = self->Find(h);
    if (!b)
        return nullptr;
    if (self->fail_lock_ > 0) {
        --self->fail_lock_;
        return nullptr;
    }
    ++b->locks;
    return b->data;
}

void HandleSuite::Unlock(PF_Handle h)
{
    HandleSuite *self = g_handles;
    if (!self)
        return;
    std::lock_guard<std::mutex> guard(self->lock_);
    Block *b = self->Find(h);
    if (!b)
        return;
    // Unlocking a handle whose lock failed is allowed; hosts keep no count below 0.
    if (b->locks > 0)
        --b->locks;
}

// A handle that is not live is recorded and left alone, which keeps a double disposal away from
// free. A locked one is recorded but still freed.
void HandleSuite::Dispose(PF_Handle h)
{
    HandleSuite *self = g_handles;
    if (!self)
        return;
    std::lock_guard<std::mutex> guard(self->lock_);
    Block *b = self->Find(h);
    if (!b) {
        self->faults_.push_back("dispose of a handle that is not live");
        return;
    }
    if (b->locks > 0)
        self->faults_.push_back("dispose of a locked handle");
    self->live_.erase(b);
    std::free(b->data);
    delete b;
}

A_HandleSize HandleSuite::Size(PF_Handle h)
{
    HandleSuite *self = g_handles;
    if (!self)
        return 0;
    std::lock_guard<std::mutex> guard(self->lock_);
    Block *b = self->Find(h);
    return b ? b->size : 0;
}

PF_Err HandleSuite::Resize(A_HandleSize size, PF_Handle *h)
{
    HandleSuite *self = g_handles;
    if (!self || !h)
        return PF_Err_BAD_CALLBACK_PARAM;
    std::lock_guard<std::mutex> guard(self->lock_);
    Block *b = self->Find(*h);
    if (!b)
        return PF_Err_BAD_CALLBACK_PARAM;
    // The spare byte matches New and keeps a size of 0 from becoming a realloc of 0 bytes. If
    // realloc fails, the old data and size remain valid. On success the data may have moved, so
    // pointers from earlier locks are stale, while the handle itself is unchanged.
    void *data = std::realloc(b->data, static_cast<std::size_t>(size) + 1);
    if (!data)
        return PF_Err_OUT_OF_MEMORY;
    // realloc leaves added bytes undefined, whereas New hands out zeros. Growing from 4 to 10
    // bytes clears bytes 4 to 9.
    if (size > b->size)
        std::memset(static_cast<char *>(data) + b->size, 0, static_cast<std::size_t>(size - b->size));
    b->data = data;
    b->size = size;
    return PF_Err_NONE;
}

// ---- UtilitySuite ----

UtilitySuite::UtilitySuite()
{
    Activate(g_utility, this);
    table_.AEGP_StartUndoGroup = &UtilitySuite::StartUndoGroup;
    table_.AEGP_EndUndoGroup = &UtilitySuite::EndUndoGroup;
    table_.AEGP_RegisterWithAEGP = &UtilitySuite::RegisterWithAEGP;
}

UtilitySuite::~UtilitySuite() { g_utility = nullptr; }

// The history and the count are updated before the hook runs, so the hook already sees the group
// as open.
A_Err UtilitySuite::StartUndoGroup(const A_char *name)
{
    if (!g_utility || !name)
        return 1;
    g_utility->undo_history_.push_back(std::string("start ") + name);
    ++g_utility->open_groups_;
    if (g_utility->on_start)
        g_utility->on_start(name);
    return 0;
}

A_Err UtilitySuite::EndUndoGroup()
{
    if (!g_utility)
        return 1;
    g_utility->undo_history_.push_back("end");
    if (g_utility->open_groups_ == 0) {
        // Nothing to end: refused, and the history reports it.
        if (g_utility->on_end)
            g_utility->on_end();
        return 1;
    }
    // Lowered before the hook runs, so at the end of the outermost group the hook reads 0 open
    // groups.
    --g_utility->open_groups_;
    if (g_utility->on_end)
        g_utility->on_end();
    return 0;
}

A_Err UtilitySuite::RegisterWithAEGP(AEGP_GlobalRefcon, const A_char *name, AEGP_PluginID *id)
{
    if (!g_utility || !name || !id)
        return 1;
    // The name is recorded even when the prepared answer is an error; the id is written only on
    // success.
    g_utility->registrations_.push_back(name);
    if (g_utility->register_result_ == 0)
        *id = g_utility->register_id_;
    return g_utility->register_result_;
}

// ---- ParamUtilsSuite ----

ParamUtilsSuite::ParamUtilsSuite()
{
    Activate(g_param_utils, this);
    table_.PF_UpdateParamUI = &ParamUtilsSuite::UpdateParamUI;
}

ParamUtilsSuite::~ParamUtilsSuite() { g_param_utils = nullptr; }

PF_Err ParamUtilsSuite::UpdateParamUI(PF_ProgPtr, A_long index, const PF_ParamDef *def)
{
    if (!g_param_utils || !def)
        return PF_Err_BAD_CALLBACK_PARAM;
    // Keeps the definition by value, so the record does not depend on the plug-in's struct after
    // the call.
    g_param_utils->updates_.push_back({index, *def});
    if (g_param_utils->on_update)
        g_param_utils->on_update(index, *def);
    return PF_Err_NONE;
}

}  // namespace headless
}  // namespace mv
