// A settings file of any bytes, loaded the way the settings store is, then
// read by key as the window and the stages read it.
#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/SysUtils.h"
#include "toolkit/mq3sys_env.h"
#include "toolkit/mq3sys_strings.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    TStringList store;
    store.SetText(std::string(reinterpret_cast<const char*>(data), size));
    CleanList(store);
    std::string firstKey;
    if (store.Count() > 0)
        firstKey = store[0].substr(0, store[0].find('='));
    for (const std::string& key : {std::string("nam"), std::string("CNAM"), std::string("q_x1"),
                                   std::string("q_vy9"), std::string(""), firstKey}) {
        const std::string v = ListValueStr(store, key);
        if (v == "nil")
            __builtin_trap();
        try {
            ListValueInt(store, key);
        } catch (const EConvertError&) {
            // a value that looks numeric but is no 32-bit integer
        }
    }
    return 0;
}
