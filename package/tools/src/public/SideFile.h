#pragma once
// New files of our own beside a path: in the path's folder (so that a rename puts one in the
// path's place), hidden (the name begins with "."), each made with CREATE_NEW, so that no file
// of anyone else's is ever opened, written over or removed on the way.

#include <functional>

#include "atl/atlstr.h"
#include "win/types.h"

// Tries make on fresh side names of path until one is made (true, its name in made) or make
// fails with another error than ERROR_FILE_EXISTS (false).
bool MakeBeside(const CStringW& path, const std::function<bool(const CStringW&)>& make, CStringW& made);

// A new empty file beside path, open with the access and sharing asked; INVALID_HANDLE_VALUE
// when none can be made.
HANDLE CreateBeside(const CStringW& path, DWORD access, DWORD share, CStringW& made);
