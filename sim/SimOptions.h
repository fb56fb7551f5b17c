#pragma once

#include "ControllerModel.h"

#include <string>
#include <vector>

namespace brevane::sim
{

/** Everything the command line can set. */
struct Options
{
    std::string label = "tarvik";
    std::string stateFolder; // empty: PictureStore::defaultFolder()
    bool headless = false;
    long paceMicroseconds = 1000; // one report per full-speed USB frame; 0 = unpaced
    Misbehaviour misbehaviour;
    bool showHelp = false;
    bool showVersion = false;
};

/** The options, or why the command line was refused (error not empty). */
struct ParsedOptions
{
    Options options;
    std::string error;
};

/** Reads the arguments after the program name; accepts "--name value" and "--name=value". */
ParsedOptions parseOptions (const std::vector<std::string>& arguments);

/** The --help text. */
std::string usageText();

/** @return true when @p label may name a device socket: 1 to 32 of A-Z a-z 0-9 _ -. */
bool isValidLabel (const std::string& label);

} // namespace brevane::sim
