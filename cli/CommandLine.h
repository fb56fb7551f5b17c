#pragma once

#include <juce_core/juce_core.h>

#include <map>
#include <string>
#include <vector>

namespace brevane::cli
{

/** One option a command takes: a flag, or with a value named @c value in its help. */
struct OptionSyntax
{
    std::string name;  // "-o", "--device"
    std::string value; // "OUT", "N"; empty for a flag
    std::string help;  // one line for the command's help
    bool required = false;
};

/** How a command is called: what its help and usage errors say, and what the parser accepts. */
struct CommandSyntax
{
    std::string name;
    std::vector<std::string> operands; // names of the arguments it needs, in order: "FILE"
    std::vector<OptionSyntax> options;
    std::string synopsis; // after the name in usage lines: "FILE -o OUT.jpg"
    std::string summary;  // what it does, in a few words, for the whole usage
    std::string details;  // more lines for its own help; may be empty
};

/** A command line taken apart by its command's syntax. */
struct Arguments
{
    std::vector<juce::String> operands;
    std::map<std::string, juce::String> values; // option name to value; flags to ""

    bool has (const std::string& option) const { return values.count (option) != 0; }
    juce::String value (const std::string& option) const
    {
        const auto found = values.find (option);
        return found != values.end() ? found->second : juce::String();
    }
};

/** What parsing found: the arguments, a request for the command's help, or what is wrong. */
struct ParseResult
{
    Arguments arguments;
    bool helpAsked = false;
    std::string problem; // empty when the command line is good
};

/** Takes @p args (after the command's name) apart by @p syntax: options anywhere, "--" ends them,
    "-h" or "--help" asks for help, "-" alone is an operand. */
ParseResult parseArguments (const CommandSyntax& syntax, const juce::StringArray& args);

/** The command's own help: its usage line, what it does and its options. */
std::string commandHelp (const CommandSyntax& syntax);

/** The command's usage line. */
std::string usageLine (const CommandSyntax& syntax);

/** Prints `brevane-cli: COMMAND: PROBLEM` and the command's usage line to standard error and
    returns the usage error status. */
int usageProblem (const CommandSyntax& syntax, const std::string& problem);

} // namespace brevane::cli
