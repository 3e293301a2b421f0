#pragma once
// The application toolkit: free routines over GBK byte strings, string
// lists, the settings store, files, pictures and the shell.
#include "toolkit/mq3sys_codes.h"
#include "toolkit/mq3sys_consts.h"
#include "toolkit/mq3sys_env.h"
#include "toolkit/mq3sys_folders.h"
#include "toolkit/mq3sys_pictures.h"
#include "toolkit/mq3sys_shell.h"
#include "toolkit/mq3sys_strings.h"
#include "toolkit/mq3sys_types.h"
