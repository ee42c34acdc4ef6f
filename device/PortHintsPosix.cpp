// The busy-port advice where ports are device nodes: a modem manager probing new adapters is the usual holder.
#include "device/PortHints.h"
#include "texts/PortTexts.h"

const TLocStr& PortBusyHint()
{
    return lsHintBusy;
}
