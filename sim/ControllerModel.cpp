/*
 * Plays the controller's end of a 64-byte report exchange: it checks each report from the host,
 * rebuilds a picture from numbered chunks, stores or deletes it and decides what to answer.
 * Reports enter through receive, which hands them to a handler by code; the handlers share one
 * Reaction that collects answers, complaint and outcome. The phase ties the steps together: a
 * start report opens a store or a delete, then data reports or one execute-delete report finish
 * it, and anything out of turn is complained about. The configured misbehaviours change answers
 * and results along the way.
 */
#include "ControllerModel.h"

#include "JpegCheck.h"
#include "PictureStore.h"

#include <algorithm>
#include <array>
#include <cstdio>

namespace brevane::sim
{

// The first report holds 55 picture bytes and later ones 58, so the rest is divided by 58 rounding
// up: 55 bytes take 1 report, 56 to 113 take 2, 114 take 3. A length of 0 still takes 1, and the
// largest picture, 173056 bytes, takes 2984, which fits the 16-bit count in a data report.
std::uint32_t wire::chunksFor (std::uint32_t length)
{
    if (length <= firstChunkBytes)
        return 1;
    const auto rest = length - static_cast<std::uint32_t> (firstChunkBytes);
    return 1 + (rest + static_cast<std::uint32_t> (chunkBytes) - 1) /
                   static_cast<std::uint32_t> (chunkBytes);
}

namespace
{
// Low byte first: the bytes 0x34 0x12 give 0x1234. The caller must make sure that both bytes
// exist.
std::uint32_t read16 (const std::uint8_t* at)
{
    return static_cast<std::uint32_t> (at[0]) | (static_cast<std::uint32_t> (at[1]) << 8);
}

std::uint32_t read24 (const std::uint8_t* at)
{
    return read16 (at) | (static_cast<std::uint32_t> (at[2]) << 16);
}

/** @return the offset of the first non-zero byte in [from, to), or -1 when all are zero. */
int firstNonZero (const std::uint8_t* report, std::size_t from, std::size_t to)
{
    // An empty range gives -1, which onData relies on when a chunk fills its report to the last
    // byte.
    for (auto i = from; i < to; ++i)
        if (report[i] != 0)
            return static_cast<int> (i);
    return -1;
}

std::string hexByte (std::uint8_t value)
{
    char text[8];
    std::snprintf (text, sizeof (text), "0x%02X", static_cast<unsigned> (value));
    return text;
}

/** Digits grouped by thousands, as people read byte counts. */
std::string grouped (std::uint64_t value)
{
    auto digits = std::to_string (value);
    // Works from the right, so an insertion never shifts the places still to come: 1234567 becomes
    // 1234,567 and then 1,234,567. Stopping at i > 0 keeps 173056 from getting a leading comma.
    for (auto i = static_cast<int> (digits.size()) - 3; i > 0; i -= 3)
        digits.insert (static_cast<std::size_t> (i), ",");
    return digits;
}

std::string answerName (std::uint8_t code)
{
    switch (code)
    {
        case wire::transferOkAnswer:
            return "transfer ok";
        case wire::transferErrorAnswer:
            return "transfer error";
        case wire::deleteOkAnswer:
            return "delete ok";
        case wire::deleteErrorAnswer:
            return "delete error";
        default:
            return hexByte (code);
    }
}

std::string resultsText (std::uint8_t first, std::uint8_t second)
{
    if (first == second)
        return "2 x " + answerName (first);
    return answerName (first) + " + " + answerName (second);
}
} // namespace

//==============================================================================
ControllerModel::ControllerModel (Misbehaviour misbehaviour, PictureStore* store)
    : options (misbehaviour)
    , pictureStore (store)
{
    // The two clamps to 0 to 2 match the pairs of answers; answersDuringStream is also used as an
    // index into the two result codes, so a larger value would read past them.
    options.acksToSend = std::clamp (options.acksToSend, 0, 2);
    options.answersDuringStream = std::clamp (options.answersDuringStream, 0, 2);
    options.answerSize = std::clamp<std::size_t> (options.answerSize, 1, wire::reportSize);
}

// Every report counts, malformed ones too, both for the numbers in complaints and for vanishAfter.
// The size is checked before any byte is read, so the handlers may use fixed offsets up to 63
// without checks of their own.
Reaction ControllerModel::receive (const std::uint8_t* data, std::size_t size)
{
    ++reportCount;
    ++reportsSincePlug;
    Reaction reaction;

    if (size != wire::reportSize)
        complain (reaction, "is " + std::to_string (size) + " bytes long; reports are 64 bytes");
    else if (data[0] != 0)
        complain (reaction, "has " + hexByte (data[0]) + " in byte 0, which must be 0x00");
    else if (data[1] == wire::startReport)
        onStart (data, reaction);
    else if (data[1] == wire::dataReport)
        onData (data, reaction);
    else if (data[1] == wire::executeDeleteReport)
        onExecuteDelete (data, reaction);
    else
        complain (reaction, "has the unknown report code " + hexByte (data[1]));

    // Silence is applied only here, after the handler has run, so a silent controller still
    // stores, deletes and reports its outcome just as an answering one does.
    if (options.silent)
        reaction.answers.clear();
    // The answers are built at full size and the option is at most that, so this can only shorten
    // them. At a size of 1 even the answer code, in byte 1, is cut off.
    for (auto& answer : reaction.answers)
        answer.resize (options.answerSize);

    // Equality makes this true for one report per plugging in: with vanishAfter 3, the third. The
    // answers to that report stay in the reaction.
    reaction.unplug = options.vanishAfter != 0 && reportsSincePlug == options.vanishAfter;
    return reaction;
}

// reportCount runs on, so report numbers in complaints stay unique across replugging. After
// unplugged the phase is already idle, and abandon then leaves the last operation's text alone.
void ControllerModel::pluggedIn()
{
    reportsSincePlug = 0;
    abandon ("the controller was unplugged");
}

void ControllerModel::unplugged()
{
    abandon ("the controller was unplugged");
}

void ControllerModel::hostDisconnected()
{
    abandon ("the host went away");
}

// The text is built before the phase is reset because it depends on the phase. When idle, no text
// changes, so the result of a finished operation survives. The stored picture is not touched.
void ControllerModel::abandon (const std::string& reason)
{
    if (currentPhase == Phase::receivingData)
        lastOperationText = "Transfer of " + grouped (expectedLength) + " bytes: abandoned after " +
                            grouped (dataReportsSeen) + " of " + grouped (expectedChunks) +
                            " data reports; " + reason;
    else if (currentPhase == Phase::awaitingExecuteDelete)
        lastOperationText = "Delete: abandoned before the execute-delete report; " + reason;
    currentPhase = Phase::idle;
    assembly = {};
}

// Changes memory only and does not write to the picture store. When decoding fails, the picture
// held before stays, and so does the generation.
std::string ControllerModel::adoptStoredPicture (const juce::MemoryBlock& jpeg)
{
    auto decoded = decode (jpeg);
    if (decoded.problem.empty())
    {
        storedBytes = jpeg;
        storedImage = decoded.image;
        ++generation;
    }
    return decoded.problem;
}

//==============================================================================
void ControllerModel::onStart (const std::uint8_t* report, Reaction& reaction)
{
    const auto operation = report[2];
    const auto length = read24 (report + 3);

    if (const auto at = firstNonZero (report, 6, wire::reportSize); at >= 0)
        return complain (reaction, "(start) has a non-zero byte at offset " + std::to_string (at) +
                                       "; bytes 6 to 63 must be 0x00");
    if (operation != wire::storeOperation && operation != wire::deleteOperation)
        return complain (reaction, "(start) asks for operation " + std::to_string (operation) +
                                       "; only 1 (store) and 0 (delete) exist");
    if (operation == wire::deleteOperation && length != 0)
        return complain (reaction, "(start, delete) gives the length " + grouped (length) +
                                       "; a delete gives 0");
    if (operation == wire::storeOperation && length > wire::maxPictureBytes)
        return complain (reaction, "(start) announces " + grouped (length) +
                                       " bytes; the controller holds at most " +
                                       grouped (wire::maxPictureBytes));

    // The host may start over after giving up on an operation (its time-out): say so, then
    // serve the new one.
    if (currentPhase != Phase::idle)
        complain (reaction, "(start) arrives while " + phaseDescription() +
                                "; the unfinished operation is dropped");

    // Everything belonging to a transfer is set anew here, since a start may cut off an earlier
    // one. A fault or an early-result count left over would spoil the new transfer's verdict or
    // swallow its answers.
    if (operation == wire::storeOperation)
    {
        currentPhase = Phase::receivingData;
        expectedLength = length;
        expectedChunks = wire::chunksFor (length);
        nextSequence = 1;
        dataReportsSeen = 0;
        resultsSentEarly = 0;
        streamFault.clear();
        faultyDataReports = 0;
        assembly.assign (length, 0);
        lastOperationText = "Transfer of " + grouped (length) + " bytes in " +
                            grouped (expectedChunks) + " data reports: receiving";
    }
    else
    {
        currentPhase = Phase::awaitingExecuteDelete;
        lastOperationText = "Delete: waiting for the execute-delete report";
    }
    addAcks (reaction);
}

// Data reports get no acknowledgement. A fault does not end the transfer: it is remembered in
// streamFault, the stream is read on to its last sequence number, and finishTransfer then refuses
// the picture.
void ControllerModel::onData (const std::uint8_t* report, Reaction& reaction)
{
    const auto sequence = read16 (report + 2);
    const auto chunkCount = read16 (report + 4);

    if (currentPhase != Phase::receivingData)
        return complain (reaction, "(data, sequence " + std::to_string (sequence) +
                                       ") arrives while " + phaseDescription());

    // Counts faulty and repeated reports as well, so it can run ahead of nextSequence.
    ++dataReportsSeen;
    const bool inRange = sequence >= 1 && sequence <= expectedChunks;

    // Only the first fault that applies is named. The total length is looked at in sequence 1
    // alone, because later reports carry picture bytes from offset 6 on.
    std::string fault;
    if (chunkCount != expectedChunks)
        fault = "gives the chunk count " + std::to_string (chunkCount) + "; " +
                grouped (expectedLength) + " bytes take " + std::to_string (expectedChunks);
    else if (!inRange)
        fault = "is outside 1 to " + std::to_string (expectedChunks);
    else if (sequence != nextSequence)
        fault = "arrives where sequence " + std::to_string (nextSequence) + " was due";
    else if (sequence == 1 && read24 (report + 6) != expectedLength)
        fault = "gives the total length " + grouped (read24 (report + 6)) +
                "; the start report announced " + grouped (expectedLength);

    if (inRange)
    {
        // Sequence 1 starts at picture offset 0, 2 at 55, 3 at 113. For a picture of 100 bytes,
        // report 2 carries min(58, 45) = 45 bytes at offsets 6 to 50, and offsets 51 to 63 must be
        // zero.
        const auto first = sequence == 1;
        const auto dataOffset = first ? wire::firstDataOffset : wire::laterDataOffset;
        const auto capacity = first ? wire::firstChunkBytes : wire::chunkBytes;
        const std::size_t pictureOffset =
            first ? 0 : wire::firstChunkBytes + wire::chunkBytes * (sequence - 2);
        const auto carried = pictureOffset >= expectedLength
                                 ? std::size_t{0}
                                 : std::min (capacity, expectedLength - pictureOffset);

        if (fault.empty())
            if (const auto at = firstNonZero (report, dataOffset + carried, wire::reportSize);
                at >= 0)
                fault = "has a non-zero byte at offset " + std::to_string (at) +
                        ", past the end of the picture";

        // A faulty report's bytes are left out, so its place in assembly may stay zero. That does
        // no harm, because a stream with any fault is never decoded. The range check above keeps
        // the copy inside assembly.
        if (fault.empty())
            std::copy_n (report + dataOffset, carried,
                         assembly.begin() + static_cast<std::ptrdiff_t> (pictureOffset));
        // Never backwards: a report that comes late or twice is one fault, not the start of
        // a run of them.
        nextSequence = std::max (nextSequence, sequence + 1);
    }

    if (!fault.empty())
    {
        // A fault that repeats in every report would otherwise bury everything else.
        ++faultyDataReports;
        // With the limit at 10, faults 1 to 9 are shown in full, the 10th adds the notice, and
        // from the 11th on the reaction carries no complaint about them.
        const auto which = "(data, sequence " + std::to_string (sequence) + ") ";
        if (faultyDataReports < faultsShownPerStream)
            complain (reaction, which + fault);
        else if (faultyDataReports == faultsShownPerStream)
            complain (reaction,
                      which + fault + "; further faulty reports of this transfer are only counted");
        if (streamFault.empty())
            streamFault = "data report " + std::to_string (sequence) + " " + fault;
    }

    // Halfway through, for hosts that must cope with results arriving while they still write.
    // The picture is not judged yet, so these say what a good picture would get.
    if (options.answersDuringStream > 0 && resultsSentEarly == 0 &&
        dataReportsSeen == (expectedChunks + 1) / 2)
    {
        // Halfway rounds up: 1 report gives 1, 3 give 2, 2984 give 1492. With a single report,
        // halfway is also the end, so the early results and the remaining ones leave in the same
        // reaction.
        const auto codes = transferResults (!options.failTransfer);
        for (int i = 0; i < options.answersDuringStream; ++i)
            addAnswer (reaction, codes[static_cast<std::size_t> (i)]);
        // Tells finishTransfer how many of the two results have gone out, so that the host gets
        // two in all.
        resultsSentEarly = options.answersDuringStream;
    }

    // The last sequence number ends the stream, whatever came before it; without it the
    // controller keeps waiting, as it would for a report lost on the way.
    if (inRange && sequence == expectedChunks)
        finishTransfer (reaction);
}

// The verdict string steers everything here: empty means good so far, and each later step runs
// only while it is empty. Stream faults come first, then decoding, then saving.
void ControllerModel::finishTransfer (Reaction& reaction)
{
    currentPhase = Phase::idle;

    auto verdict = streamFault;
    if (faultyDataReports > 1)
        verdict += " (" + grouped (faultyDataReports) + " faulty data reports)";
    juce::Image picture;
    if (verdict.empty())
    {
        juce::MemoryBlock bytes (assembly.data(), assembly.size());
        auto decoded = decode (bytes);
        verdict = decoded.problem;
        picture = decoded.image;

        // A picture of another size is stored all the same. Setting the complaint loses nothing,
        // since an empty verdict means that no data report of this transfer had a fault, this one
        // included.
        if (verdict.empty() &&
            (picture.getWidth() != wire::screenSize || picture.getHeight() != wire::screenSize))
        {
            // Not a fault of the reports, but the tool is meant to send screen-sized pictures.
            lastComplaintText = "the picture of report " + grouped (reportCount) + " is " +
                                std::to_string (picture.getWidth()) + " x " +
                                std::to_string (picture.getHeight()) +
                                ", not 240 x 240; the screen scales it";
            reaction.complaint = lastComplaintText;
        }

        if (verdict.empty() && !options.failTransfer)
        {
            // The store is written before memory changes, so a failed save leaves the old picture
            // and generation in place and the host gets errors. With failTransfer neither is
            // touched.
            if (pictureStore != nullptr)
                verdict = pictureStore->save (bytes);
            if (verdict.empty())
            {
                storedBytes = std::move (bytes);
                storedImage = picture;
                ++generation;
            }
            else
            {
                verdict = "could not keep it: " + verdict;
            }
        }
    }

    const bool done = verdict.empty() && !options.failTransfer;
    const auto codes = transferResults (done);
    // With one result sent early only the second code goes out here, and with two none does.
    for (auto i = static_cast<std::size_t> (resultsSentEarly); i < codes.size(); ++i)
        addAnswer (reaction, codes[i]);

    std::string result;
    if (done)
        result = "stored, " + std::to_string (picture.getWidth()) + " x " +
                 std::to_string (picture.getHeight());
    else if (verdict.empty())
        result = "refused on purpose (--fail-transfer)";
    else
        result = "refused: " + verdict;

    lastOperationText = "Transfer of " + grouped (expectedLength) + " bytes: " + result +
                        "; answered " + resultsText (codes[0], codes[1]);
    if (resultsSentEarly > 0)
        lastOperationText += " (" + std::to_string (resultsSentEarly) + " during the stream)";
    reaction.outcome = lastOperationText;
    assembly = {};
}

// A malformed execute-delete leaves the phase as it is, so the host can still send a proper one
// without starting again.
void ControllerModel::onExecuteDelete (const std::uint8_t* report, Reaction& reaction)
{
    if (const auto at = firstNonZero (report, 2, wire::reportSize); at >= 0)
        return complain (reaction, "(execute-delete) has a non-zero byte at offset " +
                                       std::to_string (at) + "; bytes 2 to 63 must be 0x00");
    if (currentPhase != Phase::awaitingExecuteDelete)
        return complain (reaction, "(execute-delete) arrives while " + phaseDescription());

    // The operation is over from here on even when the deletion fails; another try needs a new
    // start report.
    currentPhase = Phase::idle;
    std::string verdict;
    if (!options.failDelete && pictureStore != nullptr)
        verdict = pictureStore->remove();

    const bool done = verdict.empty() && !options.failDelete;
    // Deleting when no picture is held succeeds too, but the generation stays, as nothing has
    // changed for those who watch it.
    if (done && !storedBytes.isEmpty())
    {
        storedBytes.reset();
        storedImage = {};
        ++generation;
    }

    const auto codes = deleteResults (done);
    for (auto code : codes)
        addAnswer (reaction, code);

    std::string result = "picture deleted";
    if (!verdict.empty())
        result = "could not delete: " + verdict;
    else if (!done)
        result = "refused on purpose (--fail-delete)";
    lastOperationText = "Delete: " + result + "; answered " + resultsText (codes[0], codes[1]);
    reaction.outcome = lastOperationText;
}

//==============================================================================
void ControllerModel::complain (Reaction& reaction, const std::string& problem)
{
    // One line per report: a second problem found in the same report adds to the first.
    auto line = "report " + grouped (reportCount) + " " + problem;
    if (reaction.complaint.empty())
        reaction.complaint = line;
    else
        reaction.complaint += "; " + problem;
    // Kept apart from the reaction, which goes to the caller, so lastComplaint still has it after
    // later reports without fault.
    lastComplaintText = reaction.complaint;
}

void ControllerModel::addAcks (Reaction& reaction) const
{
    for (int i = 0; i < options.acksToSend; ++i)
        addAnswer (reaction, wire::ackAnswer);
}

// Byte 0 stays zero and the code goes in byte 1, the same layout as the host's reports; receive
// shortens the message afterwards if told to.
void ControllerModel::addAnswer (Reaction& reaction, std::uint8_t code)
{
    std::vector<std::uint8_t> answer (wire::reportSize, 0);
    answer[1] = code;
    reaction.answers.push_back (std::move (answer));
}

// A real failure outranks failFirst: the mixed pair, error then ok, is given only when the work
// was done.
std::array<std::uint8_t, 2> ControllerModel::transferResults (bool done) const
{
    if (!done)
        return {wire::transferErrorAnswer, wire::transferErrorAnswer};
    if (options.failFirst)
        return {wire::transferErrorAnswer, wire::transferOkAnswer};
    return {wire::transferOkAnswer, wire::transferOkAnswer};
}

std::array<std::uint8_t, 2> ControllerModel::deleteResults (bool done) const
{
    if (!done)
        return {wire::deleteErrorAnswer, wire::deleteErrorAnswer};
    if (options.failFirst)
        return {wire::deleteErrorAnswer, wire::deleteOkAnswer};
    return {wire::deleteOkAnswer, wire::deleteOkAnswer};
}

// Completes sentences ending in "arrives while", so callers must ask before they change the phase,
// or the text would describe the new one.
std::string ControllerModel::phaseDescription() const
{
    switch (currentPhase)
    {
        case Phase::receivingData:
            return "data report " + std::to_string (nextSequence) + " of " +
                   std::to_string (expectedChunks) + " is due";
        case Phase::awaitingExecuteDelete:
            return "the execute-delete report is due";
        case Phase::idle:
            break;
    }
    return "no operation was started";
}

ControllerModel::Decoded ControllerModel::decode (const juce::MemoryBlock& jpeg)
{
    Decoded result;
    const auto* bytes = static_cast<const std::uint8_t*> (jpeg.getData());
    const auto size = jpeg.getSize();

    // A whole JPEG starts with SOI and ends with EOI; the decoder alone would accept a cut-off
    // one and fill the missing rows with grey.
    if (size < 4 || bytes[0] != 0xFF || bytes[1] != 0xD8 || bytes[2] != 0xFF)
    {
        result.problem = "not a JPEG (no start-of-image marker)";
        return result;
    }
    // The length check above makes size - 2 valid. The marker must be the very last two bytes, so
    // a JPEG with anything after it is refused as well.
    if (bytes[size - 2] != 0xFF || bytes[size - 1] != 0xD9)
    {
        result.problem = "the JPEG is not whole (no end-of-image marker)";
        return result;
    }

    if (auto problem = checkJpegDecodes (bytes, size); !problem.empty())
    {
        result.problem = problem;
        return result;
    }

    // The stream reads jpeg in place without a copy, which works because the caller's block
    // outlives this call.
    juce::MemoryInputStream stream (jpeg, false);
    juce::JPEGImageFormat format;
    result.image = format.decodeImage (stream);
    if (!result.image.isValid())
        result.problem = "the JPEG does not decode";
    return result;
}

} // namespace brevane::sim
