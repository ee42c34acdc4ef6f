// The busy-port advice on Windows, where a refused access to a COM port means another program holds it.
#include "device/PortHints.h"
#include "texts/PortTexts.h"

const TLocStr& PortBusyHint()
{
    return lsHintBusyWin;
}
