/*
 * Serves HTTP on loopback with a single thread, one connection at a time. accept() waits for a
 * connection and hands it to serve(), which reads the request, records it, calls the handler and
 * writes the answer, after which accept() is armed again. The handler therefore runs on the
 * server's thread, while requests() copies the record under `lock_` for other threads. Sockets are
 * kept in `open_` until destruction.
 */
#include "support/LoopbackHttpServer.hpp"

#include <asio/read.hpp>
#include <asio/read_until.hpp>
#include <asio/streambuf.hpp>
#include <asio/write.hpp>
#include <istream>
#include <sstream>

namespace norvale::test {

namespace {

std::string reason(int status) {
    switch (status) {
        case 200: return "OK";
        case 201: return "Created";
        case 204: return "No Content";
        case 304: return "Not Modified";
        case 400: return "Bad Request";
        case 429: return "Too Many Requests";
        case 500: return "Internal Server Error";
        // A code not listed still goes out with its number, as in "HTTP/1.1 404 Status".
        default: return "Status";
    }
}

std::string lowered(std::string s) {
    // tolower() is undefined for negative values, which a plain char above 0x7F can be, hence the
    // cast.
    for (char& c : s) c = char(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

}  // namespace

LoopbackHttpServer::LoopbackHttpServer(Handler handler)
    : handler_(std::move(handler)),
      acceptor_(io_, asio::ip::tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0)) {
    // Must come before the thread starts: run() returns at once when no work is pending.
    accept();
    thread_ = std::thread([this] { io_.run(); });
}

LoopbackHttpServer::~LoopbackHttpServer() {
    io_.stop();
    // stop() does not interrupt a handler that is running, so the join waits for a serve() in
    // progress to finish.
    thread_.join();
}

std::string LoopbackHttpServer::baseURL() const {
    return "http://127.0.0.1:" + std::to_string(acceptor_.local_endpoint().port());
}

std::vector<LoopbackHttpServer::Request> LoopbackHttpServer::requests() const {
    std::lock_guard guard(lock_);
    return requests_;
}

void LoopbackHttpServer::accept() {
    acceptor_.async_accept([this](std::error_code error, asio::ip::tcp::socket socket) {
        if (error) return;
        auto shared = std::make_shared<asio::ip::tcp::socket>(std::move(socket));
        open_.push_back(shared);
        serve(shared);
        // Armed only once serve() has returned, so clients that connect meanwhile wait in the
        // listen backlog.
        accept();
    });
}

// Blocking reads and writes on the server's one thread keep this short: the clients under test send
// one request per connection, and a stalled answer leaves the socket open without blocking.
void LoopbackHttpServer::serve(std::shared_ptr<asio::ip::tcp::socket> socket) {
    std::error_code error;
    asio::streambuf buffer;
    asio::read_until(*socket, buffer, "\r\n\r\n", error);
    if (error) return;
    std::istream in(&buffer);
    Request request;
    std::string line;
    std::getline(in, line);
    std::istringstream first(line);
    first >> request.method >> request.target;
    size_t length = 0;
    // getline() strips only the newline, so the blank line that ends the headers is left as a lone
    // carriage return.
    while (std::getline(in, line) && line != "\r") {
        auto colon = line.find(':');
        if (colon == std::string::npos) continue;
        std::string value = line.substr(colon + 1);
        while (!value.empty() && (value.front() == ' ')) value.erase(0, 1);
        while (!value.empty() && (value.back() == '\r' || value.back() == ' ')) value.pop_back();
        auto name = lowered(line.substr(0, colon));
        if (name == "content-length") length = std::stoul(value);
        request.headers[name] = value;
    }
    // read_until() may have taken in part of the body along with the headers, so only the rest is
    // read: with a length of 100 and 30 bytes buffered, 70 more.
    if (buffer.size() < length) asio::read(*socket, buffer, asio::transfer_exactly(length - buffer.size()), error);
    request.body.assign(std::istreambuf_iterator<char>(in), {});
    {
        // Recorded before the handler runs, so a request shows up even while its answer is
        // pending. The lock is released first, which lets the handler call requests() itself.
        std::lock_guard guard(lock_);
        requests_.push_back(request);
    }
    auto response = handler_(request);
    std::string head = "HTTP/1.1 " + std::to_string(response.status) + " " + reason(response.status) + "\r\n";
    if (response.status != 204 && response.status != 304)
        head += "Content-Type: " + response.contentType + "\r\n" +
                (response.announceLength ? "Content-Length: " + std::to_string(response.body.size()) + "\r\n" : "");
    head += "Connection: close\r\n\r\n";
    // The announced length is still that of the whole body: with 10 bytes and a stall after 4, the
    // client is promised 10 and gets 4.
    std::string body = response.stallAfter ? response.body.substr(0, *response.stallAfter) : response.body;
    if (response.status == 204 || response.status == 304) body.clear();
    if (response.pauseBetweenBytes.count() > 0) {
        asio::write(*socket, asio::buffer(head), error);
        // Until the client gives up: a trickle to nobody would hold the server's one thread.
        for (size_t i = 0; i < body.size() && !error; ++i) {
            std::this_thread::sleep_for(response.pauseBetweenBytes);
            asio::write(*socket, asio::buffer(&body[i], 1), error);
        }
    } else {
        asio::write(*socket, asio::buffer(head + body), error);
    }
    if (response.stallAfter) return;  // the socket stays open in `open_`, silent
    // The socket object lives on in `open_`, so this shutdown is what ends the connection for the
    // client, and with it a body sent without a length.
    socket->shutdown(asio::ip::tcp::socket::shutdown_both, error);
}

}  // namespace norvale::test
