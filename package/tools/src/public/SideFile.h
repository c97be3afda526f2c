#pragma once
// New files of our own beside a path: in the path's folder (so that a rename puts one in the
// path's place), hidden (the name begins with "."), each made with CREATE_NEW, so that no file
// of anyone else's is ever opened, written over or removed on the way.

#include <functional>

#include "atl/atlstr.h"
#include "win/types.h"

// A side name is ".<name>.<pid in hex>.<number in hex>.tmp". Until ReleaseBeside, a file made here
// is held: a stop signal removes it. Before the first side file in a folder, the side files of
// processes that are gone (killed outright) are removed from it.

// Tries make on fresh side names of path until one is made (true, its name in made) or make
// fails with another error than ERROR_FILE_EXISTS (false).
bool MakeBeside(const CStringW& path, const std::function<bool(const CStringW&)>& make, CStringW& made);

// The side file is renamed or removed: a stop signal leaves it alone now. Any name: nothing for
// one that is not held.
void ReleaseBeside(const CStringW& made);

// Removes the side files in folder (a native path) left by processes that are gone; returns how many.
int SweepSideFiles(const std::string& folder);

// A new empty file beside path, open with the access and sharing asked; INVALID_HANDLE_VALUE
// when none can be made.
HANDLE CreateBeside(const CStringW& path, DWORD access, DWORD share, CStringW& made);
