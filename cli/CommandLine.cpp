/*
 * Takes a command's arguments apart by its syntax table and builds help and error texts from that
 * same table, so what is accepted and what is described stay together. Parsing prints nothing: it
 * returns the first problem or a help request, and the caller passes a problem to usageProblem,
 * which writes it to standard error and supplies the exit status.
 */
#include "CommandLine.h"
#include "Commands.h"

#include "hidinfo/DeviceTable.h"

#include <iostream>

namespace brevane::cli
{
namespace
{
// The pointer returned points into syntax.options and is good only as long as the syntax is.
const OptionSyntax* findOption (const CommandSyntax& syntax, const juce::String& name)
{
    for (const auto& option : syntax.options)
        if (name == juce::String (option.name))
            return &option;
    return nullptr;
}

std::string quoted (const juce::String& text)
{
    return "'" + kelhidcom::printableText (text.toStdString()) + "'";
}

std::string optionWithValue (const OptionSyntax& option)
{
    return option.value.empty() ? option.name : option.name + " " + option.value;
}
} // namespace

ParseResult parseArguments (const CommandSyntax& syntax, const juce::StringArray& args)
{
    ParseResult result;
    auto& parsed = result.arguments;
    bool optionsEnded = false;
    // The first problem ends the loop, so a later --help does not hide it.
    for (int i = 0; i < args.size() && result.problem.empty(); ++i)
    {
        const auto& arg = args[i];
        // Anything else starting with a dash is looked up as an option, so an operand such as "-5"
        // must come after "--".
        if (optionsEnded || arg == "-" || !arg.startsWith ("-"))
        {
            if (parsed.operands.size() < syntax.operands.size())
                parsed.operands.push_back (arg);
            else
                result.problem = "unexpected argument " + quoted (arg);
            continue;
        }
        if (arg == "--")
        {
            optionsEnded = true;
            continue;
        }
        // Returns before the checks for missing operands and options, so help can be asked for
        // with nothing else given.
        if (arg == "-h" || arg == "--help")
        {
            result.helpAsked = true;
            return result;
        }

        const auto* option = findOption (syntax, arg);
        // The next argument is taken as the value whatever it looks like: "-o --help" stores
        // "--help" under "-o". A flag stores an empty string, so only has() tells it from an
        // option not given.
        if (option == nullptr)
            result.problem = "unknown option " + quoted (arg);
        else if (parsed.has (option->name))
            result.problem = option->name + " is given twice";
        else if (option->value.empty())
            parsed.values[option->name] = {};
        else if (i + 1 >= args.size())
            result.problem = option->name + " needs a value: " + option->value;
        else
            parsed.values[option->name] = args[++i];
    }
    if (!result.problem.empty())
        return result;

    // Read left to right, the first of a mistake and a request for help is what is answered.
    if (parsed.operands.size() < syntax.operands.size())
        result.problem = syntax.operands[parsed.operands.size()] + " is missing";
    // Only the first missing item is reported; a missing operand comes before a missing option.
    for (const auto& option : syntax.options)
        if (result.problem.empty() && option.required && !parsed.has (option.name))
            result.problem = optionWithValue (option) + " is missing";
    return result;
}

std::string usageLine (const CommandSyntax& syntax)
{
    return "usage: brevane-cli " + syntax.name +
           (syntax.synopsis.empty() ? "" : " " + syntax.synopsis) + "\n";
}

std::string commandHelp (const CommandSyntax& syntax)
{
    auto text = usageLine (syntax) + syntax.summary + "\n";
    if (!syntax.details.empty())
        text += syntax.details;
    static constexpr std::size_t column = 22;
    for (const auto& option : syntax.options)
    {
        auto left = "  " + optionWithValue (option);
        // Help texts start at column 22 with at least two spaces before them. "  -o OUT" is 8
        // characters and gets 14 spaces; a left part of 21 or more puts its help on the next line.
        left += left.size() + 2 <= column ? std::string (column - left.size(), ' ')
                                          : "\n" + std::string (column, ' ');
        text += left + option.help + "\n";
    }
    return text;
}

int usageProblem (const CommandSyntax& syntax, const std::string& problem)
{
    std::cerr << "brevane-cli: " << syntax.name << ": " << problem << '\n'
              << usageLine (syntax) << "(brevane-cli " << syntax.name << " --help tells more)\n";
    return usageError;
}

} // namespace brevane::cli
