// Byte streams as the file loaders read them: the parts every system shares.
#include "platform/Streams.h"

#include <algorithm>
#include <cstring>

int32_t TMemoryStream::Read(void* buffer, int32_t count)
{
    if (count <= 0 || FPosition >= Size())
        return 0;
    const int64_t n = std::min<int64_t>(count, Size() - FPosition);
    std::memcpy(buffer, FData.data() + FPosition, static_cast<size_t>(n));
    FPosition += n;
    return static_cast<int32_t>(n);
}

void TMemoryStream::SetPosition(int64_t position)
{
    FPosition = std::clamp<int64_t>(position, 0, Size());
}
