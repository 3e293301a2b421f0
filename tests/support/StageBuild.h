#pragma once
// The whole build through the real window, offscreen, as a fixture of any
// test base (plain or parameterised): the program folder with the shipped
// template, settings and batch programs; the glyph table is the test's.
#include <gtest/gtest.h>

#include <string>

#include "tests/support/GuiSupport.h"

template <class Base = ::testing::Test>
class StageBuildFixture : public Base, protected WindowBuild {
protected:
    static constexpr const char* kPython = "/usr/bin/python3";

    void SetUp() override
    {
        if (const std::string why = MissingBuildTool(); !why.empty())
            GTEST_SKIP() << why;
        StartBuild(std::string());
    }

    void TearDown() override { EndBuild(); }
};
