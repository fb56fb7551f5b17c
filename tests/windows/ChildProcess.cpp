/*
 * Reruns the current gtest case in a second copy of this program with a changed environment, and
 * reports the outcome in the first. The parent merges the changes into a copy of its own
 * variables, adds one that holds the test's full name, and starts the program with a filter for
 * that test. In the child that variable matches the running test, so the same call returns at once
 * and the test body goes on. The parent waits, collects the child's output through a temporary
 * file and hands it on with the exit code.
 */
#include "ChildProcess.h"

#include "helpers/ChildTest.h"

#include <algorithm>
#include <cstdlib>
#include <cwctype>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>

namespace brevane::test
{
namespace
{
// Makes names that differ only in case one key, so a change to PATH replaces an inherited Path
// instead of adding a second entry.
struct NoCase
{
    bool operator() (const std::wstring& a, const std::wstring& b) const
    {
        return std::lexicographical_compare (a.begin(), a.end(), b.begin(), b.end(),
                                             [] (wchar_t x, wchar_t y)
                                             { return std::towupper (x) < std::towupper (y); });
    }
};

std::wstring widened (const std::string& text)
{
    return std::filesystem::u8path (text).wstring();
}
} // namespace

std::vector<wchar_t> environmentBlockWith (const WideEnvironment& changes)
{
    // Sorted by name without regard to case, as the system keeps its blocks.
    std::map<std::wstring, std::wstring, NoCase> variables;
    if (wchar_t* strings = GetEnvironmentStringsW())
    {
        for (const wchar_t* entry = strings; *entry != L'\0'; entry += std::wcslen (entry) + 1)
        {
            const std::wstring text (entry);
            const auto equals = text.find (L'=', 1); // "=C:=C:\..." names start with '='
            if (equals != std::wstring::npos)
                variables[text.substr (0, equals)] = text.substr (equals + 1);
        }
        FreeEnvironmentStringsW (strings);
    }
    for (const auto& [name, value] : changes)
    {
        if (value.empty())
            variables.erase (name);
        else
            variables[name] = value;
    }

    std::vector<wchar_t> block;
    for (const auto& [name, value] : variables)
    {
        const auto entry = name + L"=" + value;
        block.insert (block.end(), entry.begin(), entry.end());
        block.push_back (L'\0');
    }
    // An empty string ends the block: A=1 and B=2 become A=1, null, B=2, null, null.
    block.push_back (L'\0');
    return block;
}

bool rerunInChildProcess (const WideEnvironment& changes)
{
    const auto* info = testing::UnitTest::GetInstance()->current_test_info();
    const std::string name = std::string (info->test_suite_name()) + "." + info->name();
    if (const char* running = std::getenv (childTestVariable);
        running != nullptr && running == name)
        return false;

    auto environment = changes;
    // Added last, so it wins over an entry of the same name in the changes.
    environment.emplace_back (widened (childTestVariable), widened (name));
    auto block = environmentBlockWith (environment);

    wchar_t self[MAX_PATH] = {};
    GetModuleFileNameW (nullptr, self, MAX_PATH);
    std::wstring command =
        L"\"" + std::wstring (self) + L"\" --gtest_filter=" + widened (name) + L" --gtest_brief=0";
    const auto outputPath = std::filesystem::temp_directory_path() /
                            ("brevane-child-" + std::to_string (GetCurrentProcessId()) + ".txt");
    // The child can write to this handle only if it is inheritable here and CreateProcessW is told
    // to pass handles on.
    SECURITY_ATTRIBUTES inheritable{sizeof (inheritable), nullptr, TRUE};
    const auto output = CreateFileW (outputPath.c_str(), GENERIC_WRITE, FILE_SHARE_READ,
                                     &inheritable, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    STARTUPINFOW startup{};
    startup.cb = sizeof (startup);
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdOutput = output;
    startup.hStdError = output;
    PROCESS_INFORMATION process{};
    const bool started =
        CreateProcessW (nullptr, command.data(), nullptr, nullptr, TRUE, CREATE_UNICODE_ENVIRONMENT,
                        block.data(), nullptr, &startup, &process);
    CloseHandle (output);
    EXPECT_TRUE (started) << "the child could not be started: error " << GetLastError();
    if (!started)
        return true;

    DWORD status = STILL_ACTIVE;
    if (WaitForSingleObject (process.hProcess, 120000) != WAIT_OBJECT_0)
        TerminateProcess (process.hProcess, 9);
    // Termination is asynchronous, so the exit code is read only once the process has really
    // ended; 9 marks one stopped after two minutes.
    WaitForSingleObject (process.hProcess, INFINITE);
    GetExitCodeProcess (process.hProcess, &status);
    CloseHandle (process.hThread);
    CloseHandle (process.hProcess);

    std::ifstream file (outputPath, std::ios::binary);
    const std::string said ((std::istreambuf_iterator<char> (file)),
                            std::istreambuf_iterator<char>());
    // Windows would refuse to remove the file while this stream holds it open.
    file.close();
    std::error_code ignored;
    std::filesystem::remove (outputPath, ignored);

    expectChildPassed (name, static_cast<long> (status), said);
    return true;
}

} // namespace brevane::test
