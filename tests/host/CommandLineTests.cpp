#include "HostTestHelpers.h"
