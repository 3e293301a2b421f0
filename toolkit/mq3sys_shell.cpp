#include "toolkit/mq3sys_shell.h"

#include <cstdint>
#include <cstdlib>

#include "platform/Forms.h"
#include "platform/Shell.h"
#include "toolkit/mq3sys_env.h"
#include "toolkit/mq3sys_strings.h"

bool ConfirmYes(const std::string& Msg) { return AskYesNo(Msg); }

void DelayMs(int Ms)
{
    const uint32_t start = GetTickCount();
    const int64_t limit = std::llabs(static_cast<int64_t>(Ms));
    int64_t elapsed = 0;
    do {
        PumpMessages();
        // The 32-bit difference survives a wrap of the counter in between.
        elapsed = static_cast<int32_t>(GetTickCount() - start);
    } while (elapsed <= limit);
}

void ShellOpenFile(const std::string& Target, const std::string& Params, int ShowMode)
{
    std::string t = Trim(Target);
    if (PosCI(SysEnv.AppDir, t) == 0 && t.find(':') == std::string::npos)
        t = SysEnv.AppDir + t;
    ShellExecuteOpen(t, Params, ShowMode == 1 ? 5 : 0);
    DelayMs(500);
}
