#pragma once
// Confirmation, busy-wait delays and shell launch.
#include <string>

class TMemo;

// The main window's message pane, set by the window while it exists; the
// self-test writes to it, and so does a failed launch.
extern TMemo* MainWindowMemo;

bool ConfirmYes(const std::string& Msg);
void DelayMs(int Ms);
// Opens Target through the desktop and pauses half a second; a target that
// the desktop could not open is named by one line in MainWindowMemo (on the
// error output without a window), at the latest with the next launch.
void ShellOpenFile(const std::string& Target, const std::string& Params, int ShowMode);
// Opens a folder of the stages as ShellOpenFile does, but only a folder:
// whatever else holds the name is left alone and named by a line in Memo.
void ShellOpenFolder(const std::string& Folder, TMemo& Memo);
// A batch program the window starts: a missing one, or one without the
// execute bit, would be handed to the desktop, which opens the script in an
// editor. EFOpenError naming it, with its native name, in that case.
void RequireRunnableBatch(const std::string& WinPath);
