#pragma once
// Program starts as the layer makes them. Their test controls (recording launches, shell
// handlers) are in vxplatform/testing/process.h.

#include <string>
#include <vector>

namespace vxplatform {

// A command line split by the Windows C runtime's rules: argv[0] runs to the first blank or,
// when it starts with a quote, to the next quote; in the other arguments blanks and tabs
// separate, quotes group, "" inside quotes is one quote, and backslashes escape only a quote
// (2n backslashes and a quote: n backslashes and a group quote; 2n+1: n backslashes and a quote).
std::vector<std::wstring> splitCommandLine(const std::wstring& commandLine);

}  // namespace vxplatform
