// Terminal settings compared, saying by name what differs.
#pragma once

#include <gtest/gtest.h>
#include <string>
#include <termios.h>

// Whether `now` is the same as `expected` in every flag and control
// character. If not, the failure names each that differs, as
// "c_lflag: ICANON ECHO off, were on" or "VMIN 1, was 0".
testing::AssertionResult same_settings(const termios& expected, const termios& now);

// The local flags (c_lflag) among `flags`, by name: "ICANON ECHO".
std::string local_flag_names(tcflag_t flags);
