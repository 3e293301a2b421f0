#pragma once
// The desktop shell and the tick counter.
#include <cstdint>
#include <functional>
#include <string>

// ShellExecute with the verb "open": an executable file is started detached
// (in a terminal window when one is available), anything else goes to the
// desktop's opener; never through a shell command string, never waited
// for, failures ignored. Target and Params are GBK text in Windows form.
// ShowCmd: 5 shown, 0 hidden.
void ShellExecuteOpen(const std::string& target, const std::string& params, int showCmd);
// Tests install a recorder in place of the real shell.
void SetShellExecuteHook(std::function<void(const std::string& target, const std::string& params, int showCmd)> hook);

// Milliseconds from a monotonic clock, as a wrapping 32-bit value.
uint32_t GetTickCount();
