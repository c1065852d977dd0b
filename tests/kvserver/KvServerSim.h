#pragma once
// Runs the stand-in kv-server (tools/kvserver-sim) for one test:
//
//   kvtest::KvServerSim server(R"({"variables":[{"name":"a","type":"T_INT","value":3}]})");
//   common::network::TcpClient client("127.0.0.1", server.port(), 2000);
//   server.control(R"({"fault":"bad_crc"})");      // read again by the server per request
//   server.recordedMessages();                      // what the server received, in order
//
// With the option "--discovery" it also answers UDP discovery queries: discoveryPort() is the
// port it listens on, discoveryRecords() one entry per datagram it received there.
//
// The server listens on 127.0.0.1 on a port it picks, and ends with the object (or with the
// test program, since it watches its standard input).
#include <boost/filesystem.hpp>
#include <boost/process.hpp>
#include <boost/property_tree/json_parser.hpp>
#include <boost/property_tree/ptree.hpp>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace kvtest {

class KvServerSim {
public:
    /// table: the JSON table of variables and users; options: more command-line options.
    explicit KvServerSim(const std::string &table = "{}", const std::vector<std::string> &options = {})
        : folder(boost::filesystem::temp_directory_path() / boost::filesystem::unique_path("kvserver-sim-%%%%-%%%%"))
    {
        boost::filesystem::create_directories(folder);
        write(path("table.json"), table);
        std::vector<std::string> args = {KVTEST_KVSERVER_SIM, "--host", "127.0.0.1", "--port", "0", "--stdin-watch",
                                          "--table", path("table.json"), "--record", path("record.jsonl"),
                                          "--control", path("control.json")};
        args.insert(args.end(), options.begin(), options.end());
        const bool discovery = std::find(options.begin(), options.end(), "--discovery") != options.end();
        if (discovery)
            args.insert(args.end(), {"--discovery-record", path("discovery.jsonl")});
        namespace bp = boost::process;
        child = bp::child(bp::search_path("python3"), bp::args(args), bp::std_out > output, bp::std_in < input);
        std::string word;
        output >> word >> listening;
        if (word != "port" || listening.empty())
            throw std::runtime_error("kvserver-sim did not start");
        if (discovery && !(output >> word >> discoveryListening && word == "discovery"))
            throw std::runtime_error("kvserver-sim did not start its discovery responder");
    }
    ~KvServerSim()
    {
        input.pipe().close();
        if (child.running())
            child.terminate();
        child.wait();
        boost::system::error_code ignored;
        boost::filesystem::remove_all(folder, ignored);
    }
    KvServerSim(const KvServerSim &) = delete;
    KvServerSim &operator=(const KvServerSim &) = delete;

    /// The port, as text for the TCP client.
    const std::string &port() const { return listening; }

    /// The server's process, for benchmarks that count its CPU time apart.
    int pid() const { return child.id(); }

    /// The UDP port of the discovery responder (with "--discovery").
    const std::string &discoveryPort() const { return discoveryListening; }

    /// Replaces the control settings (a JSON object) that the server reads for every request.
    void control(const std::string &json)
    {
        write(path("control.new"), json);
        boost::filesystem::rename(path("control.new"), path("control.json"));
    }

    /// One JSON object per request received, in order.
    std::vector<boost::property_tree::ptree> records() const { return readRecords("record.jsonl"); }
    /// One JSON object per datagram that reached the discovery responder, in order.
    std::vector<boost::property_tree::ptree> discoveryRecords() const { return readRecords("discovery.jsonl"); }
    /// The message text of every request received, in order.
    std::vector<std::string> recordedMessages() const
    {
        std::vector<std::string> messages;
        for (const auto &record : records())
            messages.push_back(record.get<std::string>("message", ""));
        return messages;
    }

private:
    std::vector<boost::property_tree::ptree> readRecords(const char *name) const
    {
        std::vector<boost::property_tree::ptree> result;
        std::ifstream file(path(name));
        std::ostringstream whole;
        whole << file.rdbuf();
        // Only lines that end: the server may be writing the last one in more than one piece.
        std::string text = whole.str();
        text.resize(text.rfind('\n') + 1); // nothing without any end of line
        std::istringstream lines(text);
        for (std::string line; std::getline(lines, line);) {
            std::istringstream in(line);
            result.emplace_back();
            boost::property_tree::read_json(in, result.back());
        }
        return result;
    }
    std::string path(const char *name) const { return (folder / name).string(); }
    static void write(const std::string &file, const std::string &text) { std::ofstream(file) << text; }

    boost::filesystem::path folder;
    boost::process::ipstream output;
    boost::process::opstream input;
    boost::process::child child;
    std::string listening;
    std::string discoveryListening;
};

} // namespace kvtest
