// The plug-in's two exported entry points. The support library answers
// them; an index the host should not ask for gets no plug-in rather than a
// read past the library's list.
#include "ofxCore.h"

extern "C" {
int MvOfxSupportGetNumberOfPlugins(void);
OfxPlugin *MvOfxSupportGetPlugin(int nth);

#if defined(_WIN32)
#define MV_OFX_EXPORT __declspec(dllexport)
#else
#define MV_OFX_EXPORT __attribute__((visibility("default")))
#endif

MV_OFX_EXPORT int OfxGetNumberOfPlugins(void) { return MvOfxSupportGetNumberOfPlugins(); }

MV_OFX_EXPORT OfxPlugin *OfxGetPlugin(int nth)
{
    if (nth < 0 || nth >= MvOfxSupportGetNumberOfPlugins())
        return nullptr;
    return MvOfxSupportGetPlugin(nth);
}
}
