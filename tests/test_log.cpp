/*
 * Tests LogToMemo against the shared SysEnv.LogCounter, which each call raises by one. A line is
 * added only when the new count is a multiple of the step. A positive step puts the comma-grouped
 * count before the message, a negative one adds the message alone, and a step of 0 adds nothing. A
 * memo of more than 20000 lines is cleared first, and messages are pumped on every call.
 */
#include <gtest/gtest.h>

#include "tests/support/TestSupport.h"
#include "toolkit/mq3sys_env.h"

TEST(LogToMemo, AddsALineWhenTheSharedCounterMeetsTheStep)
{
    const struct {
        int counterBefore;
        int step;
        const char* msg;
        std::vector<std::string> lines;
    } cases[] = {
        {0, 1, "a", {"1# a"}},
        {0, -1, "a", {"a"}},
        {98, 100, "a", {}},
        {99, 100, "a", {"100# a"}},
        {1199, 100, "a", {"1,200# a"}},
        {1234566, 1, "a", {"1,234,567# a"}},
        {49, -50, "a", {"a"}},
        {50, -50, "a", {}},
        {-1, 100, "a", {"0# a"}},     // after a frame check reset
        {-1, -100, "a", {"a"}},
        {0, 0, "a", {}},              // counts, adds nothing
        {0, -1, "x\r\ny", {"x", "y"}},
        {0, 1, "", {"1# "}},
    };
    for (const auto& c : cases) {
        TMemoryMemo memo;
        // The counter is shared by all callers, so each case sets it first; e.g. 1199 with step
        // 100 becomes 1200, a multiple of 100, so the line is "1,200# a".
        SysEnv.LogCounter = c.counterBefore;
        LogToMemo(c.msg, c.step, memo);
        EXPECT_EQ(memo.Lines.Lines(), c.lines) << c.counterBefore << " step " << c.step;
        EXPECT_EQ(SysEnv.LogCounter, c.counterBefore + 1);
    }
}

TEST(LogToMemo, ClearsAMemoOfMoreThan20000LinesBeforeAdding)
{
    for (int before : {20000, 20001}) {
        TMemoryMemo memo;
        for (int i = 0; i < before; ++i)
            memo.Lines.Add("l");
        SysEnv.LogCounter = 0;
        LogToMemo("new", -1, memo);
        EXPECT_EQ(memo.LineCount(), before == 20000 ? 20001 : 1) << before;
        EXPECT_EQ(memo.Lines[memo.LineCount() - 1], "new");
    }
}

TEST(LogToMemo, PumpsMessagesOnEveryCall)
{
    int pumps = 0;
    SetProcessMessagesHook([&] { ++pumps; });
    TMemoryMemo memo;
    SysEnv.LogCounter = 0;
    for (int i = 0; i < 5; ++i)
        LogToMemo("m", 100, memo);
    PumpMessages();
    SetProcessMessagesHook(nullptr);
    // Five calls and the explicit PumpMessages give six pumps; the counter only reaches 5, so step
    // 100 never adds a line.
    EXPECT_EQ(pumps, 6);
    EXPECT_EQ(memo.LineCount(), 0);
}
