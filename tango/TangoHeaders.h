#pragma once

// Tango's C++ API in one place, so that its long include is written once.
#include <tango.h>
