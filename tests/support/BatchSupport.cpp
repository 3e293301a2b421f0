#include "tests/support/BatchSupport.h"

#include <sys/stat.h>
#include <sys/wait.h>

#include <cstdlib>

#include "tests/support/TestSupport.h"

std::string InstallBatch(const std::string& folder, const std::string& name)
{
    const std::string path = folder + "/tool/" + name;
    MakeDirNative(folder + "/tool");
    WriteNative(path, ReadNative(std::string(KQ_SOURCE_DIR) + "/program/tool/" + name));
    ::chmod(path.c_str(), 0755);
    // A batch's Python module beside it goes along.
    const std::string stem = name.substr(0, name.rfind('.'));
    const std::string module = std::string(KQ_SOURCE_DIR) + "/program/tool/" + stem + ".py";
    const bool isBatch = name.size() > 4 && name.compare(name.size() - 4, 4, ".bat") == 0;
    if (isBatch && ExistsNative(module))
        WriteNative(folder + "/tool/" + stem + ".py", ReadNative(module));
    // So do the file checks that the batches share.
    if (isBatch)
        WriteNative(folder + "/tool/batchfiles.sh", ReadNative(std::string(KQ_SOURCE_DIR) + "/program/tool/batchfiles.sh"));
    return path;
}

std::string ShellQuote(const std::string& s)
{
    std::string q = "'";
    for (char c : s)
        q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

int RunShell(const std::string& command)
{
    const int rc = std::system(command.c_str());
    return rc != -1 && WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
}

int RunBatch(const std::string& script, const std::string& log, const std::string& env)
{
    return RunShell("cd / && " + env + (env.empty() ? "" : " ") + ShellQuote(script) + " </dev/null >" +
                    ShellQuote(log) + " 2>&1");
}

int RunBatchInTerminal(const std::string& script, const std::string& log)
{
    return RunShell("cd / && printf '\\n' | script -qec " + ShellQuote(ShellQuote(script)) + " /dev/null >" +
                    ShellQuote(log) + " 2>&1");
}

bool HaveCommand(const std::string& name) { return RunShell("command -v " + ShellQuote(name) + " >/dev/null 2>&1") == 0; }
