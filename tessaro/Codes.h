#pragma once
// The component's numbers are published with its interface.
#include "tessaro/interface/Codes.h"
