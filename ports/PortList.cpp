#include "ports/PortList.h"
