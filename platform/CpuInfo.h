#pragma once
// The processor feature query of the system's support library.
#include <cstdint>
#include <functional>

// The standard feature flags that CPUID function 1 reports in EDX; 0 on a
// processor or a build without that instruction.
uint32_t CpuFeatureFlags();

// Tests stand in another processor; an empty hook restores the real query.
void SetCpuFeatureFlagsHook(std::function<uint32_t()> hook);
