#include "platform/CpuInfo.h"

#if defined(__i386__) || defined(__x86_64__)
#include <cpuid.h>
#endif

namespace {
std::function<uint32_t()>& FlagsHook()
{
    static std::function<uint32_t()> hook;
    return hook;
}
} // namespace

uint32_t CpuFeatureFlags()
{
    if (FlagsHook())
        return FlagsHook()();
#if defined(__i386__) || defined(__x86_64__)
    unsigned a = 0, b = 0, c = 0, d = 0;
    // __get_cpuid checks the highest leaf first (and, on 32-bit, that the
    // instruction exists at all).
    if (__get_cpuid(1, &a, &b, &c, &d))
        return d;
#endif
    return 0;
}

void SetCpuFeatureFlagsHook(std::function<uint32_t()> hook) { FlagsHook() = std::move(hook); }
