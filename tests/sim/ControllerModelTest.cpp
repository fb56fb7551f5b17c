/*
 * Plays the host against ControllerModel, the simulated controller: reports go in one at a time,
 * and each Reaction gives back the answers, a complaint and whether the controller unplugs. A
 * transfer is a start report, answered by two acknowledgements, and then the data reports, the
 * last of which brings two results; a delete is a start report and an execute-delete report.
 * Tables of faulty streams, bad single reports and misbehaviour options vary these runs. The last
 * group adds a PictureStore in a temporary folder and checks that disk and model agree.
 */
#include "ControllerModel.h"
#include "PictureStore.h"
#include "helpers/HostReports.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <random>
#include <string>
#include <vector>

namespace brevane::sim
{
namespace
{
using test::host::Bytes;
using test::host::chunkCount;
using test::host::dataReport;
using test::host::dataReports;
using test::host::executeDeleteReport;
using test::host::startReport;

// Encodes a gradient instead of one flat colour, which gives the picture data of some length to
// cut into reports.
Bytes jpegOf (int width, int height)
{
    juce::Image image (juce::Image::RGB, width, height, true);
    juce::Graphics g (image);
    g.setGradientFill (juce::ColourGradient (juce::Colours::orange, 0, 0, juce::Colours::navy,
                                             static_cast<float> (width),
                                             static_cast<float> (height), false));
    g.fillAll();
    juce::MemoryOutputStream out;
    juce::JPEGImageFormat format;
    format.setQuality (0.9f);
    format.writeImageToStream (image, out);
    const auto* bytes = static_cast<const std::uint8_t*> (out.getData());
    // Copies the bytes, because the stream that owns them ends with this function.
    return Bytes (bytes, bytes + out.getDataSize());
}

// Encoded once, on first use, and then shared by the tests. A test that wants to damage the
// picture has to work on a copy.
const Bytes& screenPicture()
{
    static const Bytes picture = jpegOf (240, 240);
    return picture;
}

// Passed to GoogleTest as the name generator, so the name in each row must be unique within its
// table and usable as part of a test name.
template <typename Row>
std::string rowName (const testing::TestParamInfo<Row>& row)
{
    return row.param.name;
}

// Passes the report's real size on, which lets the rows with 63 and 65 bytes reach the model's
// length check.
Reaction feed (ControllerModel& model, const Bytes& report)
{
    return model.receive (report.data(), report.size());
}

// The code is byte 1 of an answer. An answer too short to have one yields 0, so a malformed answer
// shows up as a wrong code instead of a read past its end.
Bytes answerCodes (const Reaction& reaction)
{
    Bytes codes;
    for (const auto& answer : reaction.answers)
        codes.push_back (answer.size() > 1 ? answer[1] : 0);
    return codes;
}

Bytes storedBytes (const ControllerModel& model)
{
    const auto* data = static_cast<const std::uint8_t*> (model.storedJpeg().getData());
    return Bytes (data, data + model.storedJpeg().getSize());
}

/** Sends a whole transfer of @p picture, reports changed by @p edit first.
    @return the answer codes given at the end of the stream. */
Bytes transfer (ControllerModel& model, const Bytes& picture,
                const std::function<void (std::vector<Bytes>&)>& edit = {},
                std::string* complaints = nullptr)
{
    // The length comes from the unedited picture, and edit does not get to see this report. The
    // check has to be an EXPECT, since GoogleTest's ASSERT macros need a function that returns
    // void.
    const auto acks = feed (model, startReport (1, static_cast<std::uint32_t> (picture.size())));
    EXPECT_EQ (answerCodes (acks), (Bytes{0xD8, 0xD8}));
    auto reports = dataReports (picture);
    if (edit)
        edit (reports);
    // Stays empty if no data report is answered, which is how a caller recognises a stream that
    // never ended.
    Bytes last;
    for (const auto& report : reports)
    {
        const auto reaction = feed (model, report);
        // Ends every complaint with a line break, so that callers can count complaints by counting
        // line breaks.
        if (complaints != nullptr && !reaction.complaint.empty())
            *complaints += reaction.complaint + "\n";
        if (!reaction.answers.empty())
            last = answerCodes (reaction);
    }
    return last;
}

//==============================================================================
TEST (ControllerModel, StoresAWholeJpegAndAnswersTwoTransferOks)
{
    ControllerModel model;
    const auto& picture = screenPicture();

    std::string complaints;
    EXPECT_EQ (transfer (model, picture, {}, &complaints), (Bytes{0xDC, 0xDC}));
    EXPECT_EQ (complaints, "");
    EXPECT_EQ (storedBytes (model), picture);
    EXPECT_EQ (model.storedPicture().getWidth(), 240);
    EXPECT_EQ (model.storedPicture().getHeight(), 240);
    EXPECT_EQ (model.phase(), ControllerModel::Phase::idle);
    // The start report is counted along with the data reports.
    EXPECT_EQ (model.reportsReceived(), 1 + chunkCount (picture.size()));
    EXPECT_NE (model.lastOperation().find ("stored, 240 x 240"), std::string::npos);

    // A second picture replaces the first.
    const auto other = jpegOf (240, 240);
    EXPECT_EQ (transfer (model, other), (Bytes{0xDC, 0xDC}));
    EXPECT_EQ (storedBytes (model), other);
}

TEST (ControllerModel, AnswersOnlyAtTheLastDataReport)
{
    ControllerModel model;
    const auto& picture = screenPicture();
    feed (model, startReport (1, static_cast<std::uint32_t> (picture.size())));
    const auto reports = dataReports (picture);
    // Stops one short of the end, so the last report is still to come when the phase is checked
    // below.
    for (std::size_t i = 0; i + 1 < reports.size(); ++i)
        EXPECT_TRUE (feed (model, reports[i]).answers.empty()) << "report " << i + 1;
    EXPECT_EQ (model.phase(), ControllerModel::Phase::receivingData);
    EXPECT_EQ (answerCodes (feed (model, reports.back())), (Bytes{0xDC, 0xDC}));
}

TEST (ControllerModel, TakesPicturesOfEveryChunkBoundary)
{
    // Lengths around the 55-byte first chunk and the 58-byte later ones; each is a JPEG whose
    // comment segment pads it to the length, so that only the cutting is under test.
    for (const std::size_t length : {982u, 983u, 984u, 1040u, 1041u, 1042u})
    {
        // The small picture must stay at least 4 bytes shorter than the shortest length, or the
        // unsigned subtraction below wraps round. The lengths sit around two full reports: 55 + 16
        // * 58 = 983 fills 17 reports exactly and 984 needs an 18th; 55 + 17 * 58 = 1041 does the
        // same one report later.
        auto picture = jpegOf (8, 8);
        const auto padding = length - picture.size() - 4;
        // A JPEG comment segment: its marker, then a length with the high byte first that counts
        // its own two bytes but not the marker, hence padding + 2.
        Bytes comment{0xFF, 0xFE, static_cast<std::uint8_t> ((padding + 2) >> 8),
                      static_cast<std::uint8_t> (padding + 2)};
        comment.resize (4 + padding, 'x');
        // Goes in right behind the two-byte start marker, where a decoder expects segments.
        picture.insert (picture.begin() + 2, comment.begin(), comment.end());
        ASSERT_EQ (picture.size(), length);

        ControllerModel model;
        EXPECT_EQ (transfer (model, picture), (Bytes{0xDC, 0xDC})) << length;
        EXPECT_EQ (storedBytes (model), picture) << length;
    }
}

TEST (ControllerModel, SaysSoWhenThePictureIsNotScreenSized)
{
    ControllerModel model;
    const auto small = jpegOf (16, 12);
    std::string complaints;
    EXPECT_EQ (transfer (model, small, {}, &complaints), (Bytes{0xDC, 0xDC}));
    // An unexpected size is worth a complaint but is no reason to refuse: the answers are good and
    // the picture is stored.
    EXPECT_NE (complaints.find ("16 x 12, not 240 x 240"), std::string::npos) << complaints;
    EXPECT_EQ (storedBytes (model), small);
}

//==============================================================================
struct FaultyStream
{
    const char* name;
    // Changes the data reports alone, after the start report has been acknowledged. Index 0 holds
    // sequence 1.
    std::function<void (std::vector<Bytes>&)> edit;
    const char* complaint; // expected in the first complaint line
    // A single edit can make two reports faulty. Swapping sequences 5 and 6 brings 6 where 5 was
    // due and then 5 out of its turn, which gives two lines.
    int lines;             // one per faulty report
};

void PrintTo (const FaultyStream& row, std::ostream* out)
{
    *out << row.name;
}

class ControllerModelFaultyStream : public testing::TestWithParam<FaultyStream>
{
};

TEST_P (ControllerModelFaultyStream, RefusesThePictureWithTwoTransferErrors)
{
    ControllerModel model;
    const auto kept = jpegOf (240, 240);
    ASSERT_EQ (transfer (model, kept), (Bytes{0xDC, 0xDC}));

    std::string complaints;
    EXPECT_EQ (transfer (model, screenPicture(), GetParam().edit, &complaints),
               (Bytes{0xDD, 0xDD}));
    // Just the first line is compared with the row; complaints that follow from the first fault
    // are merely counted.
    const auto firstLine = complaints.substr (0, complaints.find ('\n'));
    EXPECT_NE (firstLine.find (GetParam().complaint), std::string::npos) << complaints;
    EXPECT_EQ (std::count (complaints.begin(), complaints.end(), '\n'), GetParam().lines)
        << complaints;
    EXPECT_EQ (storedBytes (model), kept) << "the stored picture stays";
    EXPECT_NE (model.lastOperation().find ("refused"), std::string::npos);
    EXPECT_EQ (model.phase(), ControllerModel::Phase::idle);
}

// Writes the low byte first: 300, which is 0x012C, becomes 0x2C followed by 0x01. The rows use it
// at offset 2 for the sequence and at offset 4 for the chunk count.
void setWord (Bytes& report, std::size_t at, std::uint32_t value)
{
    report[at] = static_cast<std::uint8_t> (value);
    report[at + 1] = static_cast<std::uint8_t> (value >> 8);
}

// Indices are one below the sequence: erasing index 2 removes sequence 3, so 4 arrives in its
// place, and the reports after it draw no further complaint. DirtyPadding relies on the last chunk
// not filling its report; a screenPicture whose length ended exactly at offset 63 would make that
// byte picture data. DirtyByteZero costs two lines because a report with a wrong byte 0 is not
// taken, which leaves the next one out of sequence.
INSTANTIATE_TEST_SUITE_P (
    Faults, ControllerModelFaultyStream,
    testing::Values (
        FaultyStream{"SequenceGap", [] (auto& r) { r.erase (r.begin() + 2); },
                     "(data, sequence 4) arrives where sequence 3 was due", 1},
        FaultyStream{"SwappedReports", [] (auto& r) { std::swap (r[4], r[5]); },
                     "(data, sequence 6) arrives where sequence 5 was due", 2},
        FaultyStream{"SequenceZero", [] (auto& r) { setWord (r[3], 2, 0); },
                     "(data, sequence 0) is outside 1 to", 2},
        FaultyStream{"WrongChunkCountOnce",
                     [] (auto& r) { setWord (r[7], 4, chunkCount (screenPicture().size()) + 1); },
                     "gives the chunk count", 1},
        FaultyStream{"WrongTotalLength", [] (auto& r) { r[0][6] ^= 0x01; },
                     "(data, sequence 1) gives the total length", 1},
        FaultyStream{"DirtyPadding", [] (auto& r) { r.back()[63] = 0x55; },
                     "has a non-zero byte at offset 63, past the end of the picture", 1},
        FaultyStream{"DirtyByteZero", [] (auto& r) { r[9][0] = 0x02; }, "has 0x02 in byte 0", 2}),
    rowName<FaultyStream>);

TEST (ControllerModel, RefusesAPayloadThatIsNoWholeJpeg)
{
    struct Case
    {
        const char* name;
        Bytes payload;
        const char* reason;
    };
    // Keeps the start marker but loses the end of the data, so this payload is recognised as a
    // JPEG and refused for not being whole.
    auto cutOff = screenPicture();
    cutOff.resize (cutOff.size() - 200);
    Bytes text (700, 'x');
    auto noHeader = screenPicture();
    // Spoils the second byte of the start marker and leaves the rest of the picture intact.
    noHeader[1] = 0x00;

    for (const auto& c :
         {Case{"text", text, "not a JPEG"}, Case{"cut off", cutOff, "not whole"},
          Case{"no start marker", noHeader, "not a JPEG"}, Case{"empty", Bytes{}, "not a JPEG"}})
    {
        ControllerModel model;
        // The start report announces the real length of each payload, so the stream itself has no
        // fault and the refusal comes from the content. The empty payload still gets its two
        // errors during the data stream, which means that it is sent as at least one data report.
        EXPECT_EQ (transfer (model, c.payload), (Bytes{0xDD, 0xDD})) << c.name;
        EXPECT_NE (model.lastOperation().find (c.reason), std::string::npos)
            << c.name << ": " << model.lastOperation();
        EXPECT_FALSE (model.storedPicture().isValid()) << c.name;
    }
}

TEST (ControllerModel, SurvivesDamagedJpegData)
{
    // Hosts can garble the middle of a picture; whatever the decoder makes of it, the
    // controller must answer and stay whole.
    std::mt19937 random (20240611);
    int refused = 0;
    for (int round = 0; round < 60; ++round)
    {
        auto damaged = screenPicture();
        // Runs from 1 to 8 and starts over: round 0 has one hit, round 7 has eight, round 8 has
        // one again.
        const auto hits = 1 + round % 8;
        for (int i = 0; i < hits; ++i)
        {
            // Both bounds are inclusive, so the first two and the last two bytes stay untouched.
            // The start and end markers survive and the damage falls inside the picture.
            std::uniform_int_distribution<std::size_t> where (2, damaged.size() - 3);
            damaged[where (random)] = static_cast<std::uint8_t> (random());
        }
        ControllerModel model;
        const auto answers = transfer (model, damaged);
        // Damage may or may not stop the decoder, so either pair will do. A mixed pair or no
        // answer at all is a failure.
        EXPECT_TRUE (answers == (Bytes{0xDC, 0xDC}) || answers == (Bytes{0xDD, 0xDD}))
            << "round " << round;
        refused += answers == (Bytes{0xDD, 0xDD}) ? 1 : 0;
    }
    EXPECT_GT (refused, 0) << "some damage has to be beyond repair for this to test anything";
}

//==============================================================================
struct BadReport
{
    const char* name;
    // Decides which report the model is waiting for when the bad one arrives.
    int setup; // 0 idle, 1 after a transfer start, 2 after a delete start
    Bytes report;
    const char* complaint;
};

void PrintTo (const BadReport& row, std::ostream* out)
{
    *out << row.name;
}

class ControllerModelBadReport : public testing::TestWithParam<BadReport>
{
};

// Takes the report by value, so the caller's copy stays as it was and calls can be nested in the
// table rows.
Bytes withByte (Bytes report, std::size_t at, std::uint8_t value)
{
    report[at] = value;
    return report;
}

TEST_P (ControllerModelBadReport, IsNamedAndLeftUnanswered)
{
    const auto& row = GetParam();
    ControllerModel model;
    // The length 5000 gives the "1 of 87" in the table: 55 bytes go into the first report, and the
    // remaining 4945 need 86 more at 58 bytes each.
    if (row.setup == 1)
        feed (model, startReport (1, 5000));
    if (row.setup == 2)
        feed (model, startReport (0, 0));
    const auto phaseBefore = model.phase();

    const auto reaction = feed (model, row.report);
    EXPECT_TRUE (reaction.answers.empty());
    EXPECT_NE (reaction.complaint.find (row.complaint), std::string::npos) << reaction.complaint;
    // A complaint has to be a single line, since other tests count complaints by their line
    // breaks.
    EXPECT_EQ (reaction.complaint.find ('\n'), std::string::npos);
    EXPECT_EQ (model.lastComplaint(), reaction.complaint);
    // A bad report must not move the operation on or break it off; the report that was due is
    // still due.
    EXPECT_EQ (model.phase(), phaseBefore);
}

// The first argument of startReport is the operation, where 1 and 0 are known and 2 is not. The
// length 173057 is one byte above the limit named in the complaint. 0xD8 is the acknowledgement
// that the controller itself sends, so it is refused when it comes from the host. The two rows
// with setup 2 show that a delete waits for its execute report, exactly formed, and for nothing
// else.
INSTANTIATE_TEST_SUITE_P (
    Reports, ControllerModelBadReport,
    testing::Values (
        BadReport{"Short", 0, Bytes (63, 0), "is 63 bytes long"},
        BadReport{"Long", 0, Bytes (65, 0), "is 65 bytes long"},
        BadReport{"ByteZero", 0, withByte (startReport (1, 100), 0, 0x01), "in byte 0"},
        BadReport{"UnknownCode", 0, withByte (Bytes (64, 0), 1, 0xD2), "unknown report code 0xD2"},
        BadReport{"AnswerCodeFromHost", 0, withByte (Bytes (64, 0), 1, 0xD8),
                  "unknown report code 0xD8"},
        BadReport{"UnknownOperation", 0, startReport (2, 100), "operation 2"},
        BadReport{"DeleteWithLength", 0, startReport (0, 7), "gives the length 7"},
        BadReport{"StartTrailingByte", 0, withByte (startReport (1, 100), 40, 0x01),
                  "non-zero byte at offset 40"},
        BadReport{"TooLarge", 0, startReport (1, 173057), "at most 173,056"},
        BadReport{"DataWhileIdle", 0, dataReport (Bytes (10, 1), 1),
                  "arrives while no operation was started"},
        BadReport{"ExecuteWhileIdle", 0, executeDeleteReport(), "arrives while no operation"},
        BadReport{"ExecuteDuringTransfer", 1, executeDeleteReport(),
                  "arrives while data report 1 of 87 is due"},
        BadReport{"ExecuteTrailingByte", 2, withByte (executeDeleteReport(), 10, 0x01),
                  "non-zero byte at offset 10"},
        BadReport{"DataDuringDelete", 2, dataReport (Bytes (10, 1), 1),
                  "arrives while the execute-delete report is due"}),
    rowName<BadReport>);

TEST (ControllerModel, AStartReportMidStreamDropsTheUnfinishedTransfer)
{
    ControllerModel model;
    const auto& picture = screenPicture();
    const auto length = static_cast<std::uint32_t> (picture.size());
    feed (model, startReport (1, length));
    const auto reports = dataReports (picture);
    for (int i = 0; i < 5; ++i)
        feed (model, reports[static_cast<std::size_t> (i)]);

    // Five data reports have been taken, so the sixth is due. The new start draws a complaint
    // about that and is acknowledged all the same.
    const auto restart = feed (model, startReport (1, length));
    EXPECT_NE (restart.complaint.find ("while data report 6 of"), std::string::npos);
    EXPECT_EQ (answerCodes (restart), (Bytes{0xD8, 0xD8}));

    // The stream begins again at sequence 1 and must be accepted whole; a count left over from the
    // dropped transfer would make its first report a fault.
    Bytes last;
    for (const auto& report : reports)
        if (auto reaction = feed (model, report); !reaction.answers.empty())
            last = answerCodes (reaction);
    EXPECT_EQ (last, (Bytes{0xDC, 0xDC}));
}

TEST (ControllerModel, ShowsOnlyTheFirstFaultsOfARepeatingOne)
{
    ControllerModel model;
    std::string complaints;
    const auto answers = transfer (
        model, screenPicture(),
        [] (auto& reports)
        {
            // A report with a wrong byte 0 is not taken as part of the stream, so none of these
            // brings the end any nearer.
            for (auto& report : reports)
                report[0] = 0x07;
        },
        &complaints);
    EXPECT_TRUE (answers.empty()) << "no report was taken, so the stream never ended";

    int lines = 0;
    for (const auto c : complaints)
        lines += c == '\n' ? 1 : 0;
    EXPECT_EQ (lines, static_cast<int> (chunkCount (screenPicture().size())))
        << "byte 0 faults are not stream faults: every one is named";

    ControllerModel other;
    complaints.clear();
    EXPECT_EQ (transfer (
                   other, screenPicture(),
                   [] (auto& reports)
                   {
                       // Flips one bit in the low byte of the chunk count, so each report states a
                       // count that is off by 64. These reports are faulty but still count towards
                       // the end of the stream, which is why the two errors arrive this time.
                       for (auto& report : reports)
                           report[4] ^= 0x40;
                   },
                   &complaints),
               (Bytes{0xDD, 0xDD}));
    lines = 0;
    for (const auto c : complaints)
        lines += c == '\n' ? 1 : 0;
    // The complaints stop after ten lines, while the total in lastOperation goes on to cover every
    // faulty report.
    EXPECT_EQ (lines, 10);
    EXPECT_NE (complaints.find ("only counted"), std::string::npos);
    const auto count = std::to_string (chunkCount (screenPicture().size()));
    EXPECT_NE (other.lastOperation().find ("(" + count + " faulty data reports)"),
               std::string::npos)
        << other.lastOperation();
}

//==============================================================================
TEST (ControllerModel, DeletesAfterTwoAcksAndTheExecuteDeleteReport)
{
    ControllerModel model;
    ASSERT_EQ (transfer (model, screenPicture()), (Bytes{0xDC, 0xDC}));
    // The generation has to grow with a delete as well, so that whoever compares it notices that
    // the picture has gone.
    const auto generation = model.pictureGeneration();

    // The start merely announces the delete. The picture must still be there until the execute
    // report comes.
    EXPECT_EQ (answerCodes (feed (model, startReport (0, 0))), (Bytes{0xD8, 0xD8}));
    EXPECT_TRUE (model.storedPicture().isValid()) << "nothing is deleted before the execute";
    EXPECT_EQ (answerCodes (feed (model, executeDeleteReport())), (Bytes{0xDE, 0xDE}));
    EXPECT_FALSE (model.storedPicture().isValid());
    EXPECT_EQ (model.storedJpeg().getSize(), 0u);
    EXPECT_GT (model.pictureGeneration(), generation);

    // Deleting with nothing stored is still a delete that worked.
    feed (model, startReport (0, 0));
    EXPECT_EQ (answerCodes (feed (model, executeDeleteReport())), (Bytes{0xDE, 0xDE}));
    // A second execute without a start is refused.
    EXPECT_TRUE (feed (model, executeDeleteReport()).answers.empty());
}

//==============================================================================
struct MisbehaviourRow
{
    const char* name;
    Misbehaviour options;
    // Written in the notation of trace. An empty text means that no report was answered and the
    // controller did not unplug.
    const char* transferTrace;
    bool stored;
    const char* deleteTrace;
    bool deleted;
};

/** The answers to each report of a transfer and of a delete, as "report:codes" words; the
    middle and last data reports are "mid" and "last", a '!' marks a report after which the
    controller unplugs, and a code carries "/N" when its answer is not 64 bytes. */
std::string trace (ControllerModel& model, const std::vector<std::pair<std::string, Bytes>>& run)
{
    std::string words;
    for (const auto& [name, report] : run)
    {
        const auto reaction = feed (model, report);
        // Silent reports leave no word, so a normal transfer of many reports shrinks to
        // "start:D8,D8 last:DC,DC".
        if (reaction.answers.empty() && !reaction.unplug)
            continue;
        std::string word = name + (reaction.unplug ? "!" : "");
        for (std::size_t i = 0; i < reaction.answers.size(); ++i)
        {
            // Holds a separator and two hexadecimal digits, as an answer code is one byte.
            char code[16];
            const auto& answer = reaction.answers[i];
            std::snprintf (code, sizeof (code), "%s%02X", i == 0 ? ":" : ",",
                           answer.size() > 1 ? answer[1] : 0u);
            word += code;
            // With answers of 63 bytes, a code appears as "D8/63".
            if (answer.size() != 64)
                word += "/" + std::to_string (answer.size());
        }
        words += (words.empty() ? "" : " ") + word;
    }
    return words;
}

void PrintTo (const MisbehaviourRow& row, std::ostream* out)
{
    *out << row.name;
}

class ControllerModelMisbehaviour : public testing::TestWithParam<MisbehaviourRow>
{
};

TEST_P (ControllerModelMisbehaviour, ChangesTheAnswersAsAsked)
{
    const auto& row = GetParam();
    ControllerModel model (row.options);
    const auto& picture = screenPicture();
    const auto reports = dataReports (picture);

    std::vector<std::pair<std::string, Bytes>> run{
        {"start", startReport (1, static_cast<std::uint32_t> (picture.size()))}};
    for (std::size_t i = 0; i < reports.size(); ++i)
    {
        auto name = "d" + std::to_string (i + 1);
        // The middle rounds up: with 9 reports it is the fifth, with 10 also the fifth.
        if (i + 1 == (reports.size() + 1) / 2)
            name = "mid";
        // Checked after the middle, so in a stream of a single report "last" wins.
        if (i + 1 == reports.size())
            name = "last";
        run.emplace_back (name, reports[i]);
    }
    EXPECT_EQ (trace (model, run), row.transferTrace);
    EXPECT_EQ (model.storedPicture().isValid(), row.stored);

    // The delete starts from a stored picture whatever the transfer did.
    if (!model.storedPicture().isValid())
        model.adoptStoredPicture (juce::MemoryBlock (picture.data(), picture.size()));
    // Runs on the same model, so the option is still in force and whatever the transfer counted
    // carries over.
    EXPECT_EQ (trace (model, {{"start", startReport (0, 0)}, {"exec", executeDeleteReport()}}),
               row.deleteTrace);
    EXPECT_EQ (!model.storedPicture().isValid(), row.deleted);
}

// Starts from the default options, so a row states just what differs from a well-behaved
// controller.
Misbehaviour with (const std::function<void (Misbehaviour&)>& change)
{
    Misbehaviour options;
    change (options);
    return options;
}

// Answers and outcome are independent here: Silent stores and deletes without a word, and
// FailFirst reports one error yet still does the work. An answer given during the stream is taken
// from the two at the end, so one leaves a single DC for "last" and two leave none.
// VanishAfterThree counts the start report too, which makes the second data report the third; the
// test keeps feeding reports after that, so the trace goes on.
INSTANTIATE_TEST_SUITE_P (
    Options, ControllerModelMisbehaviour,
    testing::Values (
        MisbehaviourRow{"None", {}, "start:D8,D8 last:DC,DC", true, "start:D8,D8 exec:DE,DE", true},
        MisbehaviourRow{"DropOneAck", with ([] (auto& o) { o.acksToSend = 1; }),
                        "start:D8 last:DC,DC", true, "start:D8 exec:DE,DE", true},
        MisbehaviourRow{"DropBothAcks", with ([] (auto& o) { o.acksToSend = 0; }), "last:DC,DC",
                        true, "exec:DE,DE", true},
        MisbehaviourRow{"FailTransfer", with ([] (auto& o) { o.failTransfer = true; }),
                        "start:D8,D8 last:DD,DD", false, "start:D8,D8 exec:DE,DE", true},
        MisbehaviourRow{"FailDelete", with ([] (auto& o) { o.failDelete = true; }),
                        "start:D8,D8 last:DC,DC", true, "start:D8,D8 exec:DF,DF", false},
        MisbehaviourRow{"FailFirst", with ([] (auto& o) { o.failFirst = true; }),
                        "start:D8,D8 last:DD,DC", true, "start:D8,D8 exec:DF,DE", true},
        MisbehaviourRow{"OneAnswerDuringStream", with ([] (auto& o) { o.answersDuringStream = 1; }),
                        "start:D8,D8 mid:DC last:DC", true, "start:D8,D8 exec:DE,DE", true},
        MisbehaviourRow{"TwoAnswersDuringStream",
                        with ([] (auto& o) { o.answersDuringStream = 2; }), "start:D8,D8 mid:DC,DC",
                        true, "start:D8,D8 exec:DE,DE", true},
        MisbehaviourRow{"FailingAnswerDuringStream",
                        with (
                            [] (auto& o)
                            {
                                // The options combine: one of the two results moves to the middle
                                // of the stream, and both turn into errors.
                                o.answersDuringStream = 1;
                                o.failTransfer = true;
                            }),
                        "start:D8,D8 mid:DD last:DD", false, "start:D8,D8 exec:DE,DE", true},
        MisbehaviourRow{"Answers63Bytes", with ([] (auto& o) { o.answerSize = 63; }),
                        "start:D8/63,D8/63 last:DC/63,DC/63", true,
                        "start:D8/63,D8/63 exec:DE/63,DE/63", true},
        MisbehaviourRow{"Answers62Bytes", with ([] (auto& o) { o.answerSize = 62; }),
                        "start:D8/62,D8/62 last:DC/62,DC/62", true,
                        "start:D8/62,D8/62 exec:DE/62,DE/62", true},
        MisbehaviourRow{"Silent", with ([] (auto& o) { o.silent = true; }), "", true, "", true},
        MisbehaviourRow{"VanishAfterThree", with ([] (auto& o) { o.vanishAfter = 3; }),
                        "start:D8,D8 d2! last:DC,DC", true, "start:D8,D8 exec:DE,DE", true}),
    rowName<MisbehaviourRow>);

TEST (ControllerModel, VanishingCountsAgainAfterPluggingIn)
{
    Misbehaviour options;
    options.vanishAfter = 2;
    ControllerModel model (options);
    // The first of two reports, so the limit is not reached yet.
    EXPECT_FALSE (feed (model, startReport (0, 0)).unplug);
    EXPECT_TRUE (feed (model, executeDeleteReport()).unplug);
    // The count has passed the limit by now, and passing it must not unplug the controller a
    // second time.
    EXPECT_FALSE (feed (model, startReport (0, 0)).unplug) << "once per plugging in";

    // Starts the count afresh and drops the delete that the last report had begun, so the two
    // reports after it behave like the first two.
    model.pluggedIn();
    EXPECT_EQ (model.phase(), ControllerModel::Phase::idle) << "a half-done delete is forgotten";
    EXPECT_FALSE (feed (model, startReport (0, 0)).unplug);
    EXPECT_TRUE (feed (model, executeDeleteReport()).unplug);
}

//==============================================================================
class ControllerModelStore : public testing::Test
{
protected:
    juce::TemporaryFile folder;
    // The temporary file supplies just an unused path, which is turned into a folder here. If that
    // fails, the test body is not run.
    void SetUp() override { ASSERT_TRUE (folder.getFile().createDirectory()); }
    // The stores put files and folders inside, so the folder has to go with all its contents.
    void TearDown() override { folder.getFile().deleteRecursively(); }
    std::string path() const { return folder.getFile().getFullPathName().toStdString(); }
};

TEST_F (ControllerModelStore, KeepsThePictureAcrossRuns)
{
    // Neither of the two folders in this path exists yet, so prepare has to create both. It
    // returns an empty text when it succeeds.
    PictureStore store (path() + "/nested/state");
    ASSERT_EQ (store.prepare(), "");
    {
        // The inner scope ends the first model before the second one is made, so the picture can
        // reach the second through the disk alone.
        ControllerModel model ({}, &store);
        ASSERT_EQ (transfer (model, screenPicture()), (Bytes{0xDC, 0xDC}));
    }

    juce::File pictureFile (store.picturePath());
    juce::MemoryBlock onDisk;
    ASSERT_TRUE (pictureFile.loadFileAsData (onDisk));
    // The kept file is the received JPEG byte for byte, not a picture encoded anew.
    EXPECT_EQ (onDisk, juce::MemoryBlock (screenPicture().data(), screenPicture().size()));
    EXPECT_EQ (pictureFile.getParentDirectory().getNumberOfChildFiles (juce::File::findFiles), 1)
        << "no temporary file is left behind";

    ControllerModel restarted ({}, &store);
    std::string problem;
    const auto kept = store.load (problem);
    EXPECT_EQ (problem, "");
    // The model does not load the picture by itself here: the kept bytes are read from the store
    // and handed over, and an empty text means that they were accepted.
    EXPECT_EQ (restarted.adoptStoredPicture (kept), "");
    EXPECT_EQ (restarted.storedPicture().getWidth(), 240);

    feed (restarted, startReport (0, 0));
    EXPECT_EQ (answerCodes (feed (restarted, executeDeleteReport())), (Bytes{0xDE, 0xDE}));
    // A delete has to remove the file too, or the picture would come back at the next start.
    EXPECT_FALSE (pictureFile.exists());
    // A file that is not there is no problem: the result is empty and problem stays as it was.
    EXPECT_TRUE (store.load (problem).isEmpty());
    EXPECT_EQ (problem, "");
}

TEST_F (ControllerModelStore, AnswersTransferErrorsWhenThePictureCannotBeKept)
{
    PictureStore store (path() + "/gone");
    ASSERT_EQ (store.prepare(), "");
    ControllerModel model ({}, &store);
    // Must come after prepare, so that the store was usable at first and the failure shows up when
    // the picture is written.
    juce::File (store.folder()).deleteRecursively(); // the disk went away

    EXPECT_EQ (transfer (model, screenPicture()), (Bytes{0xDD, 0xDD}));
    EXPECT_NE (model.lastOperation().find ("could not keep it"), std::string::npos)
        << model.lastOperation();
    // A picture that could not be written is not held in memory either, so the model does not show
    // one that would be gone after a restart.
    EXPECT_FALSE (model.storedPicture().isValid());
}

TEST_F (ControllerModelStore, RefusesAKeptFileThatIsNoPicture)
{
    PictureStore store (path());
    // The store works directly in the folder that SetUp made, so the file can be put there without
    // calling prepare.
    ASSERT_TRUE (juce::File (store.picturePath()).replaceWithText ("not a picture"));
    std::string problem;
    const auto kept = store.load (problem);
    // load does not judge the content. It hands the text over without a problem, and
    // adoptStoredPicture is what refuses it.
    EXPECT_EQ (problem, "");
    ControllerModel model ({}, &store);
    EXPECT_NE (model.adoptStoredPicture (kept), "");
    EXPECT_FALSE (model.storedPicture().isValid());

    // One byte more than the 173,056 that a start report may announce. This time load itself
    // refuses, by size: it returns nothing and names the problem.
    juce::MemoryBlock huge (173057, true);
    ASSERT_TRUE (juce::File (store.picturePath()).replaceWithData (huge.getData(), huge.getSize()));
    EXPECT_TRUE (store.load (problem).isEmpty());
    EXPECT_NE (problem.find ("larger than"), std::string::npos);
}

} // namespace
} // namespace brevane::sim
