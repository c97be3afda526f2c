#pragma once

// Reads the command line before anything else runs: --help, --version, --verbose, and refuses (exit code 1) an
// option it does not know, an option without its value, an argument that is no option and an --act that is no
// act number. -1 when the program goes on; Application::parseCmd then reads the options.
int readUploadCommandLine(int& argc, char** argv);
