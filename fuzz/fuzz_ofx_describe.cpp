// The OpenFX plug-in's load, describe and describe-in-context actions under a
// host whose property values are hostile: every property read may fail or
// answer an empty, huge, negative, NaN or nonsense value, and every property
// write may be refused, as an ill-behaved compositor would (clips and
// parameters themselves are always defined). Nothing may crash; the
// exported entry points refuse plug-in indices out of range.
#include <dlfcn.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "ofxCore.h"
#include "ofxImageEffect.h"
#include "ofxMemory.h"
#include "ofxMessage.h"
#include "ofxMultiThread.h"
#include "ofxParam.h"
#include "ofxProperty.h"

namespace {

// Plays the host side of the OpenFX interface in memory and runs the plug-in's start-up actions
// against it. The fuzz entry point loads the binary once per process, refills the shared byte
// source from the input, hands over the host and then calls load, describe, describe-in-context
// and unload in that order. The plug-in calls back through suite tables whose opaque handles are
// plain pointers to property sets, parameter sets and effects. Property writes, reads and
// dimension queries take a byte from the shared source to decide whether to behave, so the order
// of the plug-in's calls decides which byte hits which property.
void Check(bool ok)
{
    if (!ok)
        std::abort();
}

// The fuzz input, read a byte at a time; zeros once it runs out, which means
// "behave".
struct Input {
    const std::uint8_t *d = nullptr;
    std::size_t n = 0, pos = 0;
    std::uint8_t Byte() { return pos < n ? d[pos++] : 0; }
};
// Global because the property suite callbacks receive only a property set handle, with no room for
// a per-run context.
Input g_in;

// One property's values, in a separate list per type. A write to one list leaves the other three
// as they were, and a read through the wrong type finds an empty list and answers a bad index.
struct Value {
    std::vector<std::string> s;
    std::vector<double> d;
    std::vector<int> i;
    std::vector<void *> p;
};

struct PropSet {
    std::map<std::string, Value> props;
};

// The set's own properties sit apart from those of its parameters. Parameters are held by pointer,
// and that pointer serves as the handle given out, so it must stay put until the set is destroyed.
struct ParamSet {
    PropSet props;
    std::map<std::string, std::unique_ptr<PropSet>> params;
};

// An effect handle is the address of this struct. Handles to its properties, parameters and clips
// point into it and die with it.
struct Effect {
    PropSet props;
    ParamSet params;
    std::map<std::string, std::unique_ptr<PropSet>> clips;
};

// The cast is unchecked: a handle must have come from a PropSet address. An effect or parameter
// set handle has to go through its own property getter first.
PropSet *Set(OfxPropertySetHandle h) { return reinterpret_cast<PropSet *>(h); }
OfxPropertySetHandle Handle(PropSet *p) { return reinterpret_cast<OfxPropertySetHandle>(p); }

// One in eight reads and writes goes wrong, the kind picked by the input.
int Mischief()
{
    const std::uint8_t b = g_in.Byte();
    // Bytes 0 to 223 behave; 224 to 255 give a kind from 1 to 8. Byte 230 has low bits 6, so it
    // becomes kind 7. An exhausted input yields 0 and therefore behaves.
    return b < 224 ? 0 : 1 + (b & 7);
}

OfxStatus RefusedStatus(int kind)
{
    // No entry is kOfxStatOK, so a refusal is never mistaken for success. Writes pass kinds 1 to 8
    // and reach all five; reads pass only 1 to 3 and reach the middle three.
    static const OfxStatus kStatuses[] = {kOfxStatErrUnknown, kOfxStatErrBadIndex, kOfxStatErrValue,
                                          kOfxStatErrBadHandle, kOfxStatFailed};
    return kStatuses[kind % 5];
}

std::string HostileString(int kind)
{
    switch (kind % 4) {
    case 0:
        return std::string();
    case 1:
        return std::string(5000, 'x');
    case 2:
        // The explicit length keeps all 14 bytes, the literal's terminator included. They are
        // invalid as UTF-8 and hold a control character.
        return std::string("\xff\xfe\x01\x80 nonsense", 14);
    default:
        return "OfxImageEffectContextNotAContext";
    }
}

// The member pointer picks the list inside Value that matches T, so one body serves all four
// types.
template <class T>
OfxStatus Store(OfxPropertySetHandle h, const char *name, int index, std::vector<T> Value::*field, T v)
{
    // The ceiling of 64 bounds the resize below, so a wild index cannot make the host allocate
    // without limit. This test comes before the input is consulted, so a malformed call uses up no
    // byte.
    if (!h || !name || index < 0 || index > 64)
        return kOfxStatErrBadIndex;
    if (const int kind = Mischief())
        return RefusedStatus(kind);
    std::vector<T> &slot = Set(h)->props[name].*field;
    // Writing past the end fills the gap with default values: index 2 on an empty list gives three
    // elements, the first two zero, null or empty. The list never shrinks here, so rewriting index
    // 0 keeps later elements.
    if (slot.size() <= static_cast<std::size_t>(index))
        slot.resize(static_cast<std::size_t>(index) + 1);
    slot[static_cast<std::size_t>(index)] = v;
    return kOfxStatOK;
}

template <class T, class Hostile>
OfxStatus Fetch(OfxPropertySetHandle h, const char *name, int index, std::vector<T> Value::*field, T *v,
                Hostile hostile)
{
    if (!h || !name || !v)
        return kOfxStatErrBadHandle;
    if (const int kind = Mischief()) {
        // Kinds 1 to 3 refuse; 4 to 8 report success with a hostile value. The callbacks take the
        // kind modulo 4, so 4, 5, 6 and 7 select choices 0 to 3 and 8 selects choice 0 again. The
        // hostile answer comes before the lookup, so even a property that was never set can appear
        // to exist.
        if (kind < 4)
            return RefusedStatus(kind);
        *v = hostile(kind);
        return kOfxStatOK;
    }
    const auto it = Set(h)->props.find(name);
    if (it == Set(h)->props.end())
        return kOfxStatErrUnknown;
    const std::vector<T> &slot = it->second.*field;
    if (index < 0 || static_cast<std::size_t>(index) >= slot.size())
        return kOfxStatErrBadIndex;
    *v = slot[static_cast<std::size_t>(index)];
    return kOfxStatOK;
}

// String values must outlive the call; the host keeps the hostile ones.
std::string g_string_store[4];
// Counts successful string reads over the life of the process; it is not reset between inputs.
int g_string_next = 0;

OfxStatus SetPointer(OfxPropertySetHandle h, const char *n, int i, void *v) { return Store(h, n, i, &Value::p, v); }
OfxStatus SetString(OfxPropertySetHandle h, const char *n, int i, const char *v)
{
    // The text is copied, so the caller's buffer may go away afterwards. Null is stored as an
    // empty string.
    return Store(h, n, i, &Value::s, std::string(v ? v : ""));
}
OfxStatus SetDouble(OfxPropertySetHandle h, const char *n, int i, double v) { return Store(h, n, i, &Value::d, v); }
OfxStatus SetInt(OfxPropertySetHandle h, const char *n, int i, int v) { return Store(h, n, i, &Value::i, v); }
OfxStatus GetPointer(OfxPropertySetHandle h, const char *n, int i, void **v)
{
    // The hostile pointer is null with a success status, so the plug-in cannot rely on the status
    // alone.
    return Fetch(h, n, i, &Value::p, v, [](int) -> void * { return nullptr; });
}
OfxStatus GetString(OfxPropertySetHandle h, const char *n, int i, char **v)
{
    std::string s;
    const OfxStatus st = Fetch(h, n, i, &Value::s, &s, HostileString);
    if (st != kOfxStatOK)
        return st;
    // Four slots are used in rotation. A returned pointer holds through the next three successful
    // string reads; the fourth overwrites its slot.
    std::string &kept = g_string_store[g_string_next++ % 4];
    kept = s;
    *v = const_cast<char *>(kept.c_str());
    return kOfxStatOK;
}
OfxStatus GetDouble(OfxPropertySetHandle h, const char *n, int i, double *v)
{
    return Fetch(h, n, i, &Value::d, v, [](int kind) {
        const double kValues[] = {std::numeric_limits<double>::quiet_NaN(), -1e308, 1e308,
                                  std::numeric_limits<double>::infinity()};
        return kValues[kind % 4];
    });
}
OfxStatus GetInt(OfxPropertySetHandle h, const char *n, int i, int *v)
{
    return Fetch(h, n, i, &Value::i, v, [](int kind) {
        const int kValues[] = {INT_MIN, INT_MAX, -1, 1000000};
        return kValues[kind % 4];
    });
}
// The N forms: one value after the other, stopping at the first refusal.
template <class T, OfxStatus (*One)(OfxPropertySetHandle, const char *, int, T)>
OfxStatus SetN(OfxPropertySetHandle h, const char *n, int count, const T *v)
{
    // Each element takes its own chance of mischief. A refusal at element 2 leaves elements 0 and
    // 1 written. The test on the status works because kOfxStatOK is zero, and a count of zero or
    // less succeeds without touching anything.
    for (int k = 0; k < count; ++k)
        if (OfxStatus st = One(h, n, k, v[k]))
            return st;
    return kOfxStatOK;
}
template <class T, OfxStatus (*One)(OfxPropertySetHandle, const char *, int, T *)>
OfxStatus GetN(OfxPropertySetHandle h, const char *n, int count, T *v)
{
    for (int k = 0; k < count; ++k)
        if (OfxStatus st = One(h, n, k, &v[k]))
            return st;
    return kOfxStatOK;
}

OfxStatus Reset(OfxPropertySetHandle h, const char *n)
{
    if (!h || !n)
        return kOfxStatErrBadHandle;
    // Drops the values of all four types at once, and an unknown name still succeeds. Later reads
    // report the property as unknown unless mischief intervenes.
    Set(h)->props.erase(n);
    return kOfxStatOK;
}
OfxStatus GetDimension(OfxPropertySetHandle h, const char *n, int *count)
{
    if (!h || !n || !count)
        return kOfxStatErrBadHandle;
    if (const int kind = Mischief()) {
        if (kind < 4)
            return RefusedStatus(kind);
        // Kinds 4 and 8 give -1, 5 gives 0, 6 gives 1000000 and 7 gives INT_MAX, whatever the
        // property really holds.
        const int kCounts[] = {-1, 0, 1000000, INT_MAX};
        *count = kCounts[kind % 4];
        return kOfxStatOK;
    }
    const auto it = Set(h)->props.find(n);
    if (it == Set(h)->props.end())
        return kOfxStatErrUnknown;
    // The caller names no type, so the longest of the four lists is taken as the dimension.
    const Value &v = it->second;
    *count = static_cast<int>(std::max({v.s.size(), v.d.size(), v.i.size(), v.p.size()}));
    return kOfxStatOK;
}

// The initialisers are positional and must follow the member order of the suite struct.
OfxPropertySuiteV1 g_props = {SetPointer,
                              SetString,
                              SetDouble,
                              SetInt,
                              SetN<void *, SetPointer>,
                              SetN<const char *, SetString>,
                              SetN<double, SetDouble>,
                              SetN<int, SetInt>,
                              GetPointer,
                              GetString,
                              GetDouble,
                              GetInt,
                              GetN<void *, GetPointer>,
                              GetN<char *, GetString>,
                              GetN<double, GetDouble>,
                              GetN<int, GetInt>,
                              Reset,
                              GetDimension};

// Answers a handle's property set or parameter set.
template <class In, class Out, Out (*Of)(In)>
OfxStatus Answer(In in, Out *out)
{
    // The null test must precede the call, since the functions passed as Of dereference or offset
    // the handle without looking.
    if (!in || !out)
        return kOfxStatErrBadHandle;
    *out = Of(in);
    return kOfxStatOK;
}
OfxPropertySetHandle EffectPropsOf(OfxImageEffectHandle e) { return Handle(&reinterpret_cast<Effect *>(e)->props); }
OfxParamSetHandle EffectParamsOf(OfxImageEffectHandle e)
{
    return reinterpret_cast<OfxParamSetHandle>(&reinterpret_cast<Effect *>(e)->params);
}
OfxPropertySetHandle ParamSetPropsOf(OfxParamSetHandle set) { return Handle(&reinterpret_cast<ParamSet *>(set)->props); }
// A parameter handle is already the address of its property set, as handed out by ParamGetHandle,
// so only the type changes.
OfxPropertySetHandle ParamPropsOf(OfxParamHandle param) { return reinterpret_cast<OfxPropertySetHandle>(param); }

OfxStatus ClipDefine(OfxImageEffectHandle e, const char *name, OfxPropertySetHandle *p)
{
    if (!e || !name)
        return kOfxStatErrBadHandle;
    auto &slot = reinterpret_cast<Effect *>(e)->clips[name];
    // Defining the same clip again returns the existing set with its properties intact, whereas a
    // repeated parameter is refused.
    if (!slot)
        slot = std::make_unique<PropSet>();
    if (p)
        *p = Handle(slot.get());
    return kOfxStatOK;
}
template <class... A>
OfxStatus Unsupported(A...)
{
    return kOfxStatErrUnsupported;
}

OfxImageEffectSuiteV1 MakeEffectSuite()
{
    OfxImageEffectSuiteV1 s;
    // Entries not assigned below stay null, so an action that starts using another suite function
    // needs it added here first.
    std::memset(&s, 0, sizeof s);
    s.getPropertySet = Answer<OfxImageEffectHandle, OfxPropertySetHandle, EffectPropsOf>;
    s.getParamSet = Answer<OfxImageEffectHandle, OfxParamSetHandle, EffectParamsOf>;
    s.clipDefine = ClipDefine;
    s.clipGetHandle = Unsupported<OfxImageEffectHandle, const char *, OfxImageClipHandle *, OfxPropertySetHandle *>;
    s.abort = [](OfxImageEffectHandle) { return 0; };
    return s;
}
OfxImageEffectSuiteV1 g_effect = MakeEffectSuite();

OfxStatus ParamDefine(OfxParamSetHandle set, const char *type, const char *name, OfxPropertySetHandle *p)
{
    if (!set || !type || !name)
        return kOfxStatErrBadHandle;
    auto &slot = reinterpret_cast<ParamSet *>(set)->params[name];
    if (slot)
        return kOfxStatErrExists;
    slot = std::make_unique<PropSet>();
    // Written straight into the map, past the mischief, so the type is always recorded even though
    // a later read of it may still go wrong.
    slot->props[kOfxParamPropType].s = {type};
    if (p)
        *p = Handle(slot.get());
    return kOfxStatOK;
}
OfxStatus ParamGetHandle(OfxParamSetHandle set, const char *name, OfxParamHandle *param, OfxPropertySetHandle *p)
{
    if (!set || !name)
        return kOfxStatErrBadHandle;
    auto &params = reinterpret_cast<ParamSet *>(set)->params;
    const auto it = params.find(name);
    if (it == params.end())
        return kOfxStatErrUnknown;
    // Both outputs are optional and point to the same PropSet, once as a parameter handle and once
    // as a property handle.
    if (param)
        *param = reinterpret_cast<OfxParamHandle>(it->second.get());
    if (p)
        *p = Handle(it->second.get());
    return kOfxStatOK;
}
OfxParameterSuiteV1 MakeParamSuite()
{
    OfxParameterSuiteV1 s;
    std::memset(&s, 0, sizeof s);
    s.paramDefine = ParamDefine;
    s.paramGetHandle = ParamGetHandle;
    s.paramSetGetPropertySet = Answer<OfxParamSetHandle, OfxPropertySetHandle, ParamSetPropsOf>;
    s.paramGetPropertySet = Answer<OfxParamHandle, OfxPropertySetHandle, ParamPropsOf>;
    return s;
}
OfxParameterSuiteV1 g_params = MakeParamSuite();

// A request for zero bytes becomes one byte, because malloc(0) may return null and would then look
// like running out of memory.
OfxMemorySuiteV1 g_memory = {
    [](void *, size_t n, void **out) {
        if (!out)
            return kOfxStatErrBadHandle;
        *out = std::malloc(n ? n : 1);
        return *out ? kOfxStatOK : kOfxStatErrMemory;
    },
    [](void *p) {
        std::free(p);
        return kOfxStatOK;
    }};

// Work runs once on the calling thread, as thread 0 of 1, whatever count was asked for. With no
// second thread, the mutex can be a null handle and locking can simply succeed.
OfxMultiThreadSuiteV1 g_threads = {
    [](OfxThreadFunctionV1 func, unsigned int, void *arg) {
        if (func)
            func(0, 1, arg);
        return kOfxStatOK;
    },
    [](unsigned int *n) { return n ? (*n = 1, kOfxStatOK) : kOfxStatErrBadHandle; },
    [](unsigned int *i) { return i ? (*i = 0, kOfxStatOK) : kOfxStatErrBadHandle; },
    []() { return 0; },
    [](OfxMutexHandle *m, int) { return m ? (*m = nullptr, kOfxStatOK) : kOfxStatErrBadHandle; },
    [](const OfxMutexHandle) { return kOfxStatOK; },
    [](const OfxMutexHandle) { return kOfxStatOK; },
    [](const OfxMutexHandle) { return kOfxStatOK; },
    [](const OfxMutexHandle) { return kOfxStatOK; }};

OfxStatus Message(void *, const char *, const char *, const char *, ...) { return kOfxStatOK; }
OfxMessageSuiteV1 g_messages = {Message};

// Suites are not subject to mischief: the six known names at version 1 are always granted, and any
// other name or version gets null.
const void *FetchSuite(OfxPropertySetHandle, const char *name, int version)
{
    if (!name)
        return nullptr;
    const std::string n = name;
    if (n == kOfxPropertySuite && version == 1)
        return &g_props;
    if (n == kOfxImageEffectSuite && version == 1)
        return &g_effect;
    if (n == kOfxParameterSuite && version == 1)
        return &g_params;
    if (n == kOfxMemorySuite && version == 1)
        return &g_memory;
    if (n == kOfxMultiThreadSuite && version == 1)
        return &g_threads;
    if (n == kOfxMessageSuite && version == 1)
        return &g_messages;
    return nullptr;
}

// The host's own description, as a typical compositor gives it.
PropSet MakeHostProps()
{
    // Values go directly into the map, so the description starts out complete for each input;
    // reads by the plug-in can still be spoiled.
    PropSet h;
    h.props[kOfxPropName].s = {"example.ardenfold.FuzzHost"};
    h.props[kOfxPropLabel].s = {"Fuzz host"};
    h.props[kOfxPropAPIVersion].i = {1, 5};
    h.props[kOfxPropVersion].i = {1, 0, 0};
    h.props[kOfxPropVersionLabel].s = {"1.0"};
    h.props[kOfxImageEffectHostPropIsBackground].i = {0};
    h.props[kOfxImageEffectPropSupportsOverlays].i = {1};
    h.props[kOfxImageEffectPropSupportsMultiResolution].i = {1};
    h.props[kOfxImageEffectPropSupportsTiles].i = {1};
    h.props[kOfxImageEffectPropTemporalClipAccess].i = {0};
    h.props[kOfxImageEffectPropSupportedComponents].s = {kOfxImageComponentRGBA, kOfxImageComponentAlpha};
    h.props[kOfxImageEffectPropSupportedContexts].s = {kOfxImageEffectContextFilter, kOfxImageEffectContextGeneral};
    h.props[kOfxImageEffectPropSupportedPixelDepths].s = {kOfxBitDepthByte, kOfxBitDepthShort, kOfxBitDepthFloat};
    h.props[kOfxImageEffectPropSupportsMultipleClipDepths].i = {0};
    h.props[kOfxImageEffectPropSupportsMultipleClipPARs].i = {0};
    h.props[kOfxImageEffectPropSetableFrameRate].i = {0};
    h.props[kOfxImageEffectPropSetableFielding].i = {0};
    h.props[kOfxParamHostPropSupportsCustomInteract].i = {0};
    h.props[kOfxParamHostPropSupportsStringAnimation].i = {0};
    h.props[kOfxParamHostPropSupportsChoiceAnimation].i = {0};
    h.props[kOfxParamHostPropSupportsBooleanAnimation].i = {0};
    h.props[kOfxParamHostPropSupportsCustomAnimation].i = {1};
    // In OpenFX, -1 here means the host sets no limit on the number of parameters.
    h.props[kOfxParamHostPropMaxParameters].i = {-1};
    h.props[kOfxParamHostPropMaxPages].i = {0};
    h.props[kOfxParamHostPropPageRowColumnCount].i = {0, 0};
    return h;
}

struct Plugin {
    int (*count)() = nullptr;
    OfxPlugin *(*get)(int) = nullptr;
};

Plugin &Loaded()
{
    // The static runs the load once, on the first input, and the library is never closed, so the
    // function pointers stay valid for later inputs.
    static Plugin p = [] {
        Plugin q;
        // RTLD_NOW resolves symbols at once, so an undefined function fails here and aborts rather
        // than surfacing in the middle of a run.
        void *lib = dlopen(MV_OFX_BINARY, RTLD_NOW | RTLD_LOCAL);
        Check(lib != nullptr);
        q.count = reinterpret_cast<int (*)()>(dlsym(lib, "OfxGetNumberOfPlugins"));
        q.get = reinterpret_cast<OfxPlugin *(*)(int)>(dlsym(lib, "OfxGetPlugin"));
        Check(q.count && q.get);
        return q;
    }();
    return p;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    Plugin &lib = Loaded();
    Check(lib.count() == 1);
    Check(lib.get(-1) == nullptr && lib.get(1) == nullptr && lib.get(INT_MAX) == nullptr);
    OfxPlugin *plugin = lib.get(0);
    Check(plugin && plugin->mainEntry && plugin->setHost);

    // Must happen before the plug-in's actions, whose property calls draw from this input.
    // Resetting the position to 0 makes a run depend on its own bytes.
    g_in = Input{data, size, 0};
    // Static because the plug-in may keep the host pointer after setHost. The assignment below
    // replaces the contents in place, so the address inside the host stays the same while writes
    // from an earlier input vanish.
    static PropSet host_props;
    host_props = MakeHostProps();
    static OfxHost host{Handle(&host_props), FetchSuite};
    plugin->setHost(&host);
    const OfxStatus loaded = plugin->mainEntry(kOfxActionLoad, nullptr, nullptr, nullptr);
    // Under a hostile host a failed load is a legitimate outcome, so the run ends there without
    // describing or unloading.
    if (loaded != kOfxStatOK && loaded != kOfxStatReplyDefault)
        return 0;
    Effect root;
    // The status is ignored, as refusing to describe is an acceptable answer to bad properties;
    // what counts is returning at all.
    plugin->mainEntry(kOfxActionDescribe, &root, nullptr, nullptr);
    for (const char *context : {kOfxImageEffectContextFilter, kOfxImageEffectContextGeneral, "OfxNotAContext"}) {
        // A fresh effect for each context, since parameters left from the previous one would make
        // ParamDefine answer kOfxStatErrExists.
        Effect in_context;
        PropSet args;
        args.props[kOfxImageEffectPropContext].s = {context};
        plugin->mainEntry(kOfxImageEffectActionDescribeInContext, &in_context, Handle(&args), nullptr);
    }
    // Pairs with the accepted load, so the next input can load again in the same process.
    plugin->mainEntry(kOfxActionUnload, nullptr, nullptr, nullptr);
    return 0;
}
