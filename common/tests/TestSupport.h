#pragma once
// What the foundation library's tests share: scratch folders, running real tools, and
// starting loopback servers that report the port they bound.
#include <boost/filesystem.hpp>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <iterator>
#include <regex>
#include <stdexcept>
#include <string>
#include <vector>

namespace testsupport {

namespace fs = boost::filesystem;

/// A fresh folder below the system's temporary folder, removed with everything in it.
class ScratchDir {
public:
    ScratchDir() : root(fs::temp_directory_path() / fs::unique_path("kvgui-test-%%%%-%%%%-%%%%"))
    {
        fs::create_directories(root);
    }
    ~ScratchDir()
    {
        boost::system::error_code ignored;
        fs::remove_all(root, ignored);
    }
    ScratchDir(const ScratchDir &) = delete;
    ScratchDir &operator=(const ScratchDir &) = delete;

    const fs::path &path() const { return root; }
    fs::path operator/(const std::string &name) const { return root / name; }

private:
    fs::path root;
};

inline std::string readFile(const fs::path &path)
{
    std::ifstream in(path.string(), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void writeFile(const fs::path &path, const std::string &content)
{
    std::ofstream out(path.string(), std::ios::binary | std::ios::trunc);
    out << content;
}

/// Byte i of the test servers' pattern.
inline char patternByte(std::size_t i)
{
    return static_cast<char>(i % 251);
}

/// The message of an exception text, after its location prefix "[file:line:function]: ".
inline std::string messageOf(const std::string &text)
{
    const std::size_t end = text.find("]: ");
    return end == std::string::npos ? text : text.substr(end + 3);
}

/// A child process with stdin from /dev/null, stdout on a pipe (or inherited) and stderr
/// silenced; it gets SIGTERM when the test ends, even when the test crashes.
class ChildProcess {
public:
    explicit ChildProcess(const std::vector<std::string> &argv, const fs::path &cwd = {},
                          bool captureOutput = false)
    {
        std::vector<char *> args;
        for (const std::string &arg : argv)
            args.push_back(const_cast<char *>(arg.c_str()));
        args.push_back(nullptr);
        int pipeEnds[2] = {-1, -1};
        if (captureOutput && ::pipe2(pipeEnds, O_CLOEXEC) != 0)
            throw std::runtime_error("pipe failed");
        const std::string folder = cwd.string();
        pid = ::fork();
        if (pid < 0)
            throw std::runtime_error("fork failed");
        if (pid == 0) {
            ::prctl(PR_SET_PDEATHSIG, SIGTERM);
            const int null = ::open("/dev/null", O_RDWR);
            ::dup2(null, 0);
            ::dup2(null, 2);
            if (captureOutput)
                ::dup2(pipeEnds[1], 1);
            else
                ::dup2(null, 1);
            if (!folder.empty() && ::chdir(folder.c_str()) != 0)
                ::_exit(126);
            ::execvp(args[0], args.data());
            ::_exit(127);
        }
        if (captureOutput) {
            ::close(pipeEnds[1]);
            output = pipeEnds[0];
        }
    }
    ~ChildProcess()
    {
        if (pid > 0) {
            ::kill(pid, SIGTERM);
            wait();
        }
        if (output >= 0)
            ::close(output);
    }
    ChildProcess(const ChildProcess &) = delete;
    ChildProcess &operator=(const ChildProcess &) = delete;

    /// Waits for the end; the exit status, or -1 when killed by a signal.
    int wait()
    {
        int status = 0;
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
        pid = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    /// Reads the output until the first match of the pattern and returns its first group.
    /// Waits as long as the child lives: a busy machine may take its time to start it, and a
    /// child that hangs is ended by the test's own time-out.
    std::string awaitOutput(const std::regex &pattern)
    {
        std::string seen;
        std::smatch match;
        while (!std::regex_search(seen, match, pattern)) {
            char chunk[256];
            const ssize_t got = ::read(output, chunk, sizeof chunk);
            if (got < 0 && errno == EINTR)
                continue;
            if (got <= 0)
                throw std::runtime_error("child ended without the expected output, got: " + seen);
            seen.append(chunk, static_cast<std::size_t>(got));
        }
        return match[1];
    }

private:
    pid_t pid = -1;
    int output = -1;
};

/// Runs a tool to its end; its exit status.
inline int run(const std::vector<std::string> &argv, const fs::path &cwd = {})
{
    return ChildProcess(argv, cwd).wait();
}

/// An HTTP server on 127.0.0.1 started by the test on a port the system picks; it prints
/// "Serving HTTP on 127.0.0.1 port <n>" as python's http.server does.
class HttpServer {
public:
    explicit HttpServer(const std::vector<std::string> &argv)
        : process(argv, {}, true)
        , boundPort(std::stoi(process.awaitOutput(std::regex("Serving HTTP on \\S+ port (\\d+)"))))
    {
    }

    /// python3's own http.server serving the files of a folder.
    static std::vector<std::string> files(const fs::path &folder)
    {
        return {"python3", "-u", "-m", "http.server", "--bind", "127.0.0.1", "--directory",
                folder.string(), "0"};
    }
    /// The fault-injecting server of the fixtures, with its options.
    static std::vector<std::string> faults(const std::vector<std::string> &options = {})
    {
        std::vector<std::string> argv{"python3", KV_FIXTURES_DIR "/http_fault_server.py"};
        argv.insert(argv.end(), options.begin(), options.end());
        argv.push_back("0");
        return argv;
    }

    int port() const { return boundPort; }
    std::string url(const std::string &path, const std::string &scheme = "http") const
    {
        return scheme + "://127.0.0.1:" + std::to_string(boundPort) + path;
    }

private:
    ChildProcess process;
    int boundPort;
};

} // namespace testsupport
