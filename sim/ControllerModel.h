#pragma once

#include <juce_graphics/juce_graphics.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace brevane::sim
{

class PictureStore;

/** The controller's side of the report formats, written independently of the tool's report
    builders so that each checks the other. */
namespace wire
{
static constexpr std::size_t reportSize = 64;
static constexpr std::uint8_t startReport = 0xD0;
static constexpr std::uint8_t dataReport = 0xD1;
static constexpr std::uint8_t executeDeleteReport = 0xD7;
static constexpr std::uint8_t ackAnswer = 0xD8;
static constexpr std::uint8_t transferOkAnswer = 0xDC;
static constexpr std::uint8_t transferErrorAnswer = 0xDD;
static constexpr std::uint8_t deleteOkAnswer = 0xDE;
static constexpr std::uint8_t deleteErrorAnswer = 0xDF;
static constexpr std::uint8_t storeOperation = 1;
static constexpr std::uint8_t deleteOperation = 0;
static constexpr std::size_t firstDataOffset = 9;
static constexpr std::size_t laterDataOffset = 6;
static constexpr std::size_t firstChunkBytes = 55;
static constexpr std::size_t chunkBytes = 58;
static constexpr std::uint32_t maxPictureBytes = 173056; // the controller's picture memory
static constexpr int screenSize = 240;

/** @return how many data reports carry a picture of @p length bytes (at least one). */
std::uint32_t chunksFor (std::uint32_t length);
} // namespace wire

/** The ways the controller can be told to misbehave, for tests and for trying the tool. The
    defaults make it behave. */
struct Misbehaviour
{
    int acksToSend = 2;          // of each pair of acknowledgements, only the first N go out
    bool failTransfer = false;   // both transfer results are errors; nothing is stored
    bool failDelete = false;     // both delete results are errors; nothing is deleted
    bool failFirst = false;      // first result an error, second ok; the work is still done
    int answersDuringStream = 0; // transfer results sent halfway through the data stream
    std::size_t answerSize = wire::reportSize; // length of every answer message
    bool silent = false;                       // reads everything, answers nothing
    std::uint64_t vanishAfter = 0; // unplug after this many reports since plugging in; 0 never
};

/** What the controller does about one report it has read. */
struct Reaction
{
    std::vector<std::vector<std::uint8_t>> answers; // messages to send back, in order
    std::string complaint; // one line on what was wrong with the report (or the picture)
    std::string outcome;   // one line when an operation has ended
    bool unplug = false;   // the controller vanishes after sending the answers
};

/** The controller's behaviour without sockets or windows: checks every report, reassembles
    and stores the picture, decides the answers (misbehaviours included). Not thread-safe: one
    thread drives it, others look through a lock held by the owner. */
class ControllerModel final
{
public:
    enum class Phase
    {
        idle,
        receivingData,
        awaitingExecuteDelete
    };

    /** @p store keeps the picture across runs; without one the picture lives in memory only.
        The store must outlive the model. */
    explicit ControllerModel (Misbehaviour misbehaviour = {}, PictureStore* store = nullptr);

    //==============================================================================
    /** Handles one report of @p size bytes as read from the host.
        @return the answers to send and what to tell the user. */
    Reaction receive (const std::uint8_t* data, std::size_t size);

    /** Plugged in (again): the counter for vanishing restarts and any half-done operation is
        forgotten, as a controller that lost power would. */
    void pluggedIn();

    /** Unplugged: a half-done operation is forgotten. */
    void unplugged();

    /** The host went away: a half-done operation is forgotten. */
    void hostDisconnected();

    /** Takes @p jpeg as the stored picture when it decodes (used for the picture kept from an
        earlier run). @return an empty string on success, else why it was not taken. */
    std::string adoptStoredPicture (const juce::MemoryBlock& jpeg);

    //==============================================================================
    Phase phase() const noexcept { return currentPhase; }
    std::uint64_t reportsReceived() const noexcept { return reportCount; }
    const std::string& lastOperation() const noexcept { return lastOperationText; }
    const std::string& lastComplaint() const noexcept { return lastComplaintText; }
    const juce::MemoryBlock& storedJpeg() const noexcept { return storedBytes; }
    /** The stored picture decoded; invalid when none is stored. Never modified once made. */
    const juce::Image& storedPicture() const noexcept { return storedImage; }
    /** Increases whenever the stored picture changes. */
    std::uint64_t pictureGeneration() const noexcept { return generation; }

private:
    struct Decoded
    {
        juce::Image image;
        std::string problem; // empty when the bytes are a whole JPEG that decodes
    };

    void onStart (const std::uint8_t* report, Reaction& reaction);
    void onData (const std::uint8_t* report, Reaction& reaction);
    void onExecuteDelete (const std::uint8_t* report, Reaction& reaction);
    void finishTransfer (Reaction& reaction);
    void abandon (const std::string& reason);
    void complain (Reaction& reaction, const std::string& problem);
    void addAcks (Reaction& reaction) const;
    static void addAnswer (Reaction& reaction, std::uint8_t code);
    /** The two result codes for an operation that was (@p done) or was not carried out. */
    std::array<std::uint8_t, 2> transferResults (bool done) const;
    std::array<std::uint8_t, 2> deleteResults (bool done) const;
    std::string phaseDescription() const;
    static Decoded decode (const juce::MemoryBlock& jpeg);

    Misbehaviour options;
    PictureStore* pictureStore;
    Phase currentPhase = Phase::idle;
    std::uint64_t reportCount = 0;
    std::uint64_t reportsSincePlug = 0;

    // The transfer in progress.
    std::uint32_t expectedLength = 0;
    std::uint32_t expectedChunks = 0;
    std::uint32_t nextSequence = 1;
    std::uint32_t dataReportsSeen = 0;
    int resultsSentEarly = 0;
    std::string streamFault; // the first thing wrong with the stream; empty while all is well
    std::uint32_t faultyDataReports = 0;
    static constexpr std::uint32_t faultsShownPerStream = 10;
    std::vector<std::uint8_t> assembly;

    juce::MemoryBlock storedBytes;
    juce::Image storedImage;
    std::uint64_t generation = 0;
    std::string lastOperationText = "none yet";
    std::string lastComplaintText;
};

} // namespace brevane::sim
