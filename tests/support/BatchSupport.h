#pragma once
// Running the shipped batch programs from tests.
#include <string>

// Copies program/tool/<name> of the source tree into <folder>/tool/ with the
// run bit, and the batch's Python module <stem>.py when there is one; gives
// the copy's native path. The shell file the batches share goes along.
std::string InstallBatch(const std::string& folder, const std::string& name);

// The text quoted for the shell, whatever it holds.
std::string ShellQuote(const std::string& s);

// Runs a shell command line; gives its exit status, -1 when it did not exit.
int RunShell(const std::string& command);

// Runs a batch program from the root folder, stdin empty, stdout and stderr
// into the file log; gives its exit status.
int RunBatch(const std::string& script, const std::string& log, const std::string& env = "");

// Runs a batch program as in a terminal window of its own (a pseudo
// terminal; Enter typed once), all it shows into the file log; gives its
// exit status.
int RunBatchInTerminal(const std::string& script, const std::string& log);

// Whether a program is on the search path.
bool HaveCommand(const std::string& name);

// Starts a batch program as RunBatch runs it, in a session of its own and in
// the background; gives its process number.
int StartBatch(const std::string& script, const std::string& log, const std::string& env = "",
               const std::string& folder = "/");

// Waits at most seconds for a started batch to end; gives its exit status,
// 128 + the signal's number when a signal ended it, or -1 when it did not
// end in time (it and its session are then killed).
int FinishBatch(int pid, int seconds);

// RunBatch from the folder given, with a cap on its time: a batch that
// waits for ever gives -1 instead of holding up the suite.
int RunBatchCapped(const std::string& script, const std::string& log, const std::string& env = "",
                   const std::string& folder = "/", int seconds = 120);

// Whether a process runs (one that ended but is not yet reaped does not).
bool ProcessRuns(int pid);

// Waits at most seconds until no process runs whose command line holds the
// text; gives whether none does.
bool NoProcessHolds(const std::string& text, int seconds);

// What a test plants at a name that a batch writes, as an unpacked archive
// can carry it.
enum class Planted { LinkOutside, DanglingLink, Fifo, Folder };
inline const Planted kEveryPlanted[] = {Planted::LinkOutside, Planted::DanglingLink, Planted::Fifo, Planted::Folder};
const char* PlantedName(Planted kind);

// Plants kind at path; a link points at outside (which a dangling one
// names with ".gone" added).
void Plant(Planted kind, const std::string& path, const std::string& outside);

// What stands at a name, not following a link: "file", "link", "fifo",
// "folder", "none" or "other".
std::string KindAt(const std::string& path);
