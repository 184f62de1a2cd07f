// The Windows child runner. Both output channels are named pipes read with
// overlapped calls from one loop that also feeds standard input and watches
// the child, so that a child that fills one pipe while this process waits on
// the other cannot stall either: no threads, and the time limit is one
// deadline in the same wait. The child starts detached from any console, as
// a program run by a script with its channels redirected does; it inherits
// only the three ends made for it, the rest of this process's handles being
// made uninheritable by Windows' default.
#if defined(_WIN32)

#include "support/windows_process.h"

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <algorithm>
#include <atomic>
#include <string>
#include <vector>

#include "support/windows_files.h"

namespace {

// How long the pipes are read after the child has ended: anything it
// started that still holds them open is not waited for beyond this.
constexpr ULONGLONG DRAIN_MILLISECONDS = 5000;
// The exit code a child ended at the time limit is given.
constexpr UINT TIMED_OUT_EXIT_CODE = 0x7E57;
constexpr DWORD PIPE_BUFFER_SIZE = 65536;

// One end of a pipe to the child, this process's, driven by overlapped
// calls: an output channel's bytes collect in bytes, an input's are sent
// from it.
struct Channel {
    HANDLE pipe = INVALID_HANDLE_VALUE;  // INVALID_HANDLE_VALUE once the channel has ended
    OVERLAPPED overlapped{};
    bool pending = false;          // a call is under way on overlapped
    bool is_input = false;         // this process writes, the child reads
    std::string* bytes = nullptr;  // what was read, or what is to be sent
    size_t sent = 0;               // of an input's bytes
    char buffer[PIPE_BUFFER_SIZE];
};

std::wstring unique_pipe_name()
{
    static std::atomic<unsigned> counter{0};
    return L"\\\\.\\pipe\\zmk-test-" + std::to_wstring(GetCurrentProcessId()) + L"-" + std::to_wstring(counter++);
}

// Makes this process's overlapped end in channel and returns the child's
// end, inheritable; INVALID_HANDLE_VALUE when either cannot be made.
HANDLE open_pipe(Channel* channel)
{
    const std::wstring name = unique_pipe_name();
    const DWORD direction = channel->is_input ? PIPE_ACCESS_OUTBOUND : PIPE_ACCESS_INBOUND;
    channel->pipe = CreateNamedPipeW(name.c_str(), direction | FILE_FLAG_OVERLAPPED | FILE_FLAG_FIRST_PIPE_INSTANCE,
                                     PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT | PIPE_REJECT_REMOTE_CLIENTS, 1,
                                     PIPE_BUFFER_SIZE, PIPE_BUFFER_SIZE, 0, nullptr);
    if (channel->pipe == INVALID_HANDLE_VALUE)
        return INVALID_HANDLE_VALUE;
    channel->overlapped.hEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    SECURITY_ATTRIBUTES inherited{sizeof inherited, nullptr, TRUE};
    // The child may ask what its handles are (a file? the same file as an
    // output?), so its ends carry the attribute rights too.
    const DWORD access =
        channel->is_input ? GENERIC_READ | FILE_WRITE_ATTRIBUTES : GENERIC_WRITE | FILE_READ_ATTRIBUTES;
    return CreateFileW(name.c_str(), access, 0, &inherited, OPEN_EXISTING, 0, nullptr);
}

void end_channel(Channel* channel)
{
    if (channel->pipe == INVALID_HANDLE_VALUE)
        return;
    if (channel->pending) {
        CancelIoEx(channel->pipe, &channel->overlapped);
        DWORD ignored = 0;
        GetOverlappedResult(channel->pipe, &channel->overlapped, &ignored, TRUE);
        channel->pending = false;
    }
    CloseHandle(channel->pipe);
    channel->pipe = INVALID_HANDLE_VALUE;
}

// Starts the channel's next read or write; a channel with nothing more to
// do, or whose child end is gone, is ended.
void start_call(Channel* channel)
{
    if (channel->pipe == INVALID_HANDLE_VALUE)
        return;
    ResetEvent(channel->overlapped.hEvent);
    BOOL done;
    if (channel->is_input) {
        const size_t left = channel->bytes->size() - channel->sent;
        if (left == 0) {
            end_channel(channel);  // the child reads the end of its input
            return;
        }
        done = WriteFile(channel->pipe, channel->bytes->data() + channel->sent,
                         DWORD(std::min<size_t>(left, PIPE_BUFFER_SIZE)), nullptr, &channel->overlapped);
    } else {
        done = ReadFile(channel->pipe, channel->buffer, sizeof channel->buffer, nullptr, &channel->overlapped);
    }
    // Done at once or later, the event tells.
    if (done || GetLastError() == ERROR_IO_PENDING)
        channel->pending = true;
    else
        end_channel(channel);
}

// Takes what the channel's signalled call did and starts its next one.
void finish_call(Channel* channel)
{
    DWORD moved = 0;
    const BOOL done = GetOverlappedResult(channel->pipe, &channel->overlapped, &moved, FALSE);
    channel->pending = false;
    if (!done) {
        end_channel(channel);  // the child's end is closed: broken pipe, or no reader left
        return;
    }
    if (channel->is_input)
        channel->sent += moved;
    else
        channel->bytes->append(channel->buffer, moved);
    start_call(channel);
}

// This process's environment with the variables set over it, as a Unicode
// environment block, sorted by name without case as Windows keeps it.
std::wstring environment_block(const std::vector<std::pair<std::string, std::string>>& variables)
{
    std::vector<std::wstring> entries;
    wchar_t* const strings = GetEnvironmentStringsW();
    for (const wchar_t* entry = strings; *entry != L'\0'; entry += wcslen(entry) + 1)
        entries.emplace_back(entry);
    FreeEnvironmentStringsW(strings);
    // The name of an entry; an entry such as "=C:=C:\\" has its first '='
    // inside the name.
    auto name_of = [](const std::wstring& entry) { return entry.substr(0, entry.find(L'=', 1)); };
    auto same_name = [](const std::wstring& a, const std::wstring& b) {
        return CompareStringOrdinal(a.data(), int(a.size()), b.data(), int(b.size()), TRUE) == CSTR_EQUAL;
    };
    for (const auto& [name, value] : variables) {
        const std::wstring wide_name = to_utf16(name);
        std::erase_if(entries, [&](const std::wstring& entry) { return same_name(name_of(entry), wide_name); });
        entries.push_back(wide_name + L"=" + to_utf16(value));
    }
    std::stable_sort(entries.begin(), entries.end(), [&](const std::wstring& a, const std::wstring& b) {
        const std::wstring first = name_of(a);
        const std::wstring second = name_of(b);
        return CompareStringOrdinal(first.data(), int(first.size()), second.data(), int(second.size()), TRUE) ==
               CSTR_LESS_THAN;
    });
    std::wstring block;
    for (const std::wstring& entry : entries)
        block += entry + L'\0';
    return block + L'\0';
}

}  // namespace

std::wstring command_line_of(const std::vector<std::string>& arguments)
{
    std::wstring line;
    for (size_t i = 0; i < arguments.size(); ++i) {
        const std::wstring argument = to_utf16(arguments[i]);
        if (i > 0)
            line += L' ';
        // The program's name ends at the next quote, backslashes and all.
        if (i == 0) {
            line += L'"' + argument + L'"';
            continue;
        }
        if (!argument.empty() && argument.find_first_of(L" \t\n\v\"") == std::wstring::npos) {
            line += argument;
            continue;
        }
        // Inside quotes, backslashes are doubled only before a quote (one
        // escaped with them) and before the closing one.
        line += L'"';
        size_t backslashes = 0;
        for (wchar_t c : argument) {
            if (c == L'\\') {
                ++backslashes;
                continue;
            }
            line.append(c == L'"' ? 2 * backslashes + 1 : backslashes, L'\\');
            backslashes = 0;
            line += c;
        }
        line.append(2 * backslashes, L'\\');
        line += L'"';
    }
    return line;
}

ProcessResult run_process(const std::string& program, const std::vector<std::string>& arguments,
                          const ProcessOptions& options)
{
    ProcessResult result;
    std::vector<Channel> channels(3);  // input, output, errors; their buffers are too big for the stack
    channels[0].is_input = true;
    std::string input = options.input;
    channels[0].bytes = &input;
    channels[1].bytes = &result.output;
    channels[2].bytes = &result.errors;

    HANDLE child_ends[3] = {INVALID_HANDLE_VALUE, INVALID_HANDLE_VALUE, INVALID_HANDLE_VALUE};
    if (options.piped_input) {
        child_ends[0] = open_pipe(&channels[0]);
    } else {
        SECURITY_ATTRIBUTES inherited{sizeof inherited, nullptr, TRUE};
        child_ends[0] = CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherited, OPEN_EXISTING,
                                    0, nullptr);
    }
    child_ends[1] = open_pipe(&channels[1]);
    child_ends[2] = open_pipe(&channels[2]);

    std::vector<std::string> all = {program};
    all.insert(all.end(), arguments.begin(), arguments.end());
    std::wstring line = command_line_of(all);
    const std::wstring environment = environment_block(options.environment);
    const std::wstring cwd = to_utf16(options.cwd);
    const std::wstring application = to_utf16(program);
    const bool has_folder = program.find_first_of("\\/") != std::string::npos;

    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = child_ends[0];
    startup.hStdOutput = child_ends[1];
    startup.hStdError = child_ends[2];
    PROCESS_INFORMATION child{};
    const bool ends_made = std::none_of(std::begin(child_ends), std::end(child_ends),
                                        [](HANDLE end) { return end == INVALID_HANDLE_VALUE; });
    result.started = ends_made && CreateProcessW(has_folder ? application.c_str() : nullptr, line.data(), nullptr,
                                                 nullptr, TRUE, CREATE_UNICODE_ENVIRONMENT | DETACHED_PROCESS,
                                                 const_cast<wchar_t*>(environment.c_str()),
                                                 cwd.empty() ? nullptr : cwd.c_str(), &startup, &child);
    if (!result.started) {
        const DWORD error = GetLastError();
        result.errors = (ends_made ? "cannot start " + program : std::string("cannot make its pipes")) + ": error " +
                        std::to_string(error);
    }
    // Only the child holds its ends now, so its exit ends the pipes.
    for (HANDLE end : child_ends)
        if (end != INVALID_HANDLE_VALUE)
            CloseHandle(end);
    if (!result.started) {
        for (Channel& channel : channels) {
            end_channel(&channel);
            if (channel.overlapped.hEvent != nullptr)
                CloseHandle(channel.overlapped.hEvent);
        }
        return result;
    }
    CloseHandle(child.hThread);

    for (Channel& channel : channels)
        start_call(&channel);
    const ULONGLONG deadline = GetTickCount64() + ULONGLONG(options.time_limit_seconds) * 1000;
    ULONGLONG drain_until = 0;
    bool ended = false;
    for (;;) {
        HANDLE waits[4];
        Channel* owners[4];
        DWORD count = 0;
        for (Channel& channel : channels)
            if (channel.pending) {
                owners[count] = &channel;
                waits[count++] = channel.overlapped.hEvent;
            }
        if (!ended) {
            owners[count] = nullptr;
            waits[count++] = child.hProcess;
        }
        if (count == 0)
            break;
        const ULONGLONG now = GetTickCount64();
        const ULONGLONG until = ended ? drain_until : deadline;
        const DWORD wait = WaitForMultipleObjects(count, waits, FALSE, now >= until ? 0 : DWORD(until - now));
        if (wait == WAIT_TIMEOUT) {
            if (ended)
                break;  // something the child started holds its pipes open
            TerminateProcess(child.hProcess, TIMED_OUT_EXIT_CODE);
            WaitForSingleObject(child.hProcess, INFINITE);
            result.timed_out = true;
        } else if (wait >= WAIT_OBJECT_0 + count) {
            break;  // the wait itself failed
        } else if (owners[wait - WAIT_OBJECT_0] != nullptr) {
            finish_call(owners[wait - WAIT_OBJECT_0]);
            continue;
        }
        ended = true;
        drain_until = GetTickCount64() + DRAIN_MILLISECONDS;
    }
    DWORD code = 0;
    GetExitCodeProcess(child.hProcess, &code);
    result.exit_code = code;
    CloseHandle(child.hProcess);
    for (Channel& channel : channels) {
        end_channel(&channel);
        if (channel.overlapped.hEvent != nullptr)
            CloseHandle(channel.overlapped.hEvent);
    }
    return result;
}

bool running_under_wine()
{
    const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    return ntdll != nullptr && GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

#endif
