#pragma once
// A small HTTP/1.1 server on 127.0.0.1 for tests of the back-end clients: it records every request
// and answers each with what the test's handler says, or, when told to stall, sends the part it was
// given and then nothing more until the server is destroyed, or trickles the body out slowly. Runs on a thread of its own.
#include <asio/io_context.hpp>
#include <asio/ip/tcp.hpp>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace norvale::test {

class LoopbackHttpServer {
public:
    struct Request {
        std::string method;
        std::string target;  // path and query
        std::map<std::string, std::string> headers;  // names lower-cased
        std::string body;
    };
    struct Response {
        int status = 200;
        std::string body;
        std::string contentType = "application/json";
        // Send the status line and headers (announcing the whole body) and `body`'s first
        // `stallAfter` bytes, then nothing more.
        std::optional<size_t> stallAfter;
        // Send the body one byte at a time with this pause before each.
        std::chrono::milliseconds pauseBetweenBytes{0};
        // Without Content-Length, the body ends where the connection does.
        bool announceLength = true;
    };
    using Handler = std::function<Response(const Request&)>;

    explicit LoopbackHttpServer(Handler handler);
    ~LoopbackHttpServer();
    LoopbackHttpServer(const LoopbackHttpServer&) = delete;
    LoopbackHttpServer& operator=(const LoopbackHttpServer&) = delete;

    // "http://127.0.0.1:<port>"
    std::string baseURL() const;
    std::vector<Request> requests() const;

private:
    void accept();
    void serve(std::shared_ptr<asio::ip::tcp::socket> socket);

    Handler handler_;
    asio::io_context io_;
    asio::ip::tcp::acceptor acceptor_;
    std::vector<std::shared_ptr<asio::ip::tcp::socket>> open_;
    mutable std::mutex lock_;
    std::vector<Request> requests_;
    std::thread thread_;
};

}  // namespace norvale::test
