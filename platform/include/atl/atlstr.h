#pragma once
#include "atl/cstringt.h"
