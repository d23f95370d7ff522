#pragma once
#include "tessaro/interface/MobileDevice.h"  // the component's published interface
