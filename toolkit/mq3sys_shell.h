#pragma once
// Confirmation, busy-wait delays and shell launch.
#include <string>

bool ConfirmYes(const std::string& Msg);
void DelayMs(int Ms);
void ShellOpenFile(const std::string& Target, const std::string& Params, int ShowMode);
