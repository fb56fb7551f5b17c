#pragma once

namespace brevane
{

/** Receives the events of the device that HidUtil has open, on the message thread. */
class HidHandler
{
public:
    /** The open device has gone; HidUtil::deviceNumber is -1 already. */
    virtual void deviceRemoved() = 0;

    /** After an arrival notice the controller has just been found and opened. */
    virtual void deviceArrived() = 0;

    /** The open device has an input report waiting; read it with HidUtil::read. */
    virtual void inputReceived() = 0;

protected:
    // Never deleted through this interface.
    ~HidHandler() = default;
};

} // namespace brevane
