/*
 * Turns the command line into Options and writes the help text. parseOptions() walks the arguments
 * once, splitting "--name=value" or taking the next argument as the value, and checks each value
 * with readNumber() or isValidLabel() before storing it. The first error ends the walk and is
 * returned in the result, so the options count only when the error is empty. When an option is
 * repeated, the last one wins.
 */
#include "SimOptions.h"

#include "SimSystem.h"

#include <cerrno>
#include <cstdlib>
#include <limits>

namespace brevane::sim
{

namespace
{
// Kept apart from otherOptions because usageText() puts the system's own --state-dir and
// --headless lines between the two.
const char* const labelOption =
    "  --label NAME               device label, 1 to 32 of A-Z a-z 0-9 _ - (default tarvik)\n";
const char* const otherOptions =
    "  --pace-us N                take one report every N microseconds (default 1000, one per\n"
    "                             USB frame); 0 takes them as fast as they come\n"
    "\n"
    "Misbehaviour, for tests and for trying the tool:\n"
    "  --drop-acks N              send only the first N (0 or 1) of the two acknowledgements;\n"
    "                             the controller goes on as if it had sent both\n"
    "  --fail-transfer            answer every transfer with two transfer errors; keep nothing\n"
    "  --fail-delete              answer every delete with two delete errors; delete nothing\n"
    "  --fail-first               first result an error, second ok (the work is still done);\n"
    "                             not with --fail-transfer\n"
    "  --answer-during-stream K   send K (1 or 2) transfer results halfway through the data\n"
    "                             stream; the rest of the two follow at its end\n"
    "  --answer-size N            send every answer N bytes long (1 to 64, e.g. 63 or 62)\n"
    "  --silent                   read everything, answer nothing (the work is still done)\n"
    "  --vanish-after N           unplug (close the connection, take its file in D away)\n"
    "                             after N reports since plugged in\n"
    "\n"
    "  --help                     show this text\n"
    "  --version                  show the version\n";
} // namespace

std::string usageText()
{
    // The variable may share the namespace's name: before "::" only namespaces and types are
    // looked up, so the initialiser still finds the namespace. Below, system means the variable.
    const auto& system = system::helpTexts;
    return std::string ("usage: tarvik-sim [OPTIONS]\n") + system.where + "\n" + labelOption +
           system.stateDir + system.headless + otherOptions;
}

bool isValidLabel (const std::string& label)
{
    if (label.empty() || label.size() > 32)
        return false;
    for (const auto c : label)
    {
        // The ranges are spelled out because isalnum() depends on the locale. As neither '/' nor
        // '.' passes, a label used as a file name stays within its folder.
        const bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
                        (c >= '0' && c <= '9') || c == '_' || c == '-';
        if (!ok)
            return false;
    }
    return true;
}

namespace
{
/** @return true when @p text is a whole decimal number within [low, high]. */
bool readNumber (const std::string& text, long long low, long long high, long long& value)
{
    // strtoll would accept a sign or a leading space, so these are turned away first.
    if (text.empty() || text[0] == '-' || text[0] == '+' || text[0] == ' ')
        return false;
    // strtoll sets errno on overflow but does not clear it on success, so an old value would look
    // like a failure. The test matters for --vanish-after, whose upper limit is the largest long
    // long: an overflowing number comes back as exactly that limit and would pass the range check.
    errno = 0;
    char* end = nullptr;
    const auto parsed = std::strtoll (text.c_str(), &end, 10);
    // The end pointer must have reached the terminator: "12x" stops at the x and is refused, not
    // read as 12.
    if (errno != 0 || end == nullptr || *end != '\0' || parsed < low || parsed > high)
        return false;
    value = parsed;
    return true;
}
} // namespace

ParsedOptions parseOptions (const std::vector<std::string>& arguments)
{
    ParsedOptions result;
    auto& options = result.options;
    auto& misbehaviour = options.misbehaviour;

    for (std::size_t i = 0; i < arguments.size() && result.error.empty(); ++i)
    {
        auto name = arguments[i];
        std::string value;
        bool hasValue = false;
        // Only the first '=' splits, so "--state-dir=/a=b" gives the value "/a=b". A word without
        // the leading "--" stays whole and ends up as an unknown option.
        if (const auto equals = name.find ('='); name.rfind ("--", 0) == 0 && equals != name.npos)
        {
            value = name.substr (equals + 1);
            name = name.substr (0, equals);
            hasValue = true;
        }

        // Gives the value after '=' if there was one, even an empty one, else the next argument.
        // Advancing i keeps the loop from reading that argument as an option too. On failure it
        // sets the error, which ends the loop.
        const auto takeValue = [&]() -> bool
        {
            if (hasValue)
                return true;
            if (i + 1 >= arguments.size())
            {
                result.error = name + " needs a value";
                return false;
            }
            value = arguments[++i];
            return true;
        };
        const auto takeNumber = [&] (long long low, long long high, long long& number) -> bool
        {
            if (!takeValue())
                return false;
            if (readNumber (value, low, high, number))
                return true;
            result.error = name + " takes a whole number from " + std::to_string (low) + " to " +
                           std::to_string (high) + ", not '" + value + "'";
            return false;
        };
        const auto flag = [&] (bool& target)
        {
            // Tests hasValue and not the value itself, so "--headless=" is refused just like
            // "--headless=1".
            if (hasValue)
                result.error = name + " takes no value";
            else
                target = true;
        };

        long long number = 0;
        if (name == "--help" || name == "-h")
            flag (options.showHelp);
        else if (name == "--version")
            flag (options.showVersion);
        else if (name == "--headless")
            flag (options.headless);
        else if (name == "--fail-transfer")
            flag (misbehaviour.failTransfer);
        else if (name == "--fail-delete")
            flag (misbehaviour.failDelete);
        else if (name == "--fail-first")
            flag (misbehaviour.failFirst);
        else if (name == "--silent")
            flag (misbehaviour.silent);
        else if (name == "--label")
        {
            if (takeValue())
            {
                if (isValidLabel (value))
                    options.label = value;
                else
                    result.error = "--label takes 1 to 32 of A-Z a-z 0-9 _ -, not '" + value + "'";
            }
        }
        else if (name == "--state-dir")
        {
            if (takeValue())
            {
                // In Options an empty folder stands for the default one, so an empty value given
                // explicitly is refused; it would otherwise select the default without a word.
                if (value.empty())
                    result.error = "--state-dir needs a folder";
                options.stateFolder = value;
            }
        }
        else if (name == "--pace-us")
        {
            // The upper limit is ten seconds per report, which fits a long even where that has 32
            // bits.
            if (takeNumber (0, 10'000'000, number))
                options.paceMicroseconds = static_cast<long> (number);
        }
        else if (name == "--drop-acks")
        {
            if (takeNumber (0, 1, number))
                misbehaviour.acksToSend = static_cast<int> (number);
        }
        else if (name == "--answer-during-stream")
        {
            if (takeNumber (1, 2, number))
                misbehaviour.answersDuringStream = static_cast<int> (number);
        }
        else if (name == "--answer-size")
        {
            if (takeNumber (1, 64, number))
                misbehaviour.answerSize = static_cast<std::size_t> (number);
        }
        else if (name == "--vanish-after")
        {
            // Zero is refused, and the limit keeps the number positive, so the cast to unsigned
            // changes nothing.
            if (takeNumber (1, std::numeric_limits<long long>::max(), number))
                misbehaviour.vanishAfter = static_cast<std::uint64_t> (number);
        }
        else
        {
            // Uses the argument as typed, including any "=value" that was cut from name. No value
            // has been taken in this branch, so i still points at it.
            result.error = "unknown option '" + arguments[i] + "'";
        }
    }
    // Two ways of answering the same transfer: which one wins would be a guess.
    if (result.error.empty() && misbehaviour.failTransfer && misbehaviour.failFirst)
        result.error = "--fail-transfer and --fail-first cannot be used together";
    return result;
}

} // namespace brevane::sim
