#pragma once
// A FIFO, or a link to /dev/zero or /dev/urandom, in place of a file that a
// target reads: the read must end within a second with an error that names
// the file. A read that hangs is caught by a watchdog thread.
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "platform/SysUtils.h"

namespace special_files {

using Clock = std::chrono::steady_clock;

inline std::atomic<long long>& Deadline()
{
    static std::atomic<long long> d{0};
    return d;
}

inline long long NowMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now().time_since_epoch()).count();
}

inline void StartWatchdog()
{
    static std::thread watch([] {
        for (;;) {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            const long long d = Deadline().load();
            if (d != 0 && NowMs() > d) {
                std::fprintf(stderr, "special file: a read did not end within a second\n");
                std::abort();
            }
        }
    });
    static const bool detached = (watch.detach(), true);
    (void)detached;
}

// Kind 0: a FIFO; 1: a link to /dev/zero; 2: a link to /dev/urandom.
template <class Read>
void CheckRefused(const std::string& native, int kind, Read&& read)
{
    StartWatchdog();
    ::unlink(native.c_str());
    static const char* const kDevices[] = {"/dev/zero", "/dev/urandom"};
    const bool made = kind % 3 == 0 ? ::mkfifo(native.c_str(), 0644) == 0
                                    : ::symlink(kDevices[kind % 3 - 1], native.c_str()) == 0;
    if (!made)
        return;
    std::string message;
    bool raised = false;
    Deadline() = NowMs() + 1000;
    try {
        read();
    } catch (const Exception& e) {
        raised = true;
        message = e.Message();
    }
    Deadline() = 0;
    ::unlink(native.c_str());
    if (!raised || message.find("\"" + native + "\"") == std::string::npos) {
        std::fprintf(stderr, "special file %d at %s: %s\n", kind % 3, native.c_str(),
                     raised ? message.c_str() : "read without an error");
        std::abort();
    }
}

} // namespace special_files
