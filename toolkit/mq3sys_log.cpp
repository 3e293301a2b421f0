#include <cstdlib>

#include "toolkit/mq3sys_env.h"
#include "toolkit/mq3sys_strings.h"

void PumpMessages() { ProcessMessages(); }

void LogToMemo(const std::string& Msg, int Step, TMemo& Memo)
{
    // Wraps instead of overflowing after 2^31 calls.
    SysEnv.LogCounter = static_cast<int32_t>(static_cast<uint32_t>(SysEnv.LogCounter) + 1u);
    if (Memo.LineCount() > 20000)
        Memo.Clear();
    // Step 0 adds no line; it still counts and pumps.
    const long long every = std::llabs(static_cast<long long>(Step));
    if (every != 0 && SysEnv.LogCounter % every == 0) {
        if (Step > 0)
            Memo.AddLine(IntToStrThousands(SysEnv.LogCounter) + "# " + Msg);
        else
            Memo.AddLine(Msg);
    }
    PumpMessages();
}
