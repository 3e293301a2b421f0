#pragma once
// The form of the outlines the tracer writes, which the outline reader
// reads as they mean. Other lines are read by the reader's own rules,
// which may take them for something else: the stages name such files.
#include <cstddef>
#include <string>
#include <string_view>

#include "platform/Forms.h"
#include "toolkit/mq3sys_strings.h"

// Whether a line (without its line break) is one the tracer writes: a
// comment line ("%", its header) that holds no path operator, or one
// operator with the count of numbers it takes before it, each number
// potrace's form (an optional "-", digits, optionally "." and digits),
// separated by blanks. Empty lines are no harm.
bool IsTracerEpsLine(std::string_view Line);

// The number (from 1) of the first line of an outline's text that is not
// of the tracer's form; 0 when every line is.
size_t FirstForeignEpsLine(std::string_view Text);

// Adds the outline Name to Found when its text holds a line outside the
// tracer's form, with the number of the first such line.
void NoteForeignEpsLines(std::string_view Text, const std::string& Name, TFirstNames& Found);

// The pane line that names them.
void LogForeignEpsFiles(const TFirstNames& Found, TMemo& Memo);
