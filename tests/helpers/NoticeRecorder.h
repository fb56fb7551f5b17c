#pragma once

#include "helpers/NoticeLog.h"
#include <kelhidcom/KelHidCom.h>

#include <cstdint>

namespace brevane::test
{

/** A window handle that records what the library posts, from the library's threads. */
class NoticeRecorder : public KelHidWindowTarget, public NoticeLog
{
public:
    NoticeRecorder()
    {
        post = [] (KelHidWindowTarget* target, std::uint32_t message, std::uintptr_t number)
        { static_cast<NoticeRecorder*> (target)->record (message, number); };
    }

    KelHidWindow window() { return this; }
};

/** A test of the HID library with the notices going to a NoticeRecorder. */
using LibraryTest = LibraryTestOf<NoticeRecorder>;

} // namespace brevane::test
