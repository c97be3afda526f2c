#pragma once
// File paths compared as the file system here compares them: '\' and '/' are one separator,
// and letter case counts (A.png and a.png name two files).

#include <string>

namespace vxplatform {

// Whether path begins with prefix.
bool pathStartsWith(const wchar_t* path, const wchar_t* prefix);
// Whether a and b are the same path text.
bool samePath(const wchar_t* a, const wchar_t* b);

// The user's home folder: $HOME when it names an absolute path, else the home the password
// database gives this user (a program started without HOME never falls back to a shared folder).
// Empty when neither names one.
std::string homeFolder();

// Opens the file for appending (made with mode 0600 when missing) only when the name is not a
// symbolic link and the file is a regular one of this user with no other name, so that nothing
// planted by another user is written through. Returns the descriptor (close-on-exec), or -1 with
// errno set (ELOOP for a link, EPERM for a file that is not this user's own).
int openOwnFileForAppend(const std::string& path);

}  // namespace vxplatform
