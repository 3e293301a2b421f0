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
