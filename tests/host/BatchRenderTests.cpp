#include "HostTestSupport.h"
